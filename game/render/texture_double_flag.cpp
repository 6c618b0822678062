/*
 * Defines the switch as one guest byte placed by name.
 */
#include "game/render/texture_double_flag.h"

namespace tarn::render {

bridge::PlacedGuestGlobal<uint8_t> g_texture_double_flag{"render.texture_double_flag"};

}  // namespace tarn::render
