#include "game/render/map/view_draw_services.h"

#include <bit>

#include "game/core/least_form_calls.h"

namespace tarn::render {

void NearestLightShade(uint32_t renderer, uint32_t light, float w) {
  core::LeastFormCallRecord("NearestLightShade", renderer, light, std::bit_cast<uint32_t>(w));
}

void NearestLightNone(uint32_t renderer) { core::LeastFormCallRecord("NearestLightNone", renderer); }

}  // namespace tarn::render
