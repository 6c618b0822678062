/*
 * Answers both avoidance queries along one path: refresh the map, grow a box around the moving
 * circle, collect candidate circle addresses through the tree, then test each candidate exactly.
 * The push writes a new centre back into the caller's circle, while the detour gathers hits, sorts
 * them along the segment and emits points for each. The vector headers of the temporary lists sit
 * in a guest stack frame, but their elements are on the heap and must be freed before returning.
 * Candidate addresses point into the map's circle storage, so no circle may be added while a query
 * runs.
 */
#include "game/core/obstacle_queries.h"

#include <algorithm>
#include <cmath>

#include "bridge/guest_stack_frame.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/obstacle_map.h"
#include "game/core/vectors.h"
#include "game/math/trig.h"
#include "orvix/console/crt_math.h"

namespace tarn::core {
namespace {

constexpr float kZero = 0.0f;
constexpr float kUnit = 1.0f;
constexpr float kNegativeUnit = -1.0f;
// Below this squared distance two centres count as one.
constexpr float kCoincidence = 1.0e-6f;
// Pushed circles end this far clear of the obstacle.
constexpr float kClearanceMargin = 1.0e-3f;
constexpr float kSegmentParameterLow = 0.0f;
constexpr uint32_t kReservedResults = 10;

struct Circle {
  float x, y, r;
};

Circle CircleAt(uint32_t address) {
  const ObstacleCircle& c = GuestRef<ObstacleCircle>(address);
  return {c.x, c.y, c.radius};
}

void FreeLocked(uint32_t block) {
  if (block == 0) return;
  HeapLockScope lock;
  HeapFree(block);
}

// The candidate circles for the box into the U32Vector at list (reserved, count 0).
void FindCandidates(uint32_t map, uint32_t list, const ObstacleBox& box, uint32_t rect) {
  VectorGrow32(list, kReservedResults);
  GuestRef<U32Vector>(list).count = 0;
  ObstacleRect& r = GuestRef<ObstacleRect>(rect);
  r = ObstacleRect{box.x0, box.y0, box.x1, box.y1};
  const ObstacleMap& m = GuestRef<ObstacleMap>(map);
  // An empty tree ends the search here, before bounds is used, which may not have been written
  // yet.
  if (m.nodes.count == 0) return;
  ObstacleTreeQuery(map, list, rect, m.nodes.data, map + offsetof(ObstacleMap, bounds));
}

uint32_t CandidateAt(uint32_t list, int32_t i) {
  return GuestRef<orvix::be<uint32_t>>(GuestRef<U32Vector>(list).data + uint32_t(i) * 4);
}

// The map of ObstacleMapInstance, refreshed; 0 (logged) when there is none.
uint32_t RefreshedMap(const char* query) {
  const uint32_t map = *g_obstacle_map_instance;
  if (map == 0) {
    ORVIX_LOG_WARN(CoreLog(), "{}: there is no obstacle map", query);
    return 0;
  }
  ObstacleMapRefresh(map);
  return map;
}

// When the vector cannot grow, the point is dropped and the caller is not told.
void AppendPoint(uint32_t out, float x, float y) {
  if (const uint32_t p = Vector8Emplace(out); p != 0) GuestRef<DetourPoint>(p) = DetourPoint{x, y};
}

}  // namespace

void ObstacleMapPushOut(uint32_t circle) {
  const uint32_t map = RefreshedMap("ObstacleMapPushOut");
  if (map == 0) return;
  const Circle p = CircleAt(circle);
  bridge::GuestStackFrame frame;
  const uint32_t list = frame.Local<U32Vector>().address();
  const uint32_t rect = frame.Local<ObstacleRect>().address();
  ObstacleBox box = ObstacleBoxStart();
  ObstacleBoxAdd(box, p.x, p.y, p.r);
  FindCandidates(map, list, box, rect);
  for (int32_t i = 0; i < GuestRef<U32Vector>(list).count; ++i) {
    const Circle c = CircleAt(CandidateAt(list, i));
    const float ex = c.x - p.x, ey = c.y - p.y;
    const float s = p.r + c.r;
    const float d2 = ex * ex + ey * ey;
    // Written so that a NaN (an obstacle a script gave one) fails them: it overlaps nothing.
    if (!(d2 < s * s)) continue;
    // For p at (0, 0) and c at (1.5, 0), both of radius 1, s is 2 and pen 0.5. The factor below is
    // then 0.501 / 1.5, which moves x to -0.501, at distance 2.001 from c.
    const float pen = s - std::sqrt(d2);
    if (!(pen > kZero)) continue;
    const float gx = p.x - c.x, gy = p.y - c.y;
    const float g2 = gx * gx + gy * gy;
    float x = p.x, y = p.y;
    // Nearly equal centres give no usable direction, and dividing by their distance would blow up,
    // so the circle goes towards positive y.
    if (g2 < kCoincidence) {
      y = (y + pen) + kCoincidence;
    } else {
      const float k = (pen + kClearanceMargin) / std::sqrt(g2);
      x = x + gx * k;
      y = y + gy * k;
    }
    ObstacleCircle& moved = GuestRef<ObstacleCircle>(circle);
    moved.x = x;
    moved.y = y;
    // One overlap is resolved per call; the new position is not tested against the remaining
    // candidates.
    break;
  }
  FreeLocked(GuestRef<U32Vector>(list).data);
}

void ObstacleMapDetour(uint32_t segment, uint32_t out, uint32_t with_ends) {
  // Reset before the early returns, so that a caller who gets no detour finds an empty vector, not
  // old points.
  GuestRef<U32Vector>(out).count = 0;
  const DetourSegment s = GuestRef<DetourSegment>(segment);
  const float ax = s.ax, ay = s.ay, r = s.radius, bx = s.bx, by = s.by, dx = s.dx, dy = s.dy;
  const float nx = s.nx, ny = s.ny, offset = s.offset;
  const float length2 = dx * dx + dy * dy;
  // 0/0 would make every parameter and point NaN.
  if (!(length2 > kZero) || !std::isfinite(length2)) return;
  const uint32_t map = RefreshedMap("ObstacleMapDetour");
  if (map == 0) return;
  bridge::GuestStackFrame frame;
  const uint32_t list = frame.Local<U32Vector>().address();
  const uint32_t rect = frame.Local<ObstacleRect>().address();
  const uint32_t hits = frame.Local<U32Vector>().address();
  ObstacleBox box = ObstacleBoxStart();
  ObstacleBoxAdd(box, ax, ay, r);
  // The box around both end circles also covers everything the circle sweeps between them.
  ObstacleBoxAdd(box, bx, by, r);
  FindCandidates(map, list, box, rect);
  Vector8Reserve(hits, kReservedResults);
  for (int32_t i = 0; i < GuestRef<U32Vector>(list).count; ++i) {
    const uint32_t address = CandidateAt(list, i);
    const Circle c = CircleAt(address);
    // Adding the radii lets the moving circle be treated as a point. The signed test that follows
    // drops obstacles far off on the normal's side; those far off on the other side fall to the
    // distance test.
    const float reach = r + c.r;
    // Each test written so that a NaN fails it: such an obstacle is in nobody's way.
    if (!(nx * c.x + ny * c.y + offset < reach)) continue;
    // For A (0, 0), D (10, 0) and a centre at (4, 1), t is 0.4 and the nearest point (4, 0). tc is
    // limited to the segment for the distance test, but the hit keeps the unlimited t.
    const float t = ((c.x - ax) * dx + (c.y - ay) * dy) / length2;
    float tc = t > kZero ? t : kSegmentParameterLow;
    if (tc > kUnit) tc = kUnit;
    const float px = ax + tc * dx, py = ay + tc * dy;
    if (!((c.x - px) * (c.x - px) + (c.y - py) * (c.y - py) < reach * reach)) continue;
    // An obstacle centred behind A is skipped even if it touches the start circle. One centred
    // beyond B is kept, with t above 1.
    if (!(t >= kZero)) continue;
    if (const uint32_t hit = Vector8Emplace(hits); hit != 0) GuestRef<DetourHit>(hit) = DetourHit{t, address};
  }
  const int32_t hit_count = GuestRef<U32Vector>(hits).count;
  if (hit_count != 0) {
    if (with_ends) AppendPoint(out, ax, ay);
    // Sorted before emission, so that the points run from A towards B.
    FloatKeyPairSort(hits);
    for (int32_t i = 0; i < hit_count; ++i) {
      const DetourHit hit = GuestRef<DetourHit>(GuestRef<U32Vector>(hits).data + uint32_t(i) * sizeof(DetourHit));
      ObstacleDetourEmit(hit.circle, hit.t, segment, out);
    }
    if (with_ends) AppendPoint(out, bx, by);
  }
  FreeLocked(GuestRef<U32Vector>(hits).data);
  FreeLocked(GuestRef<U32Vector>(list).data);
}

void ObstacleDetourEmit(uint32_t circle, float t, uint32_t segment, uint32_t out) {
  const DetourSegment s = GuestRef<DetourSegment>(segment);
  const Circle c = CircleAt(circle);
  const float ax = s.ax, ay = s.ay, dx = s.dx, dy = s.dy;
  const float len = std::sqrt(dx * dx + dy * dy);
  const float reach = s.radius + c.r;
  // A point has no direction, and a circle of no radius no chord: both would give NaN points.
  if (!(len > kZero) || !(reach > kZero)) return;
  const float ux = dx * (kUnit / len), uy = dy * (kUnit / len);
  const float qx = ax + t * dx, qy = ay + t * dy;
  const float h = std::sqrt((qx - c.x) * (qx - c.x) + (qy - c.y) * (qy - c.y));
  // h is the centre's distance from the line and reach the hypotenuse, so w is half the chord: h 3
  // and reach 5 give a 0.6 and w 4. The limits keep a within the arc cosine's domain.
  float a = h / reach;
  if (a <= kNegativeUnit) a = kNegativeUnit;
  if (a > kUnit) a = kUnit;
  const float theta = math::VecArcCos({a, a, a, a})[0];
  const float w = reach * float(orvix::console::GuestSin(theta));
  const float side = float(s.nx) * c.x + float(s.ny) * c.y + float(s.offset);
  // Makes v point from the centre towards the line, so the detour passes on the side where it
  // strays least. A centre exactly on the line takes the right side.
  const float sigma = side < kZero ? kUnit : kNegativeUnit;
  const float vx = sigma * -uy, vy = sigma * ux;
  // These limits keep the points from lying before A or past B along the segment. With t above 1,
  // fwd turns negative and brings the exit back level with B.
  const float back = std::min(w, len * t);
  const float fwd = std::min(w, len * (kUnit - t));
  // The points leave the line, step out to the reach, run past and return. From (0, 0) to (20, 0)
  // with the centre at (10, -3) and reach 5, they are (6, 0), (6, 2), (14, 2) and (14, 0).
  AppendPoint(out, (c.x + h * vx) - back * ux, (c.y + h * vy) - back * uy);
  AppendPoint(out, (c.x + reach * vx) - back * ux, (c.y + reach * vy) - back * uy);
  AppendPoint(out, (c.x + reach * vx) + fwd * ux, (c.y + reach * vy) + fwd * uy);
  AppendPoint(out, (c.x + h * vx) + fwd * ux, (c.y + h * vy) + fwd * uy);
}

void FloatKeyPairSort(uint32_t vector) {
  const U32Vector& v = GuestRef<U32Vector>(vector);
  const int32_t count = v.count;
  if (count < 2) return;
  const auto pair = [&](int32_t i) -> orvix::be<uint64_t>& {
    return GuestRef<orvix::be<uint64_t>>(v.data + uint32_t(i) * 8);
  };
  const auto key = [&](int32_t i) -> float { return GuestRef<orvix::be<float>>(v.data + uint32_t(i) * 8); };
  bool swapped = true;
  while (swapped) {
    swapped = false;
    for (int32_t i = 1; i < count; ++i) {
      // The strict comparison keeps equal keys in order and lets the loop end, even with NaN keys.
      // Whole pairs are swapped so each value stays with its key.
      if (key(i) < key(i - 1)) {
        const uint64_t a = pair(i - 1), b = pair(i);
        pair(i - 1) = b;
        pair(i) = a;
        swapped = true;
      }
    }
  }
}

}  // namespace tarn::core
