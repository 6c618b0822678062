#include "game/render/lights/loaded_record.h"

namespace tarn::render {

bridge::PlacedGuestGlobal<core::ShortArray> g_record_slot_table{"render.record_slot_table"};
bridge::PlacedGuestGlobal<core::ShortArray> g_record_matrix_table{"render.record_matrix_table"};
bridge::PlacedGuestGlobal<core::ShortArray> g_record_slot_free_list{"render.record_slot_free_list"};

}  // namespace tarn::render
