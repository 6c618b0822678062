/*
 * Computes a render object's boxes, its distance and size measure from a viewpoint, and its detail
 * level. ObjectVectorKernel unites the part boxes untransformed, while ObjectWorldBounds moves or
 * transforms them and leaves out parts with no weight. ObjectDistanceUpdate and ObjectSelectLevel
 * read the box that the object's bounds field points to, not one computed here, so their results
 * are only as current as that box. The transform field points to a bare position or a whole
 * matrix, depending on kPositionOnly, and must be read through that flag.
 */
#include "game/render/object_bounds.h"

#include <algorithm>
#include <cmath>

#include "game/core/guest_ref.h"
#include "game/math/float_util.h"
#include "game/math/shapes.h"
#include "game/math/types.h"
#include "game/render/mesh_set.h"
#include "game/render/pose_record.h"
#include "game/render/render_object.h"
#include "game/scene/mesh_set.h"

namespace tarn::render {

// Any value but 0 turns the floor on; an object with kNoLevelFloor set is still exempt.
bridge::PlacedGuestGlobal<uint8_t> g_level_floor_switch{"render.level_floor_switch"};
bridge::PlacedGuestGlobal<uint8_t> g_level_floor{"render.level_floor"};

namespace {

constexpr uint32_t kLanes = 4;
constexpr float kZero = 0.0f;

// Host-order working values; they are converted to big-endian only when stored in a WorldBox.
struct Lanes {
  float v[kLanes];
};

// dy², then dx² and dz² added with one rounding each.
float SquaredLength(float dx, float dy, float dz) {
  // The order fixes how the sum is rounded, so regrouping it can change the last bit. For 1, 2, 2
  // it runs 4, then 5, then 9.
  return math::FusedMultiplyAdd(dz, dz, math::FusedMultiplyAdd(dx, dx, dy * dy));
}

Lanes ObjectPosition(const RenderObject& o) {
  // The flag tells what transform points to, so reading a matrix from a position-only object would
  // run past its three floats. The pointer is not tested: callers need an object that has a
  // transform.
  if (o.flags & RenderObjectFlags::kPositionOnly) {
    const math::Vec3& p = core::GuestRef<math::Vec3>(o.transform);
    return {{p.x, p.y, p.z, kZero}};
  }
  const math::Matrix44& m = core::GuestRef<math::Matrix44>(o.transform);
  return {{m.m[3][0], m.m[3][1], m.m[3][2], m.m[3][3]}};
}

// The world box of one part's resource box: moved by the position, or the exact box of the box
// transformed by the matrix.
void PartWorldBox(const RenderObject& o, const scene::MeshResource& r, Lanes& lo, Lanes& hi) {
  const float low[3] = {r.low_x, r.low_y, r.low_z};
  const float high[3] = {r.high_x, r.high_y, r.high_z};
  if (o.flags & RenderObjectFlags::kPositionOnly) {
    const Lanes p = ObjectPosition(o);
    for (uint32_t k = 0; k < kLanes; ++k) {
      lo.v[k] = (k < 3 ? low[k] : kZero) + p.v[k];
      hi.v[k] = (k < 3 ? high[k] : kZero) + p.v[k];
    }
    return;
  }
  const math::Matrix44& m = core::GuestRef<math::Matrix44>(o.transform);
  for (uint32_t k = 0; k < kLanes; ++k) {
    float min_sum = m.m[3][k], max_sum = m.m[3][k];
    for (uint32_t j = 0; j < 3; ++j) {
      // A negative matrix element swaps the ends, so both products are formed. With low -1, high 2
      // and element -3 they are 3 and -6: the minimum takes -6 and the maximum 3.
      const float a = low[j] * float(m.m[j][k]), b = high[j] * float(m.m[j][k]);
      min_sum += std::min(a, b);
      max_sum += std::max(a, b);
    }
    lo.v[k] = min_sum;
    hi.v[k] = max_sum;
  }
}

// Whether part i counts in the world box: part 0 always, another while its weight product is not 0.
bool PartCounts(const RenderObject& o, uint32_t i) {
  if (i == 0 || o.pose == 0) return true;
  const PoseRecord& p = core::GuestRef<PoseRecord>(o.pose);
  // A part without a weight entry counts. The slot test also keeps the index inside the weight
  // table.
  if (p.part_weights == 0 || i >= p.part_slots) return true;
  return core::GuestRef<WeightEntry>(p.part_weights + i * uint32_t(sizeof(WeightEntry))).weight_product != 0;
}

// The running minimum takes the part's value unless it is already below it; the running maximum
// only when it is below the part's.
void TakeLow(orvix::be<float>& run, float part) {
  // The negated test also lets a NaN part in, but the next part then replaces it, since no
  // comparison with NaN holds. TakeHigh ignores a NaN part.
  if (!(float(run) < part)) run = part;
}
void TakeHigh(orvix::be<float>& run, float part) {
  if (float(run) < part) run = part;
}

}  // namespace

void ObjectVectorKernel(uint32_t object, uint32_t box) {
  math::Aabb& b = core::GuestRef<math::Aabb>(box);
  // The box is emptied before the mesh set is looked at, so an object without one still leaves a
  // defined result.
  b.min.x = kEmptyBoxBound;
  b.min.y = kEmptyBoxBound;
  b.min.z = kEmptyBoxBound;
  b.max.x = -kEmptyBoxBound;
  b.max.y = -kEmptyBoxBound;
  b.max.z = -kEmptyBoxBound;
  const uint32_t set = core::GuestRef<RenderObject>(object).mesh_set;
  if (set == 0) return;
  const scene::MeshSet& s = core::GuestRef<scene::MeshSet>(set);
  // The base parts are the first records; no more than part_count records follow the header.
  const uint32_t count = std::min<uint32_t>(s.count, s.part_count);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t resource = core::GuestRef<scene::MeshPart>(scene::MeshPartAddress(set, i)).resource;
    if (resource == 0) continue;
    const scene::MeshResource& r = core::GuestRef<scene::MeshResource>(resource);
    // The extents are taken as stored in the resource; neither the object's transform nor its pose
    // weights play a part.
    TakeLow(b.min.x, r.low_x);
    TakeLow(b.min.y, r.low_y);
    TakeLow(b.min.z, r.low_z);
    TakeHigh(b.max.x, r.high_x);
    TakeHigh(b.max.y, r.high_y);
    TakeHigh(b.max.z, r.high_z);
  }
}

