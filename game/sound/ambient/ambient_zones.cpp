/*
 * Sorts the listener's position against two nested zones; between them the previous answer stands,
 * so small movements at a border do not flip it.
 */
#include "game/sound/ambient/ambient_zones.h"

#include <cmath>

#include "game/core/guest_ref.h"

namespace tarn::sound {

uint32_t AmbientZoneWord(uint32_t area, const AmbientZoneBlock& inner, const AmbientZoneBlock& outer, uint32_t word) {
  const AmbientArea& a = core::GuestRef<AmbientArea>(area);
  const float p[3] = {a.listener.x, a.listener.y, a.listener.z};
  switch (uint32_t(a.zone_shape)) {
    case 0: {
      const float d = p[0] * p[0] + p[1] * p[1] + p[2] * p[2];
      const float r_out = outer.size[0], r_in = inner.size[0];
      if (d > r_out * r_out) return 1;
      if (d < r_in * r_in) return 0;
      return word;
    }
    case 1: {
      bool beyond = false, within = true;
      for (uint32_t c = 0; c < 3; ++c) {
        const float v = std::fabs(p[c]);
        if (v > kAmbientHalf * outer.size[c]) beyond = true;
        // The negated less-than makes a NaN coordinate count as not within, so the word stays
        // unless another axis is beyond.
        if (!(v < kAmbientHalf * inner.size[c])) within = false;
      }
      if (beyond) return 1;
      if (within) return 0;
      return word;
    }
    case 2:
      return 0;
    default:
      return word;
  }
}

}  // namespace tarn::sound
