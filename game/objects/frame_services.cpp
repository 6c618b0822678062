#include "game/objects/frame_services.h"

namespace tarn::objects {

bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_game_object_service{"objects.game_object_service"};
bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_triple_list_record{"objects.triple_list_record"};

}  // namespace tarn::objects
