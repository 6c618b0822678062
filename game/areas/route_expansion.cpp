#include "game/areas/route_expansion.h"

#include "game/areas/corner_turn.h"
#include "game/areas/merge_lists.h"
#include "game/areas/merge_records.h"
#include "game/areas/outline_assemble_record.h"
#include "game/areas/piece_list_free.h"
#include "game/areas/route_node.h"
#include "game/areas/route_search.h"
#include "game/core/guest_ref.h"

namespace tarn::areas {

using core::GuestRef;
using orvix::be;

namespace {

// MergedVertexOf's answer for a vertex outside its area's outline.
constexpr uint32_t kNotInOutline = 0xFFFF;

}  // namespace

float ExpansionRadius(uint32_t context) { return GuestRef<RouteSearch>(context).goal_radius; }

bool ExpansionHasRadius(uint32_t context) { return ExpansionRadius(context) != kRouteNullThreshold; }

math::Vec3 ExpansionPoint(uint32_t node) { return GuestRef<math::Vec3>(RouteNodePoint(node)); }

void ExpansionSetLeavingIndex(uint32_t node) {
  PathPoint& p = GuestRef<RouteNode>(node).point;
  if (p.kind != kPathCorner) return;
  p.exit_index = (p.pinned != 0 || p.entry_index == 3) ? 3u : 2u;
}

void ExpansionPlainNode(uint32_t node, uint32_t area, const math::Vec3& position, uint32_t predecessor) {
  PathPoint& p = GuestRef<RouteNode>(node).point;
  p.kind = kPathPlain;
  p.area = area;
  p.samples.at[0] = position;
  PathCornerRefine(node, predecessor);
}

IgnoredVertex OwnCornerVertex(uint32_t node) {
  const PathPoint& p = GuestRef<RouteNode>(node).point;
  return p.kind == kPathCorner ? IgnoredVertex(p.vertex) : IgnoredVertex();
}

std::vector<math::SilhouetteRecord>& CornerScratch(const math::OutlineInfo& info) {
  thread_local std::vector<math::SilhouetteRecord> records;
  uint32_t n = 0;
  math::OutlineView(&info).ForEachContour([&](uint32_t, uint32_t, uint32_t count) { n += count; });
  records.resize(n);
  return records;
}

uint32_t VisibleCorners(const math::OutlineInfo& info, const math::Vec3& p,
                        std::vector<math::SilhouetteRecord>& records) {
  const uint32_t k = math::OutlineSilhouetteVertices(&info, nullptr, &p, records.data(), uint32_t(records.size()),
                                                     kCornerCandidateSign);
  return math::OutlineCullHiddenVertices(&info, &p, records.data(), k);
}

MergedOutline::MergedOutline(bridge::GuestStackFrame& frame, uint32_t chain_list, uint32_t only_area)
    : areas_(frame.Local<AreaVector>().address()),
      chains_(frame.Local<AreaVector>().address()),
      record_(frame.Local<TableRecord>().address()),
      only_area_(only_area) {
  MergeAreasFromChainList(areas_, chain_list);
  MergeChainsCollect(chains_, areas_);
  TableRecordInit(record_, 0, 0);
  OutlineAssembleRecord(chains_, record_, areas_, only_area_);
  TableRecordGetInfo(record_, &info_, ChangeTable::kWith);
}

MergedOutline::~MergedOutline() {
  FreeRecordArrays(record_);
  PieceGroupVectorFree(chains_);
  PieceListFree(areas_);
}

IgnoredVertex MergedOutline::Find(uint32_t area, uint32_t vertex) const {
  if (only_area_ == 0) {
    const uint32_t m = MergedVertexOf(chains_, area, vertex, record_, areas_, 1);
    return m != kNotInOutline ? IgnoredVertex(m) : IgnoredVertex();
  }
  // MergedVertexOf counts the untouched contours of every listed area, which an outline of one area
  // of origin leaves out: look the vertex up through its owner instead.
  const uint32_t n = GuestRef<AreaOutline>(record_).vertices.count;
  for (uint32_t m = 0; m < n; ++m) {
    be<uint32_t> own = 0;
    if (Owner(m, &own) == area && own == vertex) return IgnoredVertex(m);
  }
  return IgnoredVertex();
}

IgnoredVertex MergedOutline::OwnCornerVertex(uint32_t node) const {
  const PathPoint& p = GuestRef<RouteNode>(node).point;
  return p.kind == kPathCorner ? Find(p.area, p.vertex) : IgnoredVertex();
}

uint32_t MergedOutline::Owner(uint32_t m, be<uint32_t>* own) const {
  return MergedVertexOwner(chains_, m, own, record_, areas_, only_area_);
}

}  // namespace tarn::areas