void ObjectWorldBounds(uint32_t object, uint32_t out) {
  const RenderObject& o = core::GuestRef<RenderObject>(object);
  WorldBox& box = core::GuestRef<WorldBox>(out);
  const uint32_t set = o.mesh_set;
  const MeshSet* s = set != 0 ? &core::GuestRef<MeshSet>(set) : nullptr;
  const uint32_t n = s != nullptr ? std::min<uint32_t>(s->count, s->part_count) : 0;
  bool any = false;
  Lanes lo{}, hi{};
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t resource = core::GuestRef<MeshPart>(MeshPartAddress(set, i)).resource;
    if (resource == 0 || !PartCounts(o, i)) continue;
    Lanes part_lo, part_hi;
    PartWorldBox(o, core::GuestRef<scene::MeshResource>(resource), part_lo, part_hi);
    for (uint32_t k = 0; k < kLanes; ++k) {
      // The first part is copied, not compared. lo and hi start at 0, and comparing with them
      // would pull the world origin into every box.
      lo.v[k] = any ? std::min(lo.v[k], part_lo.v[k]) : part_lo.v[k];
      hi.v[k] = any ? std::max(hi.v[k], part_hi.v[k]) : part_hi.v[k];
    }
    any = true;
  }
  // Also reached when parts exist but none has a resource and counts. A position of 10 on an axis
  // gives 9.5 to 10.5.
  if (!any) {
    const Lanes p = ObjectPosition(o);
    for (uint32_t k = 0; k < kLanes; ++k) {
      lo.v[k] = p.v[k] - kPointBoxHalf;
      hi.v[k] = p.v[k] + kPointBoxHalf;
    }
  }
  for (uint32_t k = 0; k < kLanes; ++k) {
    box.min[k] = lo.v[k];
    box.max[k] = hi.v[k];
  }
}

