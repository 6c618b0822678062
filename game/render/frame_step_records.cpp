/*
 * Places the globals through which the per-frame jobs find their records: each is one 32-bit word,
 * except g_record_list16, which is the list header itself and is read without following an address
 * first.
 */
#include "game/render/frame_step_records.h"

namespace tarn::render {

bridge::PlacedGuestGlobal<be<uint32_t>> g_render_engine{"render.render_engine"};
bridge::PlacedGuestGlobal<be<uint32_t>> g_video_manager{"render.video_manager"};
bridge::PlacedGuestGlobal<be<uint32_t>> g_element_owner{"render.element_owner"};
bridge::PlacedGuestGlobal<core::ShortArray> g_record_list16{"render.record_list16"};
bridge::PlacedGuestGlobal<be<uint32_t>> g_display_object{"render.display_object"};
bridge::PlacedGuestGlobal<be<uint32_t>> g_presentation_target{"render.presentation_target"};
bridge::PlacedGuestGlobal<be<uint32_t>> g_effect_system{"render.effect_system"};

}  // namespace tarn::render
