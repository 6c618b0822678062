#include "game/scene/short_array_ensure.h"

#include "game/core/short_array.h"

namespace tarn::scene {

bool ShortArrayEnsure32(uint32_t array, uint16_t n) { return core::ShortArrayGrow(array, n, 4); }

}  // namespace tarn::scene
