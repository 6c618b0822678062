// The system library's mutexes over the kernel's mutants: one thread owns a mutex at a time; its
// owner's waits on it pass at once and count, and each needs a release of its own. Waits go
// through GuestWaitForSingleObject and GuestWaitForMultipleObjectsThunk (threads.h).
#pragma once

#include <cstdint>

namespace orvix::console {

// A new mutex, owned once by the calling thread when initial_owner is non-zero; its handle. Names
// are not kept: every mutex is the process's own.
uint32_t GuestCreateMutex(uint32_t attributes, uint32_t initial_owner, uint32_t name);
// Gives back one ownership of the calling thread; non-zero on success. Fails with error 288 for a
// thread that does not own the mutex, and error 6 for a handle that is no mutex.
uint32_t GuestReleaseMutex(uint32_t mutex);

}  // namespace orvix::console
