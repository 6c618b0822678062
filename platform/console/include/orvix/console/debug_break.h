// The system library's debug break, which the game's assertion checks call: it reports and
// returns, and the game goes on.
#pragma once

#include <cstdint>

namespace orvix::console {

// Logs the break with the number of breaks so far as a counted line (its 1st, 10th, 100th ...
// time), so that a check failing every frame cannot flood the log.
void GuestDebugBreak();
// The breaks so far in this process.
uint64_t GuestDebugBreakCount();

}  // namespace orvix::console
