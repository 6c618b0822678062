// The collector's mark step of records whose one pointer field sits at +4 (the sound-side
// objects of registered kind 19896 use it).
#pragma once

#include <cstdint>

namespace tarn::math {

void GcMarkRelocateB(uint32_t record);

}  // namespace tarn::math
