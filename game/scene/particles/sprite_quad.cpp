/*
 * Turns a live particle slot into the four vertices of a textured quad and copies them to an
 * output buffer. SpriteQuadBuild rejects slots that cannot be drawn, then either hands over to
 * SpriteQuadBuildFacing for a plain camera-facing quad or fills the shared template: surface data
 * first, then spun corners placed by the slot's orientation mode, then normals. The order matters,
 * because the normals are computed from the placed positions and replace texture data written
 * earlier. Both builders return the number of vertices written, and 0 means the output was not
 * touched.
 */
#include "game/scene/particles/sprite_quad.h"

#include <cstring>

#include "game/core/guest_ref.h"
#include "game/math/trig.h"
#include "game/math/vec3.h"
#include "game/render/batch_instance.h"
#include "game/render/effects/batch_source.h"
#include "game/render/pass_registers.h"
#include "game/scene/particles/batch_slot.h"
#include "game/scene/particles/particle_axes.h"
#include "game/scene/particles/particle_constants.h"
#include "game/scene/particles/particle_globals.h"

namespace tarn::scene {

// SpriteQuadBuild works in this one shared record, so two builds must not run at the same time; a
// build that fails late leaves its partial data here.
bridge::PlacedGuestGlobal<SpriteQuad> g_sprite_template{"scene.sprite_template"};
bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_sprite_overflow_flag{"scene.sprite_overflow_flag"};
bridge::PlacedGuestGlobal<math::Matrix44> g_camera_matrix{"scene.camera_matrix"};

namespace {

using core::GuestRef;
using math::Vec4f;
using render::BatchInstance;
using render::BatchSource;

// One local corner per vertex: the pivot's share of the size, left or right and below or above.
struct CornerSide {
  bool right;
  bool top;
};
// Vertex order is lower left, lower right, upper left, upper right. Positions and texture
// coordinates both index this table, which keeps them matched.
constexpr CornerSide kCornerSides[kSpriteQuadVertices] = {{false, false}, {true, false}, {false, true}, {true, true}};

struct LocalCorner {
  float x, y;
};

Vec4f Vec(const SlotVec4& v) { return {v.x, v.y, v.z, 0.0f}; }
// Row 3 of the camera matrix serves as its position, rows 0 and 2 as the axes of a camera-facing
// quad.
Vec4f Row(const math::Matrix44& m, int r) { return {m.m[r][0], m.m[r][1], m.m[r][2], 0.0f}; }
Vec4f Sub(const Vec4f& a, const Vec4f& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2], 0.0f}; }
// p + x·a + y·b
Vec4f Place(const Vec4f& p, float x, const Vec4f& a, float y, const Vec4f& b) {
  return {p[0] + x * a[0] + y * b[0], p[1] + x * a[1] + y * b[1], p[2] + x * a[2] + y * b[2], 0.0f};
}
bool NearZero(const Vec4f& v) {
  const math::Vec3 g{v[0], v[1], v[2]};
  return math::Vec3IsNearZero(&g) != 0;
}
// v scaled to unit length; v itself when it is near zero.
Vec4f NormaliseGuarded(const Vec4f& v) {
  math::Vec3 g{v[0], v[1], v[2]};
  math::Vec3NormalizeGuarded(&g, &g);
  return {g.x, g.y, g.z, 0.0f};
}
constexpr Vec4f kUp = {0.0f, 0.0f, 1.0f, 0.0f};
constexpr Vec4f kXAxis = {1.0f, 0.0f, 0.0f, 0.0f};

// The pivot is a fraction of the size, measured from the lower left. A pivot x of 0.25 and a width
// of 8 put the left side at -2 and the right side at 6.
LocalCorner Corner(const BatchSource& src, const BatchSlot& s, int k, float scale) {
  const float px = src.pivot[0], py = src.pivot[1];
  const float fx = kCornerSides[k].right ? kOneConstant - px : -px;
  const float fy = kCornerSides[k].top ? kOneConstant - py : -py;
  return {fx * s.size[0] * scale, fy * s.size[1] * scale};
}

// Texture, colour, age and blend of vertex k.
void FillVertexSurface(SpriteVertex& v, int k, const BatchSlot& s, const FlipbookFrames& f, float age) {
  const bool right = kCornerSides[k].right, top = kCornerSides[k].top;
  v.uv[0] = right ? f.current.u_max : f.current.u_min;
  v.uv[1] = top ? f.current.v_max : f.current.v_min;
  // The next flipbook frame travels in uv2 with the blend factor. For sources with normals,
  // WriteNormals later overwrites uv2.
  v.uv2[0] = right ? f.next.u_max : f.next.u_min;
  v.uv2[1] = top ? f.next.v_max : f.next.v_min;
  v.colour[0] = s.colour.x;
  v.colour[1] = s.colour.y;
  v.colour[2] = s.colour.z;
  v.colour[3] = s.colour.w;
  v.age = age;
  v.blend = f.blend;
}

void StorePosition(SpriteVertex& v, const Vec4f& p) {
  v.position[0] = p[0];
  v.position[1] = p[1];
  v.position[2] = p[2];
}

