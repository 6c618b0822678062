// Lights added into a light cube (LightingVectors): each light touches one vector per axis, the
// one facing the light's travel on that axis, weighted by the direction's share along it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/math/types.h"
#include "game/render/lights/loaded_record.h"
#include "game/scene/shadows/lighting_record.h"
#include "orvix/memory/byte_order.h"

namespace tarn::scene {

// The lights of a draw's light list are lights (render::LoadedRecord): the lighting reads their
// type, colour, matrix (row 1 the direction, row 3 the position) and falloff terms (factor = A x
// value + B, clamped to 0..1); the material pass their slot (the block of the light constant
// table), the falloff register (linear_falloff then cone_falloff) and the current colour.
inline constexpr uint8_t kPointLightKind = render::LightType::kSphere;
inline constexpr uint8_t kSpotLightKind = render::LightType::kCone;
inline constexpr uint8_t kDirectionalLightKind = render::LightType::kNoRange;
// Both: the light that fades from pixel to vertex.
inline constexpr uint16_t kSpecialLightFlags = render::LightFlags::kCascades | render::LightFlags::kOwnsLists;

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
