// What the render core's world reset needs of the object-shape code before its chains are
// built: one node taken out of its chain. Records its call.
#pragma once

#include <cstdint>

namespace tarn::core {

void ChainNodeRemove(uint32_t manager, uint32_t node);

}  // namespace tarn::core
