/*
 * Defines the placed global through which the current world's render settings are reached.
 */
#include "game/render/world_render_settings.h"

namespace tarn::render {

bridge::PlacedGuestGlobal<EngineWorldSettings> g_engine_world_settings{"render.engine_world_settings"};

}  // namespace tarn::render
