// The world update that a world's update request asks for, run by the frame-start job.
#pragma once

#include <cstdint>

namespace tarn::app {

// Least form until the character side's update lands: the script runtime's reset at level.
void GameWorldUpdate(uint32_t world, uint32_t level);

}  // namespace tarn::app
