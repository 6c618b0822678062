#include "game/render/resources/instance_slots.h"

#include "game/core/guest_ref.h"
#include <cmath>

namespace tarn::render {

bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_instance_slot_manager{"render.instance_slot_manager"};
bridge::PlacedGuestGlobal<QuantisationRecord> g_quantisation{"render.quantisation"};

void DequantizePosition(uint32_t position, uint32_t out) {
  const QuantisedPosition& p = core::GuestRef<QuantisedPosition>(position);
  const QuantisationRecord& q = *g_quantisation;
  const float step = float(p.scale) * q.scale * kDequantizeUnit;
  for (uint32_t i = 0; i < 3; ++i) {
    core::GuestRef<orvix::be<float>>(out + 4 * i) = std::fma(float(p.component[i]), step, float(q.centre[i]));
  }
}

}  // namespace tarn::render
