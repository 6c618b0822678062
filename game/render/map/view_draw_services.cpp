#include "game/render/map/view_draw_services.h"

#include <bit>

#include "game/render/draw_order_log.h"

namespace tarn::render {

void NearestLightShade(uint32_t renderer, uint32_t light, float w) {
  DrawOrderLogAppend("NearestLightShade", renderer, light, std::bit_cast<uint32_t>(w));
}

void NearestLightNone(uint32_t renderer) { DrawOrderLogAppend("NearestLightNone", renderer); }

}  // namespace tarn::render
