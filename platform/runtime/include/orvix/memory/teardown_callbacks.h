// Services that store into guest memory from threads of their own (the file service's overlapped
// reads) register here. Each callback runs as a memory's destruction begins, after it stopped being
// the active memory and while it is still mapped, and returns once nothing of the service stores
// into that memory any more.
#pragma once

namespace orvix::memory {

class Memory;

using TeardownCallback = void (*)(Memory& memory);

// At most kMaxTeardownCallbacks in the process; false (logged) when they are taken.
inline constexpr int kMaxTeardownCallbacks = 8;
bool AddTeardownCallback(TeardownCallback callback);

}  // namespace orvix::memory
