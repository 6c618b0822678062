/*
 * Searches a guest word list from the front and closes the gap with one word move, so later
 * elements are not shifted.
 */
#include "game/sound/small_vector.h"

#include <algorithm>

#include "game/core/guest_ref.h"
#include "game/core/short_array.h"

namespace tarn::sound {

bool SmallVectorRemoveSwap16(uint32_t list, uint32_t value) {
  core::ShortArray& a = core::GuestRef<core::ShortArray>(list);
  const uint32_t word = core::GuestRef<orvix::be<uint32_t>>(value);
  const uint16_t count = std::min<uint16_t>(a.count, a.capacity);
  auto element = [&](uint32_t i) -> orvix::be<uint32_t>& {
    return core::GuestRef<orvix::be<uint32_t>>(a.data + 4 * i);
  };
  for (uint32_t i = 0; i < count; ++i) {
    if (element(i) != word) continue;
    // Removing 5 from {5, 7, 9} leaves {9, 7}; a match in last place is copied onto itself.
    element(i) = uint32_t(element(count - 1u));
    // Based on the clamped count: 10 with a capacity of 8 becomes 7.
    a.count = uint16_t(count - 1);
    return true;
  }
  return false;
}

}  // namespace tarn::sound
