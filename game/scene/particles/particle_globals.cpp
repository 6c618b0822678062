/*
 * Binds the particle update's shared values to named places in guest memory and writes the one
 * that needs a start value, the step length. ParticleGlobalsStaticInit therefore has to run before
 * the first slot is stepped.
 */
#include "game/scene/particles/particle_globals.h"

namespace tarn::scene {

bridge::PlacedGuestGlobal<orvix::be<float>> g_slot_step_length{"scene.slot_step_length"};
// While this is nonzero, SpriteQuadBuild adds no spin and does not take its camera-facing
// shortcut.
bridge::PlacedGuestGlobal<uint8_t> g_sprite_hold_flag{"scene.sprite_hold_flag"};
bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_slot_update_count{"scene.slot_update_count"};
// SpriteQuadBuild stores the address of the slot's step field here, not the start of the slot.
bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_current_slot_state{"scene.current_slot_state"};
bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_current_batch_source{"scene.current_batch_source"};
bridge::PlacedGuestGlobal<orvix::be<float>> g_view_scale_factor{"scene.view_scale_factor"};
bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_diag_segment_query_count{"scene.diag_segment_query_count"};
bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_diag_sphere_query_count{"scene.diag_sphere_query_count"};

// A step of 0 would leave every slot at its spawn, never aging or ending.
void ParticleGlobalsStaticInit() { *g_slot_step_length = kSlotStepLength; }

}  // namespace tarn::scene
