// The world controller's collector mark of its entry list (a core::ShortArray of 32-bit words),
// which is the physics material list: MaterialListGcMark.
#pragma once

#include <cstdint>

namespace tarn::physics {

// MaterialListGcMark(list); the mode word is not read.
void GcMarkPointerList(uint32_t list, uint32_t mode);

}  // namespace tarn::physics
