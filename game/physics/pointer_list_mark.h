// The world controller's collector mark of its entry list (a core::ShortArray of 32-bit words),
// which is the physics material list: MaterialListGcMark, with the call recorded.
#pragma once

#include <cstdint>

namespace tarn::physics {

// MaterialListGcMark(list); its call, with mode, is recorded.
void GcMarkPointerList(uint32_t list, uint32_t mode);

}  // namespace tarn::physics
