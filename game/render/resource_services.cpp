/*
 * Defines the one global texture slot record, placed by name.
 */
#include "game/render/resource_services.h"

namespace tarn::render {

bridge::PlacedGuestGlobal<TextureSlots8> g_texture_slots8{"render.texture_slots8"};

}  // namespace tarn::render
