// The system library's debug break, which the game's assertion checks call: it reports and
// returns, and the game goes on.
#pragma once

#include <cstdint>

namespace orvix::console {

// Logs the break with the number of breaks so far: every one of the first few, then one in
// kDebugBreakLogInterval, so that a check failing every frame cannot flood the log.
inline constexpr unsigned kDebugBreakLoggedFirst = 16;
inline constexpr unsigned kDebugBreakLogInterval = 1024;
void GuestDebugBreak();
// The breaks so far in this process.
uint64_t GuestDebugBreakCount();

}  // namespace orvix::console
