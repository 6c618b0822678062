// The system library's debug break, which the game's assertion checks call: it reports and
// returns, and the game goes on.
#pragma once

namespace orvix::console {

// Logs the break with the number of breaks so far: every one of the first few, then one in
// kDebugBreakLogInterval, so that a check failing every frame cannot flood the log.
inline constexpr unsigned kDebugBreakLoggedFirst = 16;
inline constexpr unsigned kDebugBreakLogInterval = 1024;
void GuestDebugBreak();

}  // namespace orvix::console
