#include "game/areas/route_expand_merged_corners.h"

#include <vector>

#include "game/areas/corner_successor.h"
#include "game/areas/merge_lists.h"
#include "game/areas/path_points.h"
#include "game/areas/route_detours.h"
#include "game/areas/route_expansion.h"
#include "game/areas/route_node.h"
#include "game/areas/route_search.h"
#include "game/areas/route_search_run.h"
#include "game/areas/table_record.h"
#include "game/core/guest_ref.h"
#include "game/core/heap_scratch.h"
#include "game/core/core_log.h"
#include "orvix/log.h"
#include "game/math/outline_corridor.h"
#include "game/math/outline_silhouette.h"

namespace tarn::areas {

using core::GuestRef;

namespace {

// The side of a corner's turn as the candidates report it.
constexpr float kCandidateSign = -1.0f;

uint32_t VertexTotal(const math::OutlineInfo& info) {
  uint32_t n = 0;
  math::OutlineView(&info).ForEachContour([&](uint32_t, uint32_t, uint32_t count) { n += count; });
  return n;
}

// A corner turn's exit index as a fresh expansion of it starts.
void StartExit(PathPoint& t) {
  if (t.kind != kPathCorner) return;
  t.exit_index = t.pinned != 0 ? 3u : (t.entry_index <= 2 ? 2u : uint32_t(t.entry_index));
}

}  // namespace

void RouteExpandMergedCorners(uint32_t node, uint32_t merged, uint32_t chains, uint32_t areas, uint32_t context,
                              uint32_t search) {
  math::OutlineInfo info;
  TableRecordGetInfo(merged, &info, ChangeTable::kWith);
  PathPoint& t = GuestRef<PathPoint>(node);
  StartExit(t);
  const uint32_t total = VertexTotal(info);
  if (total == 0) return;
  // One record per vertex: host scratch, whatever the outline's size.
  std::vector<math::SilhouetteRecord> records(total);
  const math::Vec3 view = GuestRef<math::Vec3>(RouteNodePoint(node));
  uint32_t k = math::OutlineSilhouetteVertices(&info, nullptr, &view, records.data(), total, kCandidateSign);
  k = math::OutlineCullHiddenVertices(&info, &view, records.data(), k);

  // A turn being expanded does not block its own way out.
  IgnoredVertex ignore;
  if (t.kind == kPathCorner) {
    const uint32_t own_corner = MergedVertexOf(chains, PathPointTargetArea(node), t.vertex, merged, areas, 1);
    if (own_corner != kNoPolygon) ignore = IgnoredVertex(own_corner);
  }

  const core::HeapScratch scratch(sizeof(RouteNode));
  if (!scratch) {
    ORVIX_LOG_WARN(core::CoreLog(), "RouteExpandMergedCorners: no room for a turn of search {:#010x}", search);
    return;
  }
  const uint32_t turn = scratch.address();
  for (uint32_t j = 0; j < k; ++j) {
    if (RouteSearchInterruptCheck(context) != 0) return;
    const math::SilhouetteRecord rec = records[j];
    orvix::be<uint32_t> own = 0;
    // A merged vertex that no area owns would build a turn on area 0.
    const uint32_t area = MergedVertexOwner(chains, rec.vertex, &own, merged, areas, 0);
    if (area == 0) continue;
    if (CornerSuccessorBySide(turn, area, own, &rec, merged, context, node) == 0) continue;
    // The build linked the turn after the node: the move leaves by the exit that link chose.
    math::CorridorCornerResult hit{};
    const math::Vec3 entry = GuestRef<math::Vec3>(PathPointEntryPosition(turn));
    if (!ExpansionMoveBlocked(merged, &hit, ExpansionPoint(node), entry, ignore, context)) {
      RouteAddDetours(node, context, search, turn, 1);
      continue;
    }
    if (hit.found == 0) continue;
    orvix::be<uint32_t> hit_own = 0;
    const uint32_t hit_area = MergedVertexOwner(chains, hit.vertex, &hit_own, merged, areas, 0);
    if (hit_area == 0) continue;
    if (CornerSuccessorOriented(turn, hit_area, hit_own, &hit, merged, &view, context, node) != 0) {
      RouteAddDetours(node, context, search, turn, 1);
    }
  }
}

}  // namespace tarn::areas
