/*
 * Gives the node expansions their geometry: plain nodes filled in place, straight moves tested
 * against an outline, visible corners collected, and several areas merged into one temporary
 * outline. The radius in the context decides how a move is tested: by a corridor query when there
 * is one, else by the first outline edge crossed. MergedOutline builds its lists and record in its
 * constructor, translates vertex indices between the areas and the merge while it lives, and frees
 * what it built in its destructor.
 */
#include "game/areas/route_expansion.h"

#include <cmath>

#include "game/areas/corner_turn.h"
#include "game/areas/merge_lists.h"
#include "game/areas/merge_records.h"
#include "game/areas/outline_assemble_record.h"
#include "game/areas/piece_list_free.h"
#include "game/areas/record_geometry.h"
#include "game/areas/route_node.h"
#include "game/areas/route_search.h"
#include "game/core/guest_ref.h"
#include "game/math/outline_intersect.h"

namespace tarn::areas {

using core::GuestRef;
using orvix::be;

namespace {

// MergedVertexOf's answer for a vertex outside its area's outline.
constexpr uint32_t kNotInOutline = 0xFFFF;

// The first crossing of the move from a to b past its start slack, as a corner record of the crossed
// edge's end nearer to the move's line; found 0 when the move crosses nothing.
math::CorridorCornerResult FirstCrossedCorner(const math::OutlineInfo& info, const math::Vec3& a, const math::Vec3& b) {
  math::CorridorCornerResult out{};
  const math::Vec3f from = math::Load(a), to = math::Load(b);
  const float dx = to.x - from.x, dy = to.y - from.y;
  const float length = std::sqrt(dx * dx + dy * dy);
  // Negated so that a NaN length returns too; it also keeps the division below from meeting 0.
  if (!(length > kMoveStartSlack)) return out;
  const float k = kMoveStartSlack / length;
  // For a move from (0, 0) to (10, 0), k is 0.0001 and the tested part starts at x = 0.001.
  const math::Vec3 start{from.x + k * dx, from.y + k * dy, from.z + k * (to.z - from.z)};
  be<uint32_t> s = 0, e = 0;
  if (math::OutlineSegmentIntersect(&info, &start, &b, nullptr, &s, &e) == 0) return out;
  const math::OutlineView outline(&info);
  // Distance from the move's line times the move's length. The factor is the same for both ends,
  // so comparing them needs no division: for the move from (0, 0) to (10, 0), ends at (4, 3) and
  // (4, -1) give 30 and 10, and the second is chosen.
  const auto off_line = [&](uint32_t v) {
    const math::Vec3f p = outline.Vertex(v);
    return std::fabs(dx * (p.y - from.y) - dy * (p.x - from.x));
  };
  const uint32_t vertex = off_line(e) < off_line(s) ? uint32_t(e) : uint32_t(s);
  // The intersection names only the edge's two ends, so the contours are walked to find the chosen
  // vertex's neighbours.
  outline.ForEachContour([&](uint32_t, uint32_t first, uint32_t count) {
    math::ForEachContourCorner(first, count, [&](uint32_t u, uint32_t v, uint32_t x) {
      if (v != vertex) return;
      out = {v, 1, u, x};
    });
  });
  return out;
}

}  // namespace

float ExpansionRadius(uint32_t context) { return GuestRef<RouteSearch>(context).goal_radius; }

// An exact comparison: a negative value counts as a radius too.
bool ExpansionHasRadius(uint32_t context) { return ExpansionRadius(context) != kRouteNullThreshold; }

math::Vec3 ExpansionPoint(uint32_t node) { return GuestRef<math::Vec3>(RouteNodePoint(node)); }

void ExpansionSetLeavingIndex(uint32_t node) {
  PathPoint& p = GuestRef<RouteNode>(node).point;
  if (p.kind != kPathCorner) return;
  // This can change the point that RouteNodePoint reports, so an ExpansionPoint taken earlier may
  // no longer match the node.
  p.exit_index = (p.pinned != 0 || p.entry_index == 3) ? 3u : 2u;
}

void ExpansionPlainNode(uint32_t node, uint32_t area, const math::Vec3& position, uint32_t predecessor) {
  PathPoint& p = GuestRef<RouteNode>(node).point;
  p.kind = kPathPlain;
  p.area = area;
  p.samples.at[0] = position;
  PathCornerRefine(node, predecessor);
}

// The index counts within the area's own outline; for a merged outline,
// MergedOutline::OwnCornerVertex gives the matching one.
IgnoredVertex OwnCornerVertex(uint32_t node) {
  const PathPoint& p = GuestRef<RouteNode>(node).point;
  return p.kind == kPathCorner ? IgnoredVertex(p.vertex) : IgnoredVertex();
}

bool ExpansionMoveBlocked(uint32_t record, math::CorridorCornerResult* out, const math::Vec3& a, const math::Vec3& b,
                          const IgnoredVertex& skip, uint32_t context) {
  if (ExpansionHasRadius(context)) {
    TableRecordRadiusSegmentQuery(record, out, &a, &b, skip.get(), ExpansionRadius(context));
    // On this path a blocked move always comes with a corner. The path below can return true with
    // found 0, so callers have to look at both.
    return out->found != 0;
  }
  math::OutlineInfo info;
  TableRecordGetInfo(ForwardOrSelf(record), &info, ChangeTable::kWith);
  *out = FirstCrossedCorner(info, a, b);
  if (out->found == 0) return false;
  if (skip.get() != nullptr && out->vertex == *skip.get()) out->found = 0;
  return true;
}

// Each thread has one buffer, which the next call resizes and hands out again: use the records
// before asking for another outline's.
std::vector<math::SilhouetteRecord>& CornerScratch(const math::OutlineInfo& info) {
  thread_local std::vector<math::SilhouetteRecord> records;
  uint32_t n = 0;
  math::OutlineView(&info).ForEachContour([&](uint32_t, uint32_t, uint32_t count) { n += count; });
  records.resize(n);
  return records;
}

uint32_t VisibleCorners(const math::OutlineInfo& info, const math::Vec3& p,
                        std::vector<math::SilhouetteRecord>& records) {
  // The size of records caps the candidates, so it must come from CornerScratch for the same info.
  // Culling then works on the first k; entries past the returned number mean nothing.
  const uint32_t k = math::OutlineSilhouetteVertices(&info, nullptr, &p, records.data(), uint32_t(records.size()),
                                                     kCornerCandidateSign);
  return math::OutlineCullHiddenVertices(&info, &p, records.data(), k);
}

MergedOutline::MergedOutline(bridge::GuestStackFrame& frame, uint32_t chain_list, uint32_t only_area)
    : areas_(frame.Local<AreaVector>().address()),
      chains_(frame.Local<AreaVector>().address()),
      record_(frame.Local<TableRecord>().address()),
      only_area_(only_area) {
  // The order matters: the chains are collected from the areas, the record is assembled from both,
  // and info_ is read once the record is complete. All three live in the caller's frame, which
  // must outlast this object.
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
    // Reset for each vertex, so that an index from the one before cannot carry over.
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
  // Passes the same only_area_ as the assembly, so that m is counted in the outline that was
  // actually built.
  return MergedVertexOwner(chains_, m, own, record_, areas_, only_area_);
}

}  // namespace tarn::areas