void ObjectDistanceUpdate(uint32_t object, uint32_t viewpoint) {
  RenderObject& o = core::GuestRef<RenderObject>(object);
  if (o.bounds == 0) return;
  const math::Aabb& b = core::GuestRef<math::Aabb>(o.bounds);
  const math::Vec3& v = core::GuestRef<math::Vec3>(viewpoint);
  const float p[3] = {v.x, v.y, v.z};
  const float lo[3] = {b.min.x, b.min.y, b.min.z};
  const float hi[3] = {b.max.x, b.max.y, b.max.z};
  float d[3];
  bool inside = true;
  for (uint32_t k = 0; k < 3; ++k) {
    // Clamping finds the nearest point of the box. For a box of 0 to 5 and a viewpoint at 7, c is
    // 5 and d is -2; the sign vanishes in the square.
    const float c = p[k] < lo[k] ? lo[k] : (p[k] > hi[k] ? hi[k] : p[k]);
    inside = inside && c == p[k];
    d[k] = c - p[k];
  }
  const float d2 = inside ? kZero : SquaredLength(d[0], d[1], d[2]);
  o.view_distance_squared = d2;
  // Written as a negation so that a NaN distance ends here too. It also keeps the division below
  // away from 0 when the viewpoint is in or on the box.
  if (!(d2 > kDegeneracyThreshold)) {
    o.size_measure = kNearestSizeMeasure;
    return;
  }
  const float g2 = SquaredLength(hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]);
  // Box diagonal over distance, with a single root for both. A diagonal of 5 at distance 10 gives
  // 100 * sqrt(25 / 100) = 50.
  const float size = kSizeScale * std::sqrt(g2 / d2);
  const uint32_t measure = uint32_t(math::TruncateToInt32Saturated(math::RoundToNearestEven(double(size))));
  // The measure is one byte, so 300 becomes kNearestSizeMeasure and does not wrap to 44.
  // Saturation beforehand keeps huge ratios on this path.
  o.size_measure = measure < 256 ? uint8_t(measure) : kNearestSizeMeasure;
}

void ObjectSelectLevel(uint32_t object, uint32_t viewpoint) {
  RenderObject& o = core::GuestRef<RenderObject>(object);
  const uint32_t set = o.mesh_set;
  const uint16_t levels = set != 0 ? MeshSetLevelCount(set) : 1;
  // With a single level, or no mesh set, there is nothing to choose, and level_index keeps its
  // value.
  if (levels < 2) return;
  if (!(o.flags & RenderObjectFlags::kLevelByDistance)) {
    o.level_index = 0;
    return;
  }
  const math::Vec3& v = core::GuestRef<math::Vec3>(viewpoint);
  float c[3];
  if (o.bounds != 0) {
    const math::Aabb& b = core::GuestRef<math::Aabb>(o.bounds);
    // Levels go by the distance to the box's centre, unlike ObjectDistanceUpdate, which measures
    // to the nearest point.
    c[0] = (float(b.min.x) + float(b.max.x)) * kBoxCentreFactor;
    c[1] = (float(b.min.y) + float(b.max.y)) * kBoxCentreFactor;
    c[2] = (float(b.min.z) + float(b.max.z)) * kBoxCentreFactor;
  } else {
    const Lanes p = ObjectPosition(o);
    c[0] = p.v[0];
    c[1] = p.v[1];
    c[2] = p.v[2];
  }
  const float d = std::sqrt(SquaredLength(c[0] - float(v.x), c[1] - float(v.y), c[2] - float(v.z)));
  uint8_t level = MeshSetPickLevel(set, d, object + uint32_t(offsetof(RenderObject, level_blend)));
  if (*g_level_floor_switch != 0 && !(o.flags & RenderObjectFlags::kNoLevelFloor)) {
    // The floor is limited to the last level: a floor of 5 with 3 levels acts as 2. It is applied
    // after the pick and changes only the index, not level_blend.
    const uint8_t floor = *g_level_floor < levels ? *g_level_floor : uint8_t(levels - 1);
    level = std::max(level, floor);
  }
  o.level_index = level;
}

}  // namespace tarn::render
