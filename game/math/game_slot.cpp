/*
 * Defines the guest global through which the slot table is found.
 */
#include "game/math/game_slot.h"

namespace tarn::math {

bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_game_slot_table{"math.game_slot_table"};

}  // namespace tarn::math
