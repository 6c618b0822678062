/*
 * Gives the shared area list block, declared extern in the header, its single definition.
 */
#include "game/areas/area_list_block.h"

namespace tarn::areas {

bridge::PlacedGuestGlobal<AreaListBlock> g_area_list_block{"areas.area_list_block"};

}  // namespace tarn::areas
