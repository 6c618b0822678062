#include "game/app/world.h"

namespace tarn::app {

bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_world_object{"app.world_object"};

void WorldObjectStateChanged(uint32_t, uint32_t, uint16_t, uint8_t) {}

}  // namespace tarn::app
