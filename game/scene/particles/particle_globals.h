// The words that the particle update and the sprite builder share: the slot state block and the
// source of the particle being spawned, updated or drawn.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::scene {

extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_current_slot_state;    // CurrentSlotState
extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_current_batch_source;  // CurrentBatchSource

}  // namespace tarn::scene
