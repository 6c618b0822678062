// The tube mesh of a game object, read at the object directory's cursors by object creation. Least
// form: reads the block's u16 and u8, records its call and builds no mesh (0).
#pragma once

#include <cstdint>

namespace tarn::physics {

uint32_t TubeMeshReadForObject(uint32_t creation_argument, uint32_t object);

}  // namespace tarn::physics
