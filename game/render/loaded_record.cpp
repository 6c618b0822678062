#include "game/render/loaded_record.h"


namespace tarn::render {

// Leaves the parts record as loaded; its kind byte, which callers read next, is untouched.
void PartsRecordPrepare(uint32_t /*record*/) {}

bridge::PlacedGuestGlobal<float> g_shadow_distance_sq{"render.shadow_distance_sq"};

}  // namespace tarn::render

namespace tarn::render {

void NodeRecordRefresh(uint32_t, uint32_t) {}

void NodeRecordActivate(uint32_t) {}

}  // namespace tarn::render
