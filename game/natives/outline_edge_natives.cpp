/*
 * Answers script queries about the outline of an object's area: the edge near a point, the first
 * edge a segment crosses, and the distance to the nearest edge with given flags. The first two
 * fill a zeroed record in a guest stack frame and push it even when nothing was found, so the
 * script always tests the record's first byte and not the returned size. They turn outline-wide
 * vertex indices into indices within one polygon. The flag query pushes nothing and returns its
 * distance directly.
 */
#include "game/natives/outline_edge_natives.h"

#include <algorithm>
#include <cstring>
#include <cmath>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/areas/link_tables.h"
#include "game/areas/table_record.h"
#include "game/math/outline_intersect.h"
#include "game/math/segment_distance.h"
#include "game/natives/current_object.h"
#include "game/objects/counted_record40.h"
#include "game/core/guest_ref.h"
#include "game/math/outline_nearest_edge.h"
#include "game/natives/guest_range.h"
#include "game/natives/native_conventions.h"
#include "game/natives/vec3_arithmetic_natives.h"
#include "game/objects/game_object.h"
#include "game/objects/object_area.h"

namespace tarn::natives {

namespace {

using core::GuestRef;

// The push counts 4-byte words, so the 40-byte record is 10 of them.
constexpr uint32_t kEdgeNearWords = sizeof(EdgeNearRecord) / 4;

// Neither overload checks the index; the caller must know that it lies inside the outline.
math::Vec3 VertexAt(const math::OutlineInfo& info, uint32_t index) {
  return GuestRef<math::Vec3>(info.vertices + index * uint32_t(sizeof(math::Vec3)));
}
math::Vec3 VertexAt(const areas::AreaOutline& o, uint32_t index) {
  return GuestRef<math::Vec3>(o.vertices.data + index * uint32_t(sizeof(math::Vec3)));
}

// Fills r (cleared) for the edge within radius; r.found stays 0 when there is none.
void FindEdgeNear(uint32_t object, uint32_t point, float radius, EdgeNearRecord& r) {
  // Squared, a negative radius would reach as far as its size.
  if (!(radius > 0.0f) || !Vec3Readable(point)) return;
  const uint32_t area = objects::GetOwnerLinkChecked(object);
  if (!GuestReadable(area, sizeof(areas::TableRecord))) return;
  math::OutlineInfo info;
  areas::TableRecordGetResolvedInfo(area, &info, 0);
  const math::Vec3 p = GuestRef<math::Vec3>(point);
  math::NearestEdgeResult edge;
  if (math::OutlineNearestEdgeWithin(&info, &p, &edge, radius) == 0) return;
  const uint32_t first = uint32_t(int32_t(edge.edge_start)), second = uint32_t(int32_t(edge.edge_end));
  const uint32_t base = uint32_t(int32_t(edge.contour_first));
  r.found = 1;
  r.polygon_id = areas::TableRecordIdOfIndex(area, uint32_t(int32_t(edge.contour)));
  // The search counts vertices through the whole outline, the script within one polygon: in a
  // contour that starts at 8, the edge from 11 to 8 is handed back as 3 to 0. The positions are
  // still looked up with the outline-wide indices.
  r.first_index = first - base;
  r.first_position = VertexAt(info, first);
  r.second_index = second - base;
  r.second_position = VertexAt(info, second);
}

}  // namespace

uint32_t NativeFindEdgeNear(uint32_t object, uint32_t point, float radius) {
  bridge::GuestStackFrame frame;
  // The record needs a guest address because the push reads it from guest memory, so the frame has
  // to live until the push is done.
  const bridge::GuestLocal<EdgeNearRecord> record = frame.Local<EdgeNearRecord>();  // zeroed
  FindEdgeNear(object, point, radius, *record);
  return NativePushWords(record.address(), kEdgeNearWords) ? uint32_t(sizeof(EdgeNearRecord)) : 0u;
}
TARN_GUEST_FUNCTION(NativeFindEdgeNear);

namespace {

// Fills r (cleared) for the first crossing; r.crossed stays 0 when there is none.
void FindCrossing(uint32_t object, uint32_t a, uint32_t b, SegmentCrossingRecord& r) {
  if (!Vec3Readable(a) || !Vec3Readable(b)) return;
  const uint32_t area = objects::GetOwnerLinkChecked(object);
  if (!GuestReadable(area, sizeof(areas::TableRecord))) return;
  math::OutlineInfo info;
  areas::TableRecordGetResolvedInfo(area, &info, 0);
  const math::Vec3 from = GuestRef<math::Vec3>(a), to = GuestRef<math::Vec3>(b);
  math::Vec3 crossing;
  orvix::be<uint32_t> first = 0, second = 0;
  if (math::OutlineSegmentIntersect(&info, &from, &to, &crossing, &first, &second) == 0) return;
  orvix::be<uint32_t> start = 0;
  const uint32_t polygon = areas::FindCumulativeIndex(areas::ForwardOrSelf(area), first, &start);
  // Without a polygon there is nothing to report, and an end vertex before the polygon's start
  // would wrap to a huge index in the subtraction below. Both leave the record uncrossed.
  if (polygon == areas::kNoPolygon || second < start) return;
  bridge::GuestStackFrame frame;
  const bridge::GuestLocal<objects::AreaEdgeInfo> edge = frame.Local<objects::AreaEdgeInfo>();  // zeroed
  // A failed edge query does not cancel the crossing: its output is cleared, so the flags and
  // words are handed back as 0 beside valid positions.
  if (objects::CountedRecord40EdgeQuery(object, polygon, first - start, second - start, edge.address()) == 0) {
    *edge = {};
  }
  r.crossed = 1;
  r.crossing = crossing;
  r.polygon_id = areas::TableRecordIdOfIndex(area, polygon);
  r.first_index = first - start;
  r.first_position = VertexAt(info, first);
  r.second_index = second - start;
  r.second_position = VertexAt(info, second);
  r.flags = edge->neighbour_byte;
  r.edge_flags = edge->entry_state;
  static_assert(sizeof(r.words) == sizeof(edge->normal));
  std::memcpy(r.words, edge->normal, sizeof(r.words));  // word for word, as stored
}

// A count above the capacity is cut to it, so 12 entries claimed in a block of 10 count as 10; a
// missing block counts as 0.
uint32_t HeldCount(const areas::AreaVector& v) { return v.data == 0 ? 0u : std::min<uint32_t>(v.count, v.capacity); }

// The squared planar distance from p to the line through a and b; not a number for a point edge.
float LineDistanceSq(const math::Vec3& p, const math::Vec3& a, const math::Vec3& b) {
  const float ex = float(b.x) - float(a.x), ey = float(b.y) - float(a.y);
  const float px = float(p.x) - float(a.x), py = float(p.y) - float(a.y);
  // The cross product over the edge length is the distance across the line. For p (2, 3) and the
  // edge (0, 0) to (4, 0) it is -12 times 0.25, so -3, and the answer is 9.
  const float inverse = std::sqrt(kOne / (ex * ex + ey * ey));
  const float across = (px * ey - py * ex) * inverse;
  return across * across;
}

}  // namespace

uint32_t NativeGetSegmentCrossing(uint32_t object, uint32_t a, uint32_t b) {
  bridge::GuestStackFrame frame;
  const bridge::GuestLocal<SegmentCrossingRecord> record = frame.Local<SegmentCrossingRecord>();  // zeroed
  FindCrossing(object, a, b, *record);
  return NativePushWords(record.address(), uint32_t(sizeof(SegmentCrossingRecord)) / 4)
             ? uint32_t(sizeof(SegmentCrossingRecord))
             : 0u;
}
TARN_GUEST_FUNCTION(NativeGetSegmentCrossing);

float NativeFlaggedEdgeDistance(uint32_t polygon_object, uint32_t point, uint16_t mask) {
  if (polygon_object == 0) return kFlaggedEdgeFarDistance;
  float best = kFlaggedEdgeFarDistance;
  const uint32_t area = GuestReadable(polygon_object, sizeof(objects::CountedRecord40))
                            ? objects::GetOwnerLinkChecked(polygon_object)
                            : 0u;
  if (!GuestReadable(area, sizeof(areas::TableRecord)) || !Vec3Readable(point)) return std::sqrt(best);
  const uint32_t source = areas::ForwardOrSelf(area);
  const math::Vec3 p = GuestRef<math::Vec3>(point);
  // No edge can match an empty mask in the loop below, so mask 0 is answered here from the whole
  // outline.
  if (mask == 0) {
    math::OutlineInfo info;
    areas::TableRecordGetInfo(source, &info, areas::ChangeTable::kWithout);
    return math::OutlineEdgeDistance(&info, &p);
  }
  // The polygon object comes from a script: its edge list, its entries and the outline it names are
  // walked only where they can be read, an edge that cannot be read carrying no flags.
  if (!GuestReadable(source, sizeof(areas::AreaOutline))) return std::sqrt(best);
  const areas::AreaOutline& o = GuestRef<areas::AreaOutline>(source);
  const uint32_t held = HeldCount(o.vertices);
  // Vertices that cannot all be read count as none, which makes the loop skip every edge and
  // leaves the far distance standing.
  const uint32_t vertices = GuestElementsReadable(o.vertices.data, held, uint32_t(sizeof(math::Vec3))) ? held : 0u;
  const core::ShortArray& edges = GuestRef<objects::CountedRecord40>(polygon_object).edges;
  const uint32_t listed = edges.data != 0 ? std::min<uint32_t>(edges.count, edges.capacity) : 0u;
  const uint32_t n = GuestElementsReadable(edges.data, listed, 4) ? listed : 0u;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t entry = GuestRef<orvix::be<uint32_t>>(edges.data + 4 * i);
    const auto* e = core::GuestRecordOrNull<const objects::CountedRecord40Entry>(entry);
    if (e == nullptr || (e->current_state & mask) == 0) continue;
    // The last listed edge closes the polygon: with 5 entries, edge 4 runs from vertex 4 to vertex
    // 0.
    const uint32_t next = i + 1 < n ? i + 1 : 0u;
    if (i >= vertices || next >= vertices) continue;  // an edge list longer than the outline
    const math::Vec3 a = VertexAt(o, i), b = VertexAt(o, next);
    // The endless line is at least as near as the segment on it, so an edge whose line is no
    // nearer than best is dropped before the segment test. For p (6, 3) and the edge (0, 0) to (4,
    // 0) the line gives 9, the segment 13. The negated comparison also drops a point edge, whose
    // line distance is not a number.
    if (!(LineDistanceSq(p, a, b) < best)) continue;
    const float d = math::PointSegmentDistanceSqXY(&p, &a, &b);
    if (d < best) best = d;
  }
  // The loop compares squares and the root is taken once, here; if no edge qualified, that turns
  // 1e30 into 1e15.
  return std::sqrt(best);
}
TARN_GUEST_FUNCTION(NativeFlaggedEdgeDistance);

}  // namespace tarn::natives
