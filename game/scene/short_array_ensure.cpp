#include "game/scene/short_array_ensure.h"

#include "game/core/guest_ref.h"
#include "game/core/short_array.h"

namespace tarn::scene {

inline constexpr uint32_t kShortArray64ElementSize = 8;

bool ShortArrayEnsure32(uint32_t array, uint16_t n) { return core::ShortArrayGrow(array, n, 4); }

uint32_t ShortArrayPush64(uint32_t array) {
  const uint16_t count = core::GuestRef<core::ShortArray>(array).count;
  if (count == core::kShortArrayCapacityLimit ||
      !core::ShortArrayGrow(array, uint16_t(count + 1), kShortArray64ElementSize)) {
    return 0;
  }
  core::ShortArray& a = core::GuestRef<core::ShortArray>(array);
  a.count = uint16_t(count + 1);
  return a.data + uint32_t(count) * kShortArray64ElementSize;
}

}  // namespace tarn::scene
