// The globals of the particle update that code outside it sets or reads: the fixed step length,
// the hold switch, the current slot and source of the sprite code, the view scale, and the
// diagnostic query counts.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::scene {

extern bridge::PlacedGuestGlobal<orvix::be<float>> g_slot_step_length;     // SlotStepLength
extern bridge::PlacedGuestGlobal<uint8_t> g_sprite_hold_flag;              // SpriteHoldFlag
extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_slot_update_count; // SlotUpdateCount
extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_current_slot_state;    // CurrentSlotState
extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_current_batch_source;  // CurrentBatchSource
extern bridge::PlacedGuestGlobal<orvix::be<float>> g_view_scale_factor;    // ViewScaleFactor
// How many diagnostic segment and sphere queries each update call makes (nothing in the game sets
// them but a debugging tool).
extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_diag_segment_query_count;  // DiagSegmentQueryCount
extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_diag_sphere_query_count;   // DiagSphereQueryCount

// One simulation step of the slots, whose clock counts steps at 60 a second: the title's step
// length, written at start-up.
inline constexpr float kSlotStepLength = 1.0f / 60.0f;
void ParticleGlobalsStaticInit();

}  // namespace tarn::scene
