#include "game/areas/table_record_trace_around.h"

#include <cmath>

#include "game/areas/table_record.h"
#include "game/core/guest_ref.h"
#include "game/math/outline_intersect.h"

namespace tarn::areas {

using core::GuestRef;
using orvix::be;

namespace {

// One closed polygon of an outline: its first vertex and vertex count.
struct Polygon {
  uint32_t first = 0;
  uint32_t size = 0;
  uint32_t Next(uint32_t v) const { return v + 1 == first + size ? first : v + 1; }
  uint32_t Previous(uint32_t v) const { return v == first ? first + size - 1 : v - 1; }
};

bool PolygonOf(uint32_t outline, uint32_t v, Polygon* out) {
  be<uint32_t> first = 0;
  const uint32_t p = FindCumulativeIndex(outline, v, &first);
  if (p == kNoPolygon) return false;
  out->first = first;
  out->size = GuestRef<be<uint16_t>>(GuestRef<AreaOutline>(outline).polygon_sizes.data + 2 * p);
  return true;
}

float PlanarLength(float x, float y) { return std::sqrt(x * x + y * y); }

// The trace's state: the output, the two outlines and the point the path has reached.
class Trace {
 public:
  Trace(uint32_t obstacle, uint32_t traced, math::Vec3* out, uint32_t capacity)
      : obstacle_(obstacle), traced_(traced), out_(out), capacity_(capacity) {
    TableRecordGetInfo(obstacle, &obstacle_info_, ChangeTable::kWith);
    TableRecordGetInfo(traced, &traced_info_, ChangeTable::kWith);
  }

  uint32_t Run(uint32_t start) {
    Polygon b;
    if (!PolygonOf(traced_, start, &b)) return 0;
    p_ = TracedVertex(start);
    out_[0] = p_;
    count_ = 1;
    uint32_t i = start, last = start;
    for (;;) {
      // Along the traced polygon until it meets the obstacle.
      i = b.Next(i);
      math::Vec3 q = TracedVertex(i), x{};
      be<uint32_t> a = 0;
      bool crossing = math::OutlineSegmentIntersect(&obstacle_info_, &p_, &q, &x, &a, nullptr) != 0;
      while (!crossing) {
        if (i == start) return count_;
        if (!Append(q)) return 0;
        p_ = q;
        last = i;
        i = b.Next(i);
        q = TracedVertex(i);
        crossing = math::OutlineSegmentIntersect(&obstacle_info_, &p_, &q, &x, &a, nullptr) != 0;
      }
      // Around the obstacle, then back onto the traced polygon.
      for (;;) {
        be<uint32_t> rejoin_edge_start = 0, rejoin_edge_end = 0;
        math::Vec3 y{}, tested_end{};
        if (!Detour(x, a, last, &y, &tested_end, &rejoin_edge_start, &rejoin_edge_end)) return 0;
        if (!Rejoin(y, tested_end, rejoin_edge_end, &q)) return 0;
        i = rejoin_edge_end;
        last = rejoin_edge_start;
        if (!PolygonOf(traced_, i, &b)) return 0;
        crossing = math::OutlineSegmentIntersect(&obstacle_info_, &p_, &q, &x, &a, nullptr) != 0;
        if (!crossing) break;
      }
      if (i == start) return count_;
      if (!Append(q)) return 0;
      p_ = q;
      last = i;
    }
  }

 private:
  math::Vec3 TracedVertex(uint32_t v) const { return Element(GuestRef<AreaOutline>(traced_).vertices.data, v); }
  math::Vec3 ObstacleVertex(uint32_t v) const { return Element(GuestRef<AreaOutline>(obstacle_).vertices.data, v); }
  math::Vec3 ObstacleRay(uint32_t v) const { return Element(GuestRef<AreaOutline>(obstacle_).vertex_rays.data, v); }
  static math::Vec3 Element(uint32_t array, uint32_t v) { return GuestRef<math::Vec3>(array + 12 * v); }

  bool Append(const math::Vec3& v) {
    if (count_ >= capacity_) return false;
    out_[count_++] = v;
    return true;
  }

  // Leaves the traced polygon the clearance before the crossing x on the obstacle's edge that
  // starts at a, then follows the obstacle backwards from a, each vertex pushed along its ray,
  // until a segment meets the traced polygon again at *y. last is the traced vertex whose edge
  // holds x; that edge is left out of the first test. False when the trace fails.
  bool Detour(const math::Vec3& x, uint32_t a, uint32_t last, math::Vec3* y, math::Vec3* tested_end,
              be<uint32_t>* edge_start, be<uint32_t>* edge_end) {
    const float dx = float(x.x) - float(p_.x), dy = float(x.y) - float(p_.y);
    const float len = PlanarLength(dx, dy);
    if (len < kTraceClearance) return false;
    const float s = kTraceClearance / len;
    if (!Append({float(x.x) - dx * s, float(x.y) - dy * s, x.z})) return false;
    p_ = x;
    Polygon polygon;
    if (!PolygonOf(obstacle_, a, &polygon)) return false;
    uint32_t current = a;
    *tested_end = ObstacleVertex(current);
    if (math::OutlineSegmentIntersectSkipEdge(&traced_info_, &p_, tested_end, last, y, edge_start, edge_end) != 0) {
      return true;
    }
    for (;;) {
      const math::Vec3 v = ObstacleVertex(current), w = ObstacleRay(current);
      const float wx = w.x, wy = w.y, wl = PlanarLength(wx, wy);
      const float f = wl < kTraceShortRayLength ? kTraceShortRayScale : kTraceClearance / wl;
      if (!Append({float(v.x) + wx * f, float(v.y) + wy * f, v.z})) return false;
      p_ = v;
      const uint32_t next = polygon.Previous(current);
      *tested_end = ObstacleVertex(next);
      if (math::OutlineSegmentIntersect(&traced_info_, &p_, tested_end, y, edge_start, edge_end) != 0) return true;
      current = next;
    }
  }

  // Back onto the traced polygon the clearance after the crossing y, heading for its vertex b:
  // *q becomes that vertex. False when y lies too close to either end of the tested segment or to
  // b, or the output is full.
  bool Rejoin(const math::Vec3& y, const math::Vec3& tested_end, uint32_t b, math::Vec3* q) {
    const auto distance_sq = [](const math::Vec3& u, const math::Vec3& v) {
      const float dx = float(u.x) - float(v.x), dy = float(u.y) - float(v.y);
      return dx * dx + dy * dy;
    };
    if (distance_sq(p_, y) < kTraceMinSeparationSq || distance_sq(tested_end, y) < kTraceMinSeparationSq) {
      return false;
    }
    *q = TracedVertex(b);
    const float dx = float(q->x) - float(y.x), dy = float(q->y) - float(y.y);
    const float len = PlanarLength(dx, dy);
    if (len < kTraceClearance) return false;
    const float s = kTraceClearance / len;
    const math::Vec3 after{float(y.x) + dx * s, float(y.y) + dy * s, y.z};
    if (!Append(after)) return false;
    p_ = after;
    return true;
  }

  const uint32_t obstacle_, traced_;
  math::Vec3* const out_;
  const uint32_t capacity_;
  math::OutlineInfo obstacle_info_{}, traced_info_{};
  math::Vec3 p_{};
  uint32_t count_ = 0;
};

}  // namespace

uint32_t TableRecordTraceAround(uint32_t obstacle, uint32_t traced, math::Vec3* out, uint32_t start,
                                uint32_t capacity) {
  if (capacity == 0) return 0;
  return Trace(obstacle, traced, out, capacity).Run(start);
}

}  // namespace tarn::areas
