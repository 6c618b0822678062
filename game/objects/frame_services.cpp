/*
 * Defines the header's service word, placed under its name string.
 */
#include "game/objects/frame_services.h"

namespace tarn::objects {

bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_game_object_service{"objects.game_object_service"};

}  // namespace tarn::objects
