// Sprites: the four vertices of one particle's textured quad, laid out around the source's pivot,
// spun, placed by the slot's orientation mode and textured with its flipbook frame. The batch
// vertex writer of the effect system calls SpriteQuadBuild once per live slot.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/math/types.h"
#include "game/render/effects/batch_source.h"
#include "orvix/memory/byte_order.h"

namespace tarn::scene {

// The GPU vertex of a sprite corner.
struct SpriteVertex {
  orvix::be<float> position[3];
  orvix::be<float> uv2[2];  // the next flipbook frame, or the normal's x and y
  orvix::be<float> extra;   // the normal's z, else 0
  orvix::be<float> colour[4];
  orvix::be<float> uv[2];
  orvix::be<float> age;    // time over duration
  orvix::be<float> blend;  // the way from the current frame to the next
};
static_assert(offsetof(SpriteVertex, uv2) == 12 && offsetof(SpriteVertex, extra) == 20);
static_assert(offsetof(SpriteVertex, colour) == 24 && offsetof(SpriteVertex, uv) == 40);
static_assert(offsetof(SpriteVertex, age) == 48 && offsetof(SpriteVertex, blend) == 52);
static_assert(sizeof(SpriteVertex) == 56);

inline constexpr uint32_t kSpriteQuadVertices = 4;
struct SpriteQuad {
  SpriteVertex v[kSpriteQuadVertices];
};
static_assert(sizeof(SpriteQuad) == 224);

// Bits of BatchSource::flags that the sprite builders read.
enum SpriteSourceFlags : uint32_t {
  kSpriteNormals = 0x00020000,
  kSpriteNormalIsSpin = 0x00200000,  // with kSpriteNormals: (cos, sin, 0) instead of the face normal
  kFlipbookNextFrame = 0x10000000,
  kFlipbookOn = 0x20000000,
  kFlipbookLooping = 0x40000000,
};
// Bits of BatchSource::draw_flags that the sprite builders read.
enum SpriteDrawFlags : uint32_t {
  kSpriteDrawFacing = 0x01,      // the fast camera-facing builder
  kSpriteDrawViewScaled = 0x20,  // scaled by ViewScaleFactor while ScaledViewFlag is set
};

// BatchSlot::orient_mode, compared as a whole word; any other value faces the camera. The last
// three are the modes the spawn and the update know by their own names.
enum SpriteOrientMode : uint32_t {
  kOrientPlaneXY = 0x00010000,
  kOrientFacingMotion = 0x00020000,
  kOrientAlongMotionFlat = 0x00030000,
  kOrientAlongMotionToCamera = render::kOrientAlongMotion,
  kOrientFacingAxis = render::kOrientFixedAxis,
  kOrientAlongAxisToCamera = render::kOrientAlongParent,
};

// Spin rate (degrees a second) times step to radians.
inline constexpr float kSpinRateScale = 0.017453292f;
// Vec3BasisFromDirection crosses with the up axis while |d.z| is below this.
inline constexpr float kBasisThreshold = 0.9f;
// In lifetime mode a next-frame position above the limit becomes the clamp (the last frame).
inline constexpr float kNextFrameLimit = 0.9999f;
inline constexpr double kNextFrameClamp = 0.9999;

extern bridge::PlacedGuestGlobal<SpriteQuad> g_sprite_template;                    // SpriteTemplate
extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_sprite_overflow_flag;      // SpriteOverflowFlag
extern bridge::PlacedGuestGlobal<math::Matrix44> g_camera_matrix;                  // CameraMatrix

// The four vertices of slot (a BatchSlot) written to out (a guest vertex buffer with room for
// capacity vertices), for instance (its BatchInstance); the count written, 0 or 4.
int32_t SpriteQuadBuild(uint32_t slot, uint32_t out, int32_t capacity, uint32_t instance);
// The camera-facing quad without spin, scale or normals; the caller has made SpriteQuadBuild's
// checks. Always 4.
int32_t SpriteQuadBuildFacing(uint32_t slot, uint32_t out, int32_t capacity, uint32_t instance);

// The grid cell of a flipbook position of source (a BatchSource) and the fraction into it.
struct FlipbookCell {
  int32_t column;
  int32_t row;
  float fraction;
};
FlipbookCell FlipbookFrameCell(uint32_t source, float position);
struct FlipbookRect {
  float u_min, u_max, v_min, v_max;
};
FlipbookRect FlipbookCellRect(uint32_t source, int32_t column, int32_t row);

// The frame-position step of both builders: the current and next rectangles and the blend of a
// slot aged time (age ratio age) starting at start_frame.
struct FlipbookFrames {
  FlipbookRect current;
  FlipbookRect next;
  float blend;
};
FlipbookFrames FlipbookStep(uint32_t source, float time, uint8_t start_frame, float age);

// Normalises d in place and writes two axes perpendicular to it; the handedness depends on the
// branch (A × B = d across the up axis, −d when d is nearly vertical).
void Vec3BasisFromDirection(math::Vec4f* d, math::Vec4f* a, math::Vec4f* b);

}  // namespace tarn::scene
