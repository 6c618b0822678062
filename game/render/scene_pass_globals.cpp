/*
 * Defines the cascade constant register number, bound to its named guest global.
 */
#include "game/render/scene_pass_globals.h"

namespace tarn::render {

bridge::PlacedGuestGlobal<uint32_t> g_cascade_constant_register{"render.cascade_constant_register"};

}  // namespace tarn::render