// The spun local corners placed in the world by the slot's mode; false when no quad can be formed.
bool OrientQuad(SpriteQuad& quad, const LocalCorner (&local)[kSpriteQuadVertices], const BatchSlot& s,
                math::SinCos sc) {
  const float cx = s.spin_centre[0], cy = s.spin_centre[1];
  const Vec4f p = Vec(s.position);
  const math::Matrix44& camera = *g_camera_matrix;
  Vec4f a{}, b{};
  switch (uint32_t(s.orient_mode)) {
    case kOrientPlaneXY:  // placed below, flat at the slot's height
      break;
    case kOrientFacingMotion: {
      Vec4f d = Sub(p, Vec(s.prev_position));
      // A slot that has not moved gets the x axis as its direction, so it still forms a quad.
      if (NearZero(d)) d[0] = kOneConstant;
      Vec3BasisFromDirection(&d, &a, &b);
      break;
    }
    case kOrientAlongMotionFlat: {
      Vec4f d = Sub(p, Vec(s.prev_position));
      if (NearZero(d)) d[0] = kOneConstant;
      a = NormaliseGuarded(d);
      // The cross product with the up axis has no z, so the quad's second axis stays horizontal
      // whatever the slope of the motion.
      b = NormaliseGuarded(Cross3(a, kUp));
      break;
    }
    case kOrientAlongMotionToCamera: {
      const Vec4f d = Sub(p, Vec(s.prev_position));
      // This mode gives up instead of falling back to the x axis. By then the caller has already
      // stored the new spin angle.
      if (NearZero(d)) return false;
      // e points from the camera to the slot. Taking b perpendicular to both e and the motion
      // turns the quad about its line of travel towards the camera.
      const Vec4f e = NormaliseGuarded(Sub(p, Row(camera, 3)));
      a = NormaliseGuarded(d);
      b = NormaliseGuarded(Cross3(e, a));
      break;
    }
    case kOrientFacingAxis: {
      Vec4f d = Vec(s.axis);
      if (NearZero(d)) d[0] = kOneConstant;
      Vec3BasisFromDirection(&d, &a, &b);
      break;
    }
    case kOrientAlongAxisToCamera: {
      // The axis is not normalised, so its length stretches the quad: an axis of length 2 doubles
      // the extent along a, while b stays of unit length.
      a = Vec(s.axis);
      if (NearZero(a)) a[0] = kOneConstant;
      const Vec4f e = NormaliseGuarded(Sub(p, Row(camera, 3)));
      b = NormaliseGuarded(Cross3(e, a));
      break;
    }
    default:
      a = Row(camera, 0);
      b = Row(camera, 2);
      break;
  }
  for (uint32_t k = 0; k < kSpriteQuadVertices; ++k) {
    // The corner turns about the spin centre, not the pivot, and a positive angle turns clockwise:
    // with the centre at 0 and 90 degrees, corner (1, 0) goes to (0, -1).
    const float dx = local[k].x - cx, dy = local[k].y - cy;
    const float rx = cx + (dx * sc.cos + dy * sc.sin);
    const float ry = cy + (dy * sc.cos - dx * sc.sin);
    if (uint32_t(s.orient_mode) == kOrientPlaneXY) {
      StorePosition(quad.v[k], {p[0] + rx, p[1] + ry, p[2], 0.0f});
    } else {
      StorePosition(quad.v[k], Place(p, rx, a, ry, b));
    }
  }
  return true;
}

// The normal's x and y go into uv2 and its z into extra, the same for all four vertices. Without
// the spin flag it needs the final positions, so it must follow OrientQuad.
void WriteNormals(SpriteQuad& quad, uint32_t flags, math::SinCos sc) {
  Vec4f n;
  if (flags & kSpriteNormalIsSpin) {
    n = {sc.cos, sc.sin, kZeroConstant, 0.0f};
  } else {
    Vec4f p[3];
    for (int k = 0; k < 3; ++k) p[k] = {quad.v[k].position[0], quad.v[k].position[1], quad.v[k].position[2], 0.0f};
    // The edges from vertex 0 to vertices 1 and 2 span the quad, so reordering the corners would
    // flip the normal.
    n = NormaliseGuarded(Cross3(Sub(p[1], p[0]), Sub(p[2], p[0])));
  }
  for (SpriteVertex& v : quad.v) {
    v.uv2[0] = n[0];
    v.uv2[1] = n[1];
    v.extra = n[2];
  }
}

// The bytes go out as they stand, and the output must have room for a whole SpriteQuad.
void CopyQuadOut(uint32_t out, const SpriteQuad& quad) {
  std::memcpy(orvix::memory::Memory::active()->TranslateVirtual(out), &quad, sizeof(SpriteQuad));
}

}  // namespace

