#include "game/render/resources/particle_system_def.h"

#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/least_form_calls.h"
#include "game/render/effects/particle_system.h"

namespace tarn::render {

void ParticleSystemDefRelease(uint32_t definition) {
  ParticleSystemDef& d = core::GuestRef<ParticleSystemDef>(definition);
  const uint16_t count = d.reference_count;
  if (count == 0) {
    // A count already given back: one more drop would wrap it and keep the record for ever.
    ORVIX_LOG_ERROR(core::CoreLog(), "ParticleSystemDefRelease: {:08X} holds no count", definition);
    return;
  }
  d.reference_count = uint16_t(count - 1);
  if (count == 1) core::LeastFormCallRecord("ParticleSystemDefRelease", definition);
}

}  // namespace tarn::render
