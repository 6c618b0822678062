#include "game/sound/ambient/path_line_query.h"

#include <cmath>

#include "game/core/guest_ref.h"
#include "game/sound/ambient/outline_edge_set.h"
#include "game/sound/ambient/path_class_tables.h"
#include "game/sound/ambient/path_node.h"
#include "game/sound/ambient/path_region.h"
#include "game/sound/ambient/slab_map.h"

namespace tarn::sound {

using core::GuestRef;

uint32_t LineQueryIsClear(uint32_t region, uint32_t a, uint32_t b) {
  if (GuestRef<PathRegion>(region).node_count == 0) return 1;
  const PathNode& p = GuestRef<PathNode>(a);
  const PathNode& q = GuestRef<PathNode>(b);
  const float ax = p.x, ay = p.y, bx = q.x, by = q.y;
  const float slope = (by - ay) / (bx - ax);
  // The query is the line check's own: no guest routine reads it, so it stays on the host.
  OutlineEdge query{g_outline_edge_table.address(), ax, ay, bx, by, slope, -std::fma(ax, slope, -ay), 0, 0, 0};
  return SlabMapSegmentBlocked(region, query) == 0 ? 1 : 0;
}

}  // namespace tarn::sound
