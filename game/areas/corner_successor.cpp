/*
 * Both ways of making a turn here gather the geometry first, then have the turn built from the
 * merged neighbours, then clamp its exit against the owning area's own edges. The turn is not
 * written until the geometry is complete. Which own edge is tested and which way the exit is
 * pushed depend on the orientation the turn ended up with, so the build has to come before the
 * clamp. The clamp edits the finished turn in place and links it to its predecessor again when a
 * sample has moved.
 */
#include "game/areas/corner_successor.h"

#include <cmath>

#include "game/areas/corner_turn.h"
#include "game/areas/path_points.h"
#include "game/areas/record_geometry.h"
#include "game/areas/route_node.h"
#include "game/areas/route_search.h"
#include "game/areas/table_record.h"
#include "game/core/guest_ref.h"

namespace tarn::areas {

using core::GuestRef;

namespace {

constexpr float kPositiveSign = 1.0f;
constexpr float kNegativeSign = -1.0f;

float Cross(const math::Vec3f& a, const math::Vec3f& b) { return a.x * b.y - a.y * b.x; }

math::Vec3f Minus(const math::Vec3f& a, const math::Vec3f& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

const math::Vec3* Element(const AreaVector& array, uint32_t i) {
  if (array.data == 0 || i >= array.count) return nullptr;
  return &GuestRef<math::Vec3>(array.data + i * uint32_t(sizeof(math::Vec3)));
}

// The vectors from the merged corner i0 to its merged neighbours i1, i2 and to the ring neighbours
// of the own vertex in the area's outline source.
struct CornerFrame {
  const math::Vec3* ray = nullptr;
  const math::Vec3* n1 = nullptr;
  const math::Vec3* n2 = nullptr;
  // cv is the merged corner's position and the other four are differences from it: e1 and e2 to
  // the merged neighbours, cp and cn to the own previous and next vertices. The own edges thus
  // also start at the merged corner.
  math::Vec3f cv{}, e1{}, e2{}, cp{}, cn{};
};

// i0, i1 and i2 index the merged outline, while vertex indexes the area's own outline source.
// False when one of the six elements is missing; the vectors then keep their zeros.
bool FrameOf(uint32_t area, uint32_t vertex, uint32_t i0, uint32_t i1, uint32_t i2, uint32_t merged,
             CornerFrame* f) {
  const AreaOutline& m = GuestRef<AreaOutline>(merged);
  const math::Vec3* corner = Element(m.vertices, i0);
  f->ray = Element(m.vertex_rays, i0);
  f->n1 = Element(m.vertices, i1);
  f->n2 = Element(m.vertices, i2);
  const uint32_t source = ForwardOrSelf(area);
  orvix::be<uint32_t> prev = 0, next = 0;
  TableRecordAdjacentVertices(source, vertex, &prev, &next);
  const AreaVector& own = GuestRef<AreaOutline>(source).vertices;
  const math::Vec3* p = Element(own, prev);
  const math::Vec3* n = Element(own, next);
  if (corner == nullptr || f->ray == nullptr || f->n1 == nullptr || f->n2 == nullptr || p == nullptr || n == nullptr) {
    return false;
  }
  f->cv = math::Load(*corner);
  f->e1 = Minus(math::Load(*f->n1), f->cv);
  f->e2 = Minus(math::Load(*f->n2), f->cv);
  f->cp = Minus(math::Load(*p), f->cv);
  f->cn = Minus(math::Load(*n), f->cv);
  return true;
}

// The clamps of a turn left as built (its exit on the i2 side) and of one turned round.
void ClampAsBuilt(uint32_t turn, const CornerFrame& f, uint32_t context, uint32_t predecessor) {
  // The product is positive when e1 lies counter-clockwise of cp: cp (-1, 0) and e1 (-1, -1) give
  // 1.
  if (kPositiveSign * Cross(f.cp, f.e1) > kRouteNullThreshold) {
    CornerTurnClampExit(turn, f.cv, f.e2, f.cp, kPositiveSign, context, predecessor);
  }
}

void ClampTurnedRound(uint32_t turn, const CornerFrame& f, uint32_t context, uint32_t predecessor) {
  // Turning round puts sample 3 on n1's side, so this mirrors the other clamp: cn against e2 with
  // the sign reversed, and the push along e1.
  if (kNegativeSign * Cross(f.cn, f.e2) > kRouteNullThreshold) {
    CornerTurnClampExit(turn, f.cv, f.e1, f.cn, kNegativeSign, context, predecessor);
  }
}

}  // namespace

void CornerTurnClampExit(uint32_t turn, const math::Vec3f& cv, const math::Vec3f& d, const math::Vec3f& e, float sign,
                         uint32_t context, uint32_t predecessor) {
  PathPoint& t = GuestRef<PathPoint>(turn);
  const math::Vec3f o2 = math::Load(t.offsets[2]);
  const math::Vec3f o3 = math::Load(t.offsets[3]);
  if (sign * Cross(e, o3) > kRouteNullThreshold) {
    const float r = GuestRef<RouteSearch>(context).goal_radius;
    const float dot = std::fma(e.y, o3.y, std::fma(e.z, o3.z, e.x * o3.x));
    // Offset 3 has the radius as its length, so e x c lies on the tangent there when its dot
    // product with offset 3 is r². With r 1, offset 3 (1, 0) and e (4, -3), dot is 4, c is 0.25
    // and the point is (1, -0.75). A c of 1 or more would lie past the end of the own edge, so the
    // sample stays.
    const float c = r * r / dot;
    if (kRouteNullThreshold < c && c < kPositiveSign) {
      // Dividing by the length of d makes the push the same distance however far away the
      // neighbour is.
      const float push = kCornerExitPush * kPositiveSign / std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
      t.samples.at[3] = {cv.x + e.x * c + d.x * push, cv.y + e.y * c + d.y * push, cv.z + e.z * c + d.z * push};
      // The sample must have moved before this call, which tests positions against it. Offset 3
      // keeps its old direction.
      PathCornerRefine(turn, predecessor);
      t.pinned = 1;
    }
    // Once e has turned across offset 3, the offset 2 test is not tried, even when c was out of
    // range and nothing changed.
    return;
  }
  if (sign * Cross(e, o2) > kRouteNullThreshold) t.pinned = 1;
}

uint32_t CornerSuccessorOriented(uint32_t turn, uint32_t area, uint32_t vertex,
                                 const math::CorridorCornerResult* record, uint32_t merged,
                                 const math::Vec3* reference, uint32_t context, uint32_t predecessor) {
  CornerFrame f;
  if (!FrameOf(area, vertex, record->vertex, record->prev, record->next, merged, &f)) return 0;
  uint8_t as_built = 0;
  if (CornerTurnBuildOriented(turn, area, vertex, f.ray, f.n1, f.n2, reference, context, predecessor, &as_built) ==
      0) {
    return 0;
  }
  if (as_built != 0) {
    ClampAsBuilt(turn, f, context, predecessor);
  } else {
    ClampTurnedRound(turn, f, context, predecessor);
  }
  return 1;
}

uint32_t CornerSuccessorBySide(uint32_t turn, uint32_t area, uint32_t vertex, const math::SilhouetteRecord* record,
                               uint32_t merged, uint32_t context, uint32_t predecessor) {
  CornerFrame f;
  if (!FrameOf(area, vertex, record->vertex, record->prev, record->next, merged, &f)) return 0;
  // Handing over the neighbours in swapped order builds the turn the other way round, so no
  // reversal is needed afterwards.
  if (record->chosen == record->next) {
    if (PathCornerBuild(turn, area, vertex, f.ray, f.n1, f.n2, context, predecessor) == 0) return 0;
    ClampAsBuilt(turn, f, context, predecessor);
  } else {
    if (PathCornerBuild(turn, area, vertex, f.ray, f.n2, f.n1, context, predecessor) == 0) return 0;
    ClampTurnedRound(turn, f, context, predecessor);
  }
  return 1;
}

}  // namespace tarn::areas
