/*
 * Computes planar measures on nodes, links and outlines that live in guest memory and are named by
 * 32-bit guest addresses. The edge functions resolve the two node addresses of a segment to
 * references and then work on x and y alone. The outline functions build on each other: the init
 * constructs the two box nodes, the bounds update fills them from the corners, and the segment
 * test reads them. A nudged corner does not refresh the box, so the bounds update has to run again
 * after a move.
 */
#include "game/sound/ambient/path_measures.h"

#include <cmath>

#include "game/core/guest_ref.h"
#include "game/sound/ambient/path_class_tables.h"
#include "game/sound/ambient/path_constants.h"
#include "game/sound/ambient/path_node.h"
#include "game/sound/ambient/path_region.h"
#include "orvix/log.h"

namespace tarn::sound {

namespace {

using core::GuestRef;

const PathNode& NodeAt(uint32_t address) { return GuestRef<PathNode>(address); }

// These are references into guest memory, not copies, so a write to either node shows through
// them.
struct Ends {
  const PathNode& first;
  const PathNode& second;
};

Ends EdgeEnds(uint32_t edge) {
  const PathSegment& s = GuestRef<PathSegment>(edge);
  return {NodeAt(s.a), NodeAt(s.b)};
}

float EdgeLength(const Ends& e) {
  const float dy = e.first.y - e.second.y;
  const float dx = e.first.x - e.second.x;
  return SoundRoot(dy * dy + dx * dx);
}

uint32_t CornerAddress(const PathPolygon& p, uint32_t i) { return p.first_corner + i * uint32_t(sizeof(PathNode)); }

}  // namespace

uint32_t SoundLinkInit(uint32_t link, uint32_t a, uint32_t b, float value, int32_t id, uint32_t last) {
  GuestRef<SoundLink>(link) = SoundLink{a, b, value, id, last};
  return link;
}

uint32_t SoundAnchorInit(uint32_t anchor) {
  GuestRef<PathPolygon>(anchor).first_corner = 0;
  PathNodeCtor(anchor + uint32_t(offsetof(PathPolygon, low)));
  PathNodeCtor(anchor + uint32_t(offsetof(PathPolygon, high)));
  return anchor;
}

float SoundPointDistance(uint32_t a, uint32_t b) {
  return SoundRoot(SoundPointDistanceSquared(a, b));
}

float SoundEdgeIntercept(uint32_t edge) {
  const Ends e = EdgeEnds(edge);
  // The steep slope stands in for a division by zero. For an edge from (1,1) to (3,5) the slope is
  // 2 and the result is -(3*2 - 5) = -1.
  const float k = e.first.x == e.second.x ? kSoundSteepSlope : (e.first.y - e.second.y) / (e.first.x - e.second.x);
  return -(e.second.x * k - e.second.y);
}

float SoundEdgeCosine(uint32_t a, uint32_t b) {
  const Ends eb = EdgeEnds(b);
  const float lb = EdgeLength(eb);
  if (lb == kPathZero) return kPathUnit;
  const float kb = kPathUnit / lb;
  const float ux = (eb.second.x - eb.first.x) * kb, uy = (eb.second.y - eb.first.y) * kb;
  const Ends ea = EdgeEnds(a);
  const float la = EdgeLength(ea);
  if (la == kPathZero) return kPathUnit;
  const float ka = kPathUnit / la;
  const float wx = (ea.second.x - ea.first.x) * ka, wy = (ea.second.y - ea.first.y) * ka;
  // The fused form rounds once, on top of the already rounded ux * wx; separate operations could
  // change the last bit. Directions (3,4) and (4,3) give about 0.96.
  return std::fma(uy, wy, ux * wx);
}

void SoundAnchorBoundsUpdate(uint32_t anchor) {
  const PathPolygon& p = GuestRef<PathPolygon>(anchor);
  const uint32_t n = p.corner_count;
  if (n == 0 || p.first_corner == 0) {
    ORVIX_LOG_ERROR(orvix::log::core(), "sound outline {:08X} has no corners; its box stays", anchor);
    return;
  }
  const uint32_t low = anchor + uint32_t(offsetof(PathPolygon, low));
  const uint32_t high = anchor + uint32_t(offsetof(PathPolygon, high));
  // Seeding both box nodes from the first corner makes the box right for a single corner and lets
  // the loop start at 1.
  PathCallAssign(low, p.first_corner);
  PathCallAssign(high, p.first_corner);
  PathNode& lo = GuestRef<PathNode>(low);
  PathNode& hi = GuestRef<PathNode>(high);
  for (uint32_t i = 1; i < n; ++i) {
    const PathNode& v = NodeAt(CornerAddress(p, i));
    if (lo.x > v.x) lo.x = v.x;
    if (v.y < lo.y) lo.y = v.y;
    if (v.x > hi.x) hi.x = v.x;
    if (v.y > hi.y) hi.y = v.y;
  }
}

uint32_t SoundAnchorBoxTouchesSegment(uint32_t anchor, uint32_t edge) {
  const PathPolygon& p = GuestRef<PathPolygon>(anchor);
  const Ends e = EdgeEnds(edge);
  const float ax = e.first.x, ay = e.first.y, bx = e.second.x, by = e.second.y;
  // The comparisons are strict, so a segment that only touches a side passes. With a box from
  // (0,0) to (10,10), the segment (8,14) to (14,8) also gives 1 although it misses the box.
  if (ax > p.high.x && bx > p.high.x) return 0;
  if (ax < p.low.x && bx < p.low.x) return 0;
  if (ay > p.high.y && by > p.high.y) return 0;
  if (ay < p.low.y && by < p.low.y) return 0;
  return 1;
}

void SoundVertexNudge(uint32_t anchor, uint32_t i, uint32_t j) {
  const PathPolygon& p = GuestRef<PathPolygon>(anchor);
  if (i >= p.corner_count || j >= p.corner_count) {
    ORVIX_LOG_ERROR(orvix::log::core(), "sound outline {:08X}: corners {} and {} of {}", anchor, i, j,
                    uint32_t(p.corner_count));
    return;
  }
  PathNode& vi = GuestRef<PathNode>(CornerAddress(p, i));
  const PathNode& vj = NodeAt(CornerAddress(p, j));
  // Both offsets are taken before vi is written, as the y step depends on the old x. With vi - vj
  // = (2,0), x grows by 0.01 and y shrinks by 0.01; a zero offset takes the plus step.
  const float dx = vi.x - vj.x, dy = vi.y - vj.y;
  vi.x = dy < kPathZero ? vi.x - kSoundNudgeStep : vi.x + kSoundNudgeStep;
  vi.y = dx * kSoundNudgeSign < kPathZero ? vi.y - kSoundNudgeStep : vi.y + kSoundNudgeStep;
}

}  // namespace tarn::sound
