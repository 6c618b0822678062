/*
 * Follows an entry to its light, slot and matrix, and makes a sort key from the translation row.
 */
#include "game/render/map/light_distance_key.h"

#include <bit>
#include <cmath>

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/math/types.h"
#include "game/render/lights/light_slots.h"
#include "game/render/lights/loaded_record.h"

namespace tarn::render {

uint32_t LightSlotDistanceKey(uint32_t entry) {
  const uint32_t light = core::GuestRef<LightKeyEntry>(entry).light;
  if (light == 0) return kLightKeyUnsettled;
  const uint32_t matrix = RecordSlotMatrix(core::GuestRef<LoadedRecord>(light).slot);
  if (matrix == 0) return kLightKeyUnsettled;
  const math::Matrix44& m = core::GuestRef<math::Matrix44>(matrix);
  const float x = m.m[3][0], y = m.m[3][1], z = m.m[3][2];
  // A sum of squares is not negative, so its float bits order like unsigned integers: (3, 0, 4)
  // gives 25.0, key 0x41C80000, below kLightKeyUnsettled.
  return std::bit_cast<uint32_t>(std::fma(z, z, std::fma(x, x, y * y)));
}
TARN_GUEST_FUNCTION(LightSlotDistanceKey);

}  // namespace tarn::render
