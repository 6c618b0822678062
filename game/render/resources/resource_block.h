// The block of a load handle, opened for a handler's load stream.
#pragma once

#include <cstdint>

namespace tarn::render {

// Fetches the block of the load handle's element into the object directory's cursors; its size,
// 0 for an empty block or while there is no directory.
uint32_t ResourceBlockFetch(uint32_t handle);

}  // namespace tarn::render
