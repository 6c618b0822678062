/*
 * Resizes through core::ShortArrayResize with 12-byte elements, so n = 10 asks for 120 bytes.
 */
#include "game/render/resources/short_array_reserve.h"

#include "game/core/short_array.h"

namespace tarn::render {

bool ShortArrayReserve96(uint32_t array, uint16_t n) {
  return core::ShortArrayResize(array, n, kShortArray96ElementSize);
}

}  // namespace tarn::render
