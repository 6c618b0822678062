// The collector's mark step of the driven objects' heap blocks, which other areas' records use
// for the blocks they reference.
#pragma once

#include <cstdint>

namespace tarn::physics {

// Marks the game-heap block once, recording it when it has children.
void GcMarkObject(uint32_t block);

}  // namespace tarn::physics
