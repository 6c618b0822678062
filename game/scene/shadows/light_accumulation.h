// Lights added into a light cube (LightingVectors): each light touches one vector per axis, the
// one facing the light's travel on that axis, weighted by the direction's share along it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/math/types.h"
#include "game/scene/shadows/lighting_record.h"
#include "orvix/memory/byte_order.h"

namespace tarn::scene {

// A light of a draw's light list, as the lighting and the material pass read it.
struct LightRecord {
  uint8_t kind;  // LightRecordKind; others are neither slotted nor summed
  uint8_t padding1;
  orvix::be<uint16_t> flags;     // kSpecialLightFlags
  orvix::be<uint16_t> light_id;  // block of the light constant table
  uint8_t padding6[2];
  orvix::be<float> colour[4];    // red, green, blue, alpha
  orvix::be<uint32_t> transform;  // math::Matrix44: row 1 the direction, row 3 the position
  uint8_t padding28[4];
  // One constant register of the falloffs: factor = scale x value + bias, clamped to 0..1.
  orvix::be<float> dist_scale;
  orvix::be<float> dist_bias;
  orvix::be<float> cone_scale;
  orvix::be<float> cone_bias;
  uint8_t padding48[104];
  orvix::be<float> shader_colour[4];  // what the shader's light slots receive
};
static_assert(offsetof(LightRecord, colour) == 8 && offsetof(LightRecord, transform) == 24);
static_assert(offsetof(LightRecord, dist_scale) == 32 && offsetof(LightRecord, cone_bias) == 44);
static_assert(offsetof(LightRecord, shader_colour) == 152 && sizeof(LightRecord) == 168);

enum LightRecordKind : uint8_t { kPointLightKind = 1, kSpotLightKind = 2, kDirectionalLightKind = 3 };
inline constexpr uint16_t kSpecialLightFlags = 0x4800;  // both: the light that fades from pixel to vertex

// Ambient levels of a reset cube, and the colour byte scale.
inline constexpr float kAmbientLevelXY = 0.25f;
inline constexpr float kAmbientLevelZ0 = 0.35f;
inline constexpr float kAmbientLevelZ1 = 0.15f;
inline constexpr float kFaceColourByteScale = 1.0f / 255.0f;
inline constexpr double kClampLowDouble = 0.0;
inline constexpr double kClampHighDouble = 1.0;
// The direction each cube vector stands for.
inline constexpr math::Vec3f kFaceDirections[kLightCubeFaces] = {
    {1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};

// The point a reset cube is lit at.
extern bridge::PlacedGuestGlobal<math::Vec3> g_default_light_point;

// Vectors 0 to 3 the x/y ambient level, 4 and 5 their z levels (w 1), the lit point the default
// one; nothing else of the record changes.
void LightingVectorsReset(uint32_t cube);
// Vector index (0 to 5; anything else is refused, logged) from an 0xAARRGGBB colour.
void LightingFaceSetColour(uint32_t cube, uint32_t index, uint32_t colour);
// Adds colour (red, green and blue) along the light vector d.
void LightingVectorsAdd(uint32_t cube, const math::Vec4f& colour, const math::Vec3f& d);
// The three light kinds; the light record is only read.
void LightingAddPoint(uint32_t cube, uint32_t light);
void LightingAddSpot(uint32_t cube, uint32_t light);
void LightingAddDirectional(uint32_t cube, uint32_t light);

}  // namespace tarn::scene
