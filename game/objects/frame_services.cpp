#include "game/objects/frame_services.h"

namespace tarn::objects {

bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_game_object_service{"objects.game_object_service"};

void GameObjectsFrameRelease(uint32_t) {}

}  // namespace tarn::objects
