// The steps every scene of the physics kit has run since the process started, for the frame
// summary. Any thread may read it.
#pragma once

#include <cstdint>

namespace orvix::physics {

uint64_t KitStepsTaken();

}  // namespace orvix::physics
