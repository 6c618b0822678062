/*
 * Binds the area engine table to its placed guest global.
 */
#include "game/areas/area_record_loader.h"

namespace tarn::areas {

bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_area_engine_table{"areas.engine_table"};

}  // namespace tarn::areas
