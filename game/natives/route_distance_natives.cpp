#include "game/natives/route_distance_natives.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "bridge/guest_function.h"
#include "game/areas/area_agent.h"
#include "game/areas/area_reach.h"
#include "game/areas/table_record.h"
#include "game/core/guest_ref.h"
#include "game/core/short_array.h"
#include "game/math/object_transform.h"
#include "game/math/outline_intersect.h"
#include "game/math/outline_silhouette.h"
#include "game/natives/agent_area_natives.h"
#include "game/natives/current_object.h"
#include "game/natives/guest_range.h"
#include "game/natives/vec3_arithmetic_natives.h"
#include "game/objects/counted_record40.h"
#include "game/objects/game_object.h"
#include "game/objects/object_area.h"

namespace tarn::natives {

namespace {

using core::GuestRef;

uint32_t HeldCount(const areas::AreaVector& v) { return v.data == 0 ? 0u : std::min<uint32_t>(v.count, v.capacity); }

float DistanceSq(const math::Vec3f& a, const math::Vec3f& b) {
  const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return dx * dx + dy * dy + dz * dz;
}
float Distance(const math::Vec3f& a, const math::Vec3f& b) { return std::sqrt(DistanceSq(a, b)); }

// The object's position, none for an object that is not readable or has no transform.
bool PositionOf(uint32_t object, math::Vec3f* out) {
  if (!GuestReadable(object, sizeof(objects::GameObject)) || Object(object).transform == 0) return false;
  const uint32_t p = math::ObjectPositionPtr(object);
  if (!Vec3Readable(p)) return false;
  *out = math::Load(GuestRef<math::Vec3>(p));
  return true;
}

uint32_t ChainNode(const core::ShortArray& nodes, uint32_t j) {
  const uint32_t entry = GuestRef<orvix::be<uint32_t>>(nodes.data + 4 * j);
  return entry != 0 ? uint32_t(GuestRef<objects::CountedRecord40Entry>(entry).object) : 0u;
}

// The length of the chain through its nodes in order; a node without a position is passed over.
float ChainLength(uint32_t chain) {
  const core::ShortArray& nodes = GuestRef<objects::CountedRecord40>(chain).edges;
  const uint32_t n = nodes.data != 0 ? std::min<uint32_t>(nodes.count, nodes.capacity) : 0u;
  float length = 0.0f;
  math::Vec3f previous, here;
  bool have_previous = false;
  for (uint32_t j = 0; j < n; ++j) {
    if (!PositionOf(ChainNode(nodes, j), &here)) continue;
    if (have_previous) length += Distance(here, previous);
    previous = here;
    have_previous = true;
  }
  return length;
}

// The chain search: the smallest distance from p to a member plus its chain's length, over the
// members whose chain's far end has an agent standing in target; *start the far end's position.
// kRouteFarDistance when no member qualifies.
float ChainSearch(uint32_t area, uint32_t target, const math::Vec3f& p, math::Vec3f* start) {
  float c = kRouteFarDistance;
  const areas::TableRecord& r = GuestRef<areas::TableRecord>(area);
  const uint32_t count = r.objects != 0 ? std::min<uint32_t>(r.object_count, r.object_capacity) : 0u;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t m = GuestRef<orvix::be<uint32_t>>(r.objects + 4 * i);
    if (!GuestReadable(m, sizeof(objects::GameObject))) continue;
    const uint32_t chain = areas::LinkObjectChain(m);
    if (chain == 0) continue;
    const uint32_t far_end = areas::ChainExitObject(chain, m);
    if (!GuestReadable(far_end, sizeof(objects::GameObject))) continue;
    const uint32_t agent = areas::ObjectAreaAgent(far_end);
    if (agent == 0 || GuestRef<areas::AreaAgent>(agent).current_area != target) continue;
    math::Vec3f at, end;
    if (!PositionOf(m, &at) || !PositionOf(far_end, &end)) continue;
    float v = Distance(p, at);
    if (!(v < c)) continue;
    v += ChainLength(chain);
    if (!(v < c)) continue;
    c = v;
    *start = end;
  }
  return c;
}

struct PolygonSpan {
  uint32_t first, size;
};

// Polygon i of the info, none when it is past the contours or its vertices past the vertex array.
bool SpanOf(const math::OutlineInfo& info, uint32_t vertex_count, uint32_t i, PolygonSpan* span) {
  if (i >= info.contour_count) return false;
  const math::OutlineView view(&info);
  uint32_t first = 0;
  for (uint32_t c = 0; c < i; ++c) first += view.ContourSize(c);
  const uint32_t size = view.ContourSize(i);
  if (first + size > vertex_count) return false;
  *span = {first, size};
  return true;
}

// The shorter way around the polygon from any silhouette vertex seen from s to vertex t; far when
// there is none.
float AroundDistance(const math::OutlineInfo& info, uint32_t i, const PolygonSpan& span, uint32_t t,
                     const math::Vec3& s) {
  const math::OutlineView view(&info);
  const uint32_t first = span.first, n = span.size;
  std::vector<float> lengths(n);
  float perimeter = 0.0f;
  for (uint32_t j = 0; j < n; ++j) {
    const uint32_t next = j + 1 < n ? first + j + 1 : first;
    lengths[j] = Distance(view.Vertex(next), view.Vertex(first + j));
    perimeter += lengths[j];
  }
  const auto walk = [&](uint32_t from, uint32_t to) {  // edges from .. to - 1, local indices
    float sum = 0.0f;
    for (uint32_t j = from; j < to; ++j) sum += lengths[j];
    return sum;
  };
  std::vector<math::SilhouetteRecord> candidates(n);
  const uint32_t count = math::OutlineContourSilhouette(&info, &s, i, first, candidates.data());
  float best = kRouteFarDistance;
  const uint32_t local_t = t - first;
  for (uint32_t c = 0; c < count; ++c) {
    const uint32_t q = candidates[c].vertex;
    if (q < first || q - first >= n) continue;
    const uint32_t local_q = q - first;
    float way = local_q == local_t ? 0.0f
                : local_q < local_t ? walk(local_q, local_t)
                                    : walk(local_q, n) + walk(0, local_t);
    way = std::min(way, perimeter - way);
    best = std::min(best, way);
  }
  return best;
}

// The distance from s to vertex k of polygon i of the area, around the outline when the way is
// blocked; false when the polygon or the vertex is missing.
bool VertexDistance(uint32_t area, uint32_t i, uint32_t k, const math::Vec3f& s, float* d) {
  math::OutlineInfo info;
  areas::TableRecordGetResolvedInfo(area, &info, 0);
  PolygonSpan span;
  const uint32_t vertex_count = HeldCount(GuestRef<areas::AreaOutline>(areas::ForwardOrSelf(area)).vertices);
  if (!SpanOf(info, vertex_count, i, &span) || k >= span.size) return false;
  const uint32_t t = span.first + k;
  const math::Vec3f v = math::OutlineView(&info).Vertex(t);
  math::Vec3 from, to;
  math::Store(from, s);
  math::Store(to, v);
  math::Vec3 crossing;
  const float straight = Distance(s, v);
  if (math::OutlineSegmentIntersect(&info, &from, &to, &crossing, nullptr, nullptr) == 0) {
    *d = straight;
    return true;
  }
  if (!(DistanceSq(math::Load(crossing), v) > kAreaSnapOffset)) {
    *d = straight;
    return true;
  }
  *d = straight + AroundDistance(info, i, span, t, from);
  return true;
}

}  // namespace

float NativeRouteDistanceToVertex(uint32_t target_area, uint32_t point, uint32_t o, uint32_t id, uint32_t k) {
  if (!Vec3Readable(point)) return kRouteNoDistance;
  const uint32_t area = objects::GetOwnerLinkChecked(o);
  if (!GuestReadable(area, sizeof(areas::TableRecord)) || areas::TableRecordHasId(area, id) == 0) {
    return kRouteNoDistance;
  }
  const uint32_t i = areas::TableRecordLocalIndex(area, id);
  const math::Vec3f p = math::Load(VecAt(point));
  math::Vec3f s = p;
  float c = kZero;
  if (target_area != o) c = ChainSearch(area, target_area, p, &s);
  float d = kRouteFarDistance;
  if (c != kRouteFarDistance && !VertexDistance(area, i, k, s, &d)) return kRouteNoDistance;
  const float total = c + d;
  return total == kRouteFarDistance ? kRouteNoDistance : total;
}
TARN_GUEST_FUNCTION(NativeRouteDistanceToVertex);

}  // namespace tarn::natives
