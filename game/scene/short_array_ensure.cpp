/*
 * Fixes the element size in bytes and forwards to the shared ShortArray code, whose result returns
 * unchanged.
 */
#include "game/scene/short_array_ensure.h"

#include "game/core/guest_ref.h"
#include "game/core/short_array.h"

namespace tarn::scene {

inline constexpr uint32_t kShortArray64ElementSize = 8;

// n counts elements, not bytes: n = 10 needs room for 40 bytes.
bool ShortArrayEnsure32(uint32_t array, uint16_t n) { return core::ShortArrayGrow(array, n, 4); }

uint32_t ShortArrayPush64(uint32_t array) { return core::ShortArrayAppend(array, kShortArray64ElementSize); }

}  // namespace tarn::scene
