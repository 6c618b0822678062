/*
 * Turns each nearest-light step into one step order log entry and keeps no state.
 */
#include "game/render/map/view_draw_services.h"

#include <bit>

#include "game/core/step_order_log.h"

namespace tarn::render {

void NearestLightShade(uint32_t renderer, uint32_t light, float w) {
  // The bit pattern is logged, not a rounded number: 1.0 appears as 0x3F800000.
  core::StepOrderLogAppend("NearestLightShade", renderer, light, std::bit_cast<uint32_t>(w));
}

void NearestLightNone(uint32_t renderer) { core::StepOrderLogAppend("NearestLightNone", renderer); }

}  // namespace tarn::render
