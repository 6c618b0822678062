// Least form until the draw order is built: the table keeps what it holds.
#include "game/render/map/map_draw_order.h"

#include "game/core/least_form_calls.h"

namespace tarn::render {

bridge::PlacedGuestGlobal<MapDrawOrder> g_map_draw_order{"render.map_draw_order"};

void MapDrawOrderBuild(uint32_t renderer) { core::LeastFormCallRecord("MapDrawOrderBuild", renderer); }

}  // namespace tarn::render
