/*
 * Turns a light's matrix and type into the matrices its shadow maps are drawn with.
 * LightCameraSetup writes one camera and projection, while ShadowCascadeSetup stores the shared
 * distances and split table, then hands each due cascade to CascadeCompute. For the orthographic
 * cameras, bounds are measured along the light's axes with its position left out, Y being depth
 * and X and Z spanning the map; AlongAxes then carries the eye back to world space.
 * ShadowCamerasStaticInit has to run before a type-3 light's camera is built, since that path
 * reads g_no_range_depth_extent.
 */
#include "game/render/lights/shadow_cameras.h"

#include <array>

#include "game/core/core_log.h"
#include "game/core/game_clock.h"
#include "game/core/guest_ref.h"
#include "game/math/float_util.h"
#include "game/math/matrix_product.h"
#include "game/math/projection.h"
#include "game/math/rotation.h"
#include "game/math/shapes.h"
#include "game/math/aabb.h"
#include "game/math/types.h"
#include "game/math/ufloat16.h"
#include "game/render/loaded_record.h"
#include "game/render/scene_record.h"
#include "game/render/view_record.h"
#include "bridge/guest_function.h"
#include "orvix/log.h"

namespace tarn::render {

using core::GuestRef;
using orvix::be;

bridge::PlacedGuestGlobal<be<float>[kCascadeUpdateCount]> g_shadow_split_table{"render.shadow_split_table"};
bridge::PlacedGuestGlobal<orvix::be<float>> g_shadow_half_distance_sq{"render.shadow_half_distance_sq"};
bridge::PlacedGuestGlobal<orvix::be<float>> g_no_range_depth_extent{"render.no_range_depth_extent"};

void ShadowCamerasStaticInit() { *g_no_range_depth_extent = kNoRangeDepthExtentInitial; }
TARN_GUEST_FUNCTION(ShadowCamerasStaticInit);

namespace {

using math::Mat4f;
using math::Vec3f;

// The light's axes in rows 0 to 2 and the given position in row 3.
Mat4f CameraFromAxes(const Mat4f& light, const Vec3f& eye) {
  Mat4f c = math::kIdentity;
  for (int i = 0; i < 3; ++i) c[i] = {light[i][0], light[i][1], light[i][2], kLightZeroValue};
  c[3] = {eye.x, eye.y, eye.z, kLightUnitValue};
  return c;
}

// x·row 0 + y·row 1 + z·row 2 of m.
Vec3f AlongAxes(const Mat4f& m, float x, float y, float z) {
  // Row 3 takes no part, so this turns a point without moving it; CornersBounds adds the position
  // itself.
  return {x * m[0][0] + y * m[1][0] + z * m[2][0], x * m[0][1] + y * m[1][1] + z * m[2][1],
          x * m[0][2] + y * m[1][2] + z * m[2][2]};
}

uint32_t NoRangeCamera(const math::Matrix44& light, math::Matrix44& camera, math::Matrix44* projection,
                       uint32_t box) {
  math::Matrix44 rotation;
  math::Matrix44BuildRotation(&rotation, &light);
  math::Aabb b;
  math::AabbTransform(&b, &GuestRef<math::Aabb>(box), &rotation);
  const Vec3f lo = math::Load(b.min), hi = math::Load(b.max);
  const float cx = (lo.x + hi.x) * kShadowHalf;
  // The eye stands half the box's depth before its near side. For y from 10 to 30 it is at 0, and
  // the initial extent of 1.5 makes far 30, so the far plane meets the box's far side.
  const float ey = lo.y - (hi.y - lo.y) * kNoRangeDepthMargin;
  const float cz = (lo.z + hi.z) * kShadowHalf;
  const Mat4f l = math::Load(light);
  math::Store(camera, CameraFromAxes(l, AlongAxes(l, cx, ey, cz)));
  const float far = (hi.y - lo.y) * float(*g_no_range_depth_extent);
  math::BuildOrthographicMatrix(projection, hi.x - lo.x, hi.z - lo.z, kLightZeroValue, far);
  math::Matrix44 depth;
  Mat4f scale = math::kIdentity;  // the unit value on the diagonal
  scale[2][2] = kLightUnitValue / far;
  math::Store(depth, scale);
  math::Matrix44Multiply(projection, projection, &depth);
  return 1;
}

}  // namespace

uint32_t LightCameraSetup(uint32_t light, uint32_t camera_out, uint32_t projection_out, uint32_t box, float) {
  const LoadedRecord& r = GuestRef<LoadedRecord>(light);
  // This check leaves type 3 as the one value that reaches the default case below.
  if (r.type == 0 || r.type > LightType::kRenderSet) return 0;
  if (r.matrix == 0) {
    ORVIX_LOG_REPEATED_WARN(core::CoreLog(), "light {:#010x} has no matrix: no shadow camera", light);
    return 0;
  }
  const math::Matrix44& l = GuestRef<math::Matrix44>(r.matrix);
  math::Matrix44& camera = GuestRef<math::Matrix44>(camera_out);
  math::Matrix44* projection = &GuestRef<math::Matrix44>(projection_out);
  switch (r.type) {
    case LightType::kSphere:
    case LightType::kRenderSet: {
      math::BuildPerspectiveMatrixFov(projection, kSphereShadowFieldOfView, kLightUnitValue, kSphereShadowNear,
                                      r.far_range);
      // The camera takes the light's position but not its rotation, so it keeps the world's axes.
      Mat4f c = math::kIdentity;
      c[3] = {l.m[3][0], l.m[3][1], l.m[3][2], kLightUnitValue};
      math::Store(camera, c);
      return 0;
    }
    case LightType::kCone:
      // An outer half angle of 30 degrees gives 30 * 2 * pi / 180, about 1.047 radians, a full
      // angle of 60 degrees.
      math::BuildPerspectiveMatrixFov(projection, r.outer_angle * kConeShadowScale, kLightUnitValue, kSphereShadowNear,
                                      r.far_range);
      camera = l;
      return 0;
    default:
      return NoRangeCamera(l, camera, projection, box);
  }
}

namespace {

// A packed level that decodes above zero replaces the default distance, and the camera's far plane
// caps the result: level 80 with far 50 gives 50.
float ShadowDistance(const LoadedRecord& r, float camera_far) {
  float limit = kDefaultShadowDistance;
  if (r.packed_level != 0) {
    const float level = math::UFloat16ToFloat(r.packed_level);
    if (level > kLightZeroValue) limit = level;
  }
  return camera_far < limit ? camera_far : limit;
}

// Whether cascade i is due on this call.
bool CascadeDue(uint8_t update, uint32_t i, bool every_call, float field_of_view) {
  if (every_call) return true;
  const uint32_t p = update & kCascadePeriodBits;
  // With period bits of 0 the cascade is never due, even if kCubeCorners is set, and its record
  // keeps what it holds.
  if (p == 0) return false;
  int64_t period = 1;
  if (p > 1) {
    const float f = field_of_view * kCascadePeriodFactor;
    // The squared field of view makes a narrow view refresh more often: p = 3 gives 1 + 2 * 1 = 3
    // at 1 radian, but 1 + 2 * 0.25 = 1.5, cut to 1, at 0.5.
    period = math::TruncateToInt64Saturated(kShadowSplitTableScale + float(p - 1) * (f * f));
  }
  const uint32_t clock = *core::g_game_clock;
  const uint32_t counter = clock != 0 ? uint32_t(GuestRef<core::GameClock>(clock).frame_counter) : 0;
  // Adding i staggers the work: with a period of 4, cascade 0 is due at counter 0, cascade 3 at 1,
  // cascade 2 at 2 and cascade 1 at 3. The sum wraps in 32 bits before it is widened, so n is
  // never negative.
  const int64_t n = int64_t(uint32_t(i + counter));
  // A remainder by zero is undefined, so a zero period is answered here.
  if (period == 0) return n == 0;
  return n % period == 0;
}

using Corners = std::array<Vec3f, 8>;

// Near face then far face of the slice [s, e] with half-extent t per unit of depth; or, for the
// cube, ±e around the camera.
Corners SliceCorners(float t, float s, float e, bool cube) {
  // The view looks along +Y. With t = 0.5 and a slice from 10 to 40, the near face lies at y = 10
  // reaching 5 to each side, the far face at y = 40 reaching 20. The cube ignores s.
  const float ns = cube ? e : t * s, ny = cube ? -e : s;
  const float fe = cube ? e : t * e;
  return {{{-ns, ny, -ns}, {ns, ny, -ns}, {ns, ny, ns}, {-ns, ny, ns},
           {-fe, e, -fe}, {-fe, e, fe}, {fe, e, fe}, {fe, e, -fe}}};
}

Corners BoxCorners(const math::Aabb& box) {
  const Vec3f lo = math::Load(box.min), hi = math::Load(box.max);
  return {{{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {lo.x, hi.y, lo.z},
           {lo.x, lo.y, hi.z}, {lo.x, hi.y, hi.z}, {hi.x, hi.y, hi.z}, {hi.x, lo.y, hi.z}}};
}

// The corners moved by m in place, and their bounds.
math::Aabb CornersBounds(Corners& corners, const Mat4f& m) {
  Vec3f lo = {kCascadeBoxStart, kCascadeBoxStart, kCascadeBoxStart};
  Vec3f hi = {-kCascadeBoxStart, -kCascadeBoxStart, -kCascadeBoxStart};
  for (Vec3f& c : corners) {
    const Vec3f p = AlongAxes(m, c.x, c.y, c.z);
    c = {p.x + m[3][0], p.y + m[3][1], p.z + m[3][2]};
    lo = {std::min(lo.x, c.x), std::min(lo.y, c.y), std::min(lo.z, c.z)};
    hi = {std::max(hi.x, c.x), std::max(hi.y, c.y), std::max(hi.z, c.z)};
  }
  math::Aabb box;
  math::Store(box.min, lo);
  math::Store(box.max, hi);
  return box;
}

// x to a whole number of texels, toward zero.
float Snap(float x, float texel) {
  // With a texel of 0.5, 10.7 becomes 21.4 texels, cut to 21, and returns as 10.5; -10.7 returns
  // as -10.5.
  const float inverse = kLightUnitValue / texel;
  return float(double(math::TruncateToInt64Saturated(x * inverse))) * texel;
}

struct Slice {
  float start;
  float end;
};

// Fits one cascade's camera and projection. The corners decide only where the eye goes; the width
// comes from slice.end, so it and the texel size stay the same while the viewer turns.
void CascadeCompute(CascadeRecord& cascade, const Mat4f& light, const math::Matrix44& view_camera, uint32_t box,
                    uint8_t update, Slice slice, float t, float depth, float texel_scale) {
  Corners corners = SliceCorners(t, slice.start, slice.end, (update & kCubeCorners) != 0);
  // Three times the slice's end: 40 gives a width of 120, and a texel_scale of 1/1024 then makes a
  // texel about 0.117.
  const float size = slice.end * kCascadeSizeFactorA * kCascadeSizeFactorB;
  math::Matrix44 rotation;
  math::Store(rotation, light);
  math::Matrix44BuildRotation(&rotation, &rotation);
  // Box corners are already in world space and need the light's rotation alone; slice corners are
  // in the viewer's space and go through its camera matrix first.
  if (update == kSceneBoxCascade) {
    corners = BoxCorners(GuestRef<math::Aabb>(box));
  } else {
    math::Matrix44Multiply(&rotation, &view_camera, &rotation);
  }
  const math::Aabb b = CornersBounds(corners, math::Load(rotation));
  const float texel = size * texel_scale * kCascadeTexelFactor;
  // Moving the eye in whole texels keeps shadow edges from crawling as the viewer moves.
  const float cx = Snap((float(b.min.x) + float(b.max.x)) * kShadowHalf, texel);
  const float ey = Snap(float(b.min.y) - depth * kCascadeDepthMargin, texel);
  const float cz = Snap((float(b.min.z) + float(b.max.z)) * kShadowHalf, texel);
  // The corners were taken into the light's axes without its position: the eye goes back the same
  // way. With the position added, a sun placed away from the origin moved every cascade off the
  // slice it was fitted to.
  math::Store(cascade.pose, CameraFromAxes(light, AlongAxes(light, cx, ey, cz)));
  math::BuildOrthographicMatrix(&cascade.projection, size, size, kLightZeroValue, depth);
}

}  // namespace

void ShadowCascadeSetup(uint32_t light, uint32_t cascades, uint32_t camera, uint32_t box, float texel_scale, float) {
  const LoadedRecord& r = GuestRef<LoadedRecord>(light);
  // Returning here leaves the split table and both distances at their previous values.
  if (r.matrix == 0 || camera == 0) {
    ORVIX_LOG_REPEATED_WARN(core::CoreLog(), "light {:#010x} or camera {:#010x} has no matrix: no shadow cascades",
                            light, camera);
    return;
  }
  const ViewRenderRecord& view = GuestRef<ViewRenderRecord>(camera);
  const float fov = view.param_a, near = view.param_b, far = view.param_c;
  const float d = ShadowDistance(r, far);
  *g_shadow_distance_sq = d * d;
  const float half = d * kShadowHalf;
  *g_shadow_half_distance_sq = half * half;
  // Half the view's width per unit of depth: a field of view of pi / 2 gives tan(pi / 4) = 1.
  const float t = math::VecTan4({fov * kShadowHalf, 0, 0, 0})[0];

  std::array<float, kCascadeUpdateCount> ends;
  ends[3] = d;
  // Each end keeps 40% of the stretch from near to the next end, so nearer slices are shorter:
  // near 1 and d 101 give ends of 101, 41, 17 and 7.4.
  for (int i = 2; i >= 0; --i) ends[i] = ends[i + 1] - (ends[i + 1] - near) * kCascadeSplitFactor;
  for (uint32_t i = 0; i < kCascadeUpdateCount; ++i) (*g_shadow_split_table)[i] = ends[i] * kShadowSplitTableScale;

  const float by_distance = d * kShadowDistanceDepthFactor;
  const float by_far = far * kCameraFarDepthFactor;
  // The smaller value wins: d = 40 with far = 1000 gives 80, d = 100 with far = 150 gives 150.
  const float depth = by_distance < by_far ? by_distance : by_far;
  const bool every_call = r.cascade_update[0] == 1 && r.cascade_update[1] == 1 && r.cascade_update[2] == 1 &&
                          r.cascade_update[3] == 1;
  const Mat4f l = math::Load(GuestRef<math::Matrix44>(r.matrix));
  const math::Matrix44& view_camera = GuestRef<math::Matrix44>(CameraWorldMatrix(camera));
  for (int i = int(kCascadeUpdateCount) - 1; i >= 0; --i) {
    const uint8_t update = r.cascade_update[i];
    if (!CascadeDue(update, uint32_t(i), every_call, fov)) continue;
    // Each slice starts where the one before it ends, the first at the near plane, so no gap is
    // left between them.
    const Slice slice = {i == 0 ? near : ends[i - 1], ends[i]};
    CascadeCompute(GuestRef<CascadeRecord>(cascades + i * sizeof(CascadeRecord)), l, view_camera, box, update, slice,
                   t, depth, texel_scale);
  }
}

}  // namespace tarn::render
