/*
 * Turns 16-bit quantised positions into floats with the global record in force.
 */
#include "game/render/resources/instance_slots.h"

#include "game/core/guest_ref.h"
#include <cmath>

namespace tarn::render {

bridge::PlacedGuestGlobal<PositionDequantRecord> g_position_dequant{"render.position_dequant"};

math::Vec3f DequantizePosition(const QuantisedPosition& p) {
  const PositionDequantRecord& q = *g_position_dequant;
  // With p.scale 32767 and a record scale of 2, a component of 32767 lies 2 from the centre and
  // one of -32767 lies -2.
  const float step = float(p.scale) * q.scale * kDequantizeUnit;
  float out[3];
  for (uint32_t i = 0; i < 3; ++i) out[i] = std::fma(float(p.component[i]), step, float(q.centre[i]));
  return {out[0], out[1], out[2]};
}

void DequantizePosition(uint32_t position, uint32_t out) {
  math::Store(core::GuestRef<math::Vec3>(out), DequantizePosition(core::GuestRef<QuantisedPosition>(position)));
}

}  // namespace tarn::render