int32_t SpriteQuadBuild(uint32_t slot, uint32_t out, int32_t capacity, uint32_t instance) {
  BatchSlot& s = GuestRef<BatchSlot>(slot);
  // These tests come before the capacity test, so a slot that would draw nothing does not raise
  // the overflow flag. That flag is set here but not cleared.
  if ((s.flags & kSlotNoDraw) || !(s.flags & kSlotLive) || s.time <= 0.0f) return 0;
  if (capacity < int32_t(kSpriteQuadVertices)) {
    *g_sprite_overflow_flag = 1;
    return 0;
  }
  if (instance == 0) return 0;
  const uint32_t source = GuestRef<BatchInstance>(instance).source;
  if (source == 0) return 0;
  *g_current_batch_source = source;
  *g_current_slot_state = slot + uint32_t(offsetof(BatchSlot, step));
  const BatchSource& src = GuestRef<BatchSource>(source);
  // The shortcut returns before the spin angle is advanced, and its quad ignores spin, view scale
  // and normals.
  if ((src.draw_flags & kSpriteDrawFacing) && *g_sprite_hold_flag == 0) {
    return SpriteQuadBuildFacing(slot, out, capacity, instance);
  }

  // Age is the fraction of the slot's life that has passed: time 15 of duration 60 gives 0.25. It
  // goes to the vertices unclamped.
  const float age = s.time / s.duration;
  const FlipbookFrames frames = FlipbookStep(source, s.time, s.start_frame, age);
  SpriteQuad& quad = *g_sprite_template;
  for (uint32_t k = 0; k < kSpriteQuadVertices; ++k) FillVertexSurface(quad.v[k], k, s, frames, age);

  // Scaling needs both the global flag and the source's own draw flag; otherwise the corners keep
  // their size.
  const float scale = (*render::g_scaled_view_flag != 0 && (src.draw_flags & kSpriteDrawViewScaled))
                          ? float(*g_view_scale_factor)
                          : kOneConstant;
  LocalCorner local[kSpriteQuadVertices];
  for (uint32_t k = 0; k < kSpriteQuadVertices; ++k) {
    local[k] = Corner(src, s, k, scale);
    StorePosition(quad.v[k], {local[k].x, local[k].y, kZeroConstant, 0.0f});
  }

  // The stored angle advances here, once per build and not per simulation step, so building the
  // same slot twice turns it twice. The hold flag freezes it.
  const float increment = *g_sprite_hold_flag == 0 ? s.step * s.spin_rate * kSpinRateScale : kZeroConstant;
  const float angle = s.spin_angle + increment;
  s.spin_angle = angle;
  const math::SinCos sc = math::SinCosValues(angle);
  if (!OrientQuad(quad, local, s, sc)) return 0;

  if (src.flags & kSpriteNormals) {
    WriteNormals(quad, src.flags, sc);
  } else {
    // Without normals the field means nothing, but it reaches the GPU buffer: no stale bytes.
    for (SpriteVertex& v : quad.v) v.extra = kZeroConstant;
  }
  CopyQuadOut(out, quad);
  return int32_t(kSpriteQuadVertices);
}

// Capacity, instance and source are not checked here, so a direct caller must make the tests
// SpriteQuadBuild makes first. The quad is built in a local record and leaves the shared template
// alone.
int32_t SpriteQuadBuildFacing(uint32_t slot, uint32_t out, int32_t /*capacity*/, uint32_t instance) {
  const BatchSlot& s = GuestRef<BatchSlot>(slot);
  const uint32_t source = GuestRef<BatchInstance>(instance).source;
  const BatchSource& src = GuestRef<BatchSource>(source);
  const float age = s.time / s.duration;
  const FlipbookFrames frames = FlipbookStep(source, s.time, s.start_frame, age);
  const math::Matrix44& camera = *g_camera_matrix;
  const Vec4f p = Vec(s.position), r0 = Row(camera, 0), r2 = Row(camera, 2);
  SpriteQuad quad;
  for (uint32_t k = 0; k < kSpriteQuadVertices; ++k) {
    const LocalCorner c = Corner(src, s, k, kOneConstant);
    StorePosition(quad.v[k], Place(p, c.x, r0, c.y, r2));
    FillVertexSurface(quad.v[k], k, s, frames, age);
    quad.v[k].extra = kZeroConstant;  // a local record: never uninitialised bytes to the GPU
  }
  CopyQuadOut(out, quad);
  return int32_t(kSpriteQuadVertices);
}

// Normalises d in place and derives two axes perpendicular to it. The second axis needs no
// normalising, being the cross product of two perpendicular unit vectors. A d near zero would
// yield no usable axes, which is why the callers above substitute the x axis first.
void Vec3BasisFromDirection(Vec4f* d, Vec4f* a, Vec4f* b) {
  *d = NormaliseGuarded(*d);
  const float dz = (*d)[2];
  // The absolute value sends directions close to straight up and straight down alike to the x-axis
  // branch, because their cross product with the up axis would nearly vanish.
  if ((dz < 0.0f ? -dz : dz) < kBasisThreshold) {
    *a = NormaliseGuarded(Cross3(*d, kUp));
    *b = Cross3(*d, *a);
  } else {
    *b = NormaliseGuarded(Cross3(*d, kXAxis));
    *a = Cross3(*d, *b);
  }
}

}  // namespace tarn::scene
