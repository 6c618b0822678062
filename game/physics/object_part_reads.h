// The composite block of a game object (type bit 0x02000000), read at the object directory's
// cursors by object creation: the object's instance data, its child objects and counted records
// bound by id.
#pragma once

#include <cstdint>

namespace tarn::physics {

// The instance data read from the block (InstanceDataRead), or 0 when the block is refused.
uint32_t TubeMeshReadForObject(uint32_t creation_argument, uint32_t object);

}  // namespace tarn::physics
