#include "game/math/game_slot.h"

#include <bit>

#include "game/core/least_form_calls.h"

namespace tarn::math {

bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_game_slot_table{"math.game_slot_table"};

void GameSlotStep(uint32_t channel_set, int8_t channel, float time) {
  core::LeastFormCallRecord("GameSlotStep", channel_set, uint32_t(int32_t(channel)), std::bit_cast<uint32_t>(time));
}

}  // namespace tarn::math
