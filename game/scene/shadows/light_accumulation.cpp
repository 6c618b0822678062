/*
 * Sums lights into the six colour vectors of a light cube. Point and spot lights measure direction
 * and distance to the cube's lit point, which must therefore be set before they are added; a
 * directional light uses its matrix alone. Each ends in LightingVectorsAdd, which adds to what the
 * vectors already hold, so a sum needs its starting values first, such as those of
 * LightingVectorsReset.
 */
#include "game/scene/shadows/light_accumulation.h"

#include <cmath>

#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/math/dot.h"

namespace tarn::scene {

bridge::PlacedGuestGlobal<math::Vec3> g_default_light_point{"scene.default_light_point"};

namespace {

using core::GuestRef;

void SetVector(LightingVector& out, float x, float y, float z, float w) {
  out.v[0] = x;
  out.v[1] = y;
  out.v[2] = z;
  out.v[3] = w;
}

// Clamped to the falloff range; not a number counts as below it.
float ClampFalloff(float f) {
  if (!(f > 0.0f)) return float(kClampLowDouble);
  if (1.0f - f < 0.0f) return float(kClampHighDouble);
  return f;
}


const math::Matrix44& Transform(const render::LoadedRecord& l) { return GuestRef<math::Matrix44>(l.matrix); }

// The unit vector from the light to the lit point and the distance between them; a light at the
// point keeps the zero vector.
struct LightRay {
  math::Vec3f d;
  float distance;
};
LightRay RayToLitPoint(uint32_t cube, const render::LoadedRecord& l) {
  const math::Vec3f d = Sub(math::Load(GuestRef<LightingVectors>(cube).lit_point), LoadRow3(Transform(l), 3));
  const float distance = std::sqrt(Dot(d, d));
  // Avoids dividing by zero. The zero vector has no share along any axis, so such a light adds
  // nothing to the cube.
  if (distance == 0.0f) return {d, distance};
  return {Scale(d, 1.0f / distance), distance};
}

math::Vec4f ScaledColour(const render::LoadedRecord& l, float f) {
  return {l.colour.r * f, l.colour.g * f, l.colour.b * f, kLightingOne};
}

}  // namespace

void LightingVectorsReset(uint32_t cube) {
  LightingVectors& c = GuestRef<LightingVectors>(cube);
  for (uint32_t i = 0; i < 4; ++i) SetVector(c.vectors[i], kAmbientLevelXY, kAmbientLevelXY, kAmbientLevelXY, 1.0f);
  SetVector(c.vectors[4], kAmbientLevelZ0, kAmbientLevelZ0, kAmbientLevelZ0, 1.0f);
  SetVector(c.vectors[5], kAmbientLevelZ1, kAmbientLevelZ1, kAmbientLevelZ1, 1.0f);
  c.lit_point = *g_default_light_point;
}

void LightingFaceSetColour(uint32_t cube, uint32_t index, uint32_t colour) {
  if (index >= kLightCubeFaces) {
    ORVIX_LOG_REPEATED_ERROR(core::CoreLog(), "LightingFaceSetColour: no cube vector {}", index);
    return;
  }
  // Red is in bits 16 to 23 and alpha on top: 0xFF804020 gives about 0.502, 0.251, 0.125 and a w
  // of 1.
  const auto byte = [colour](uint32_t shift) { return float((colour >> shift) & 0xFF) * kFaceColourByteScale; };
  SetVector(GuestRef<LightingVectors>(cube).vectors[index], byte(16), byte(8), byte(0), byte(24));
}

void LightingVectorsAdd(uint32_t cube, const math::Vec4f& colour, const math::Vec3f& d) {
  LightingVectors& c = GuestRef<LightingVectors>(cube);
  const float axis[3] = {d.x, d.y, d.z};
  for (uint32_t k = 0; k < 3; ++k) {
    // Picks the positive or negative vector of each axis; zero picks the positive one, with weight
    // 0. For d = (0, -0.8, -0.6) vector 3 gets 0.8 of the colour and vector 5 gets 0.6.
    const uint32_t i = axis[k] >= 0.0f ? 2 * k : 2 * k + 1;
    float w = Dot(d, kFaceDirections[i]);
    // The negated test also turns a weight that is not a number into 0, which keeps it out of the
    // sum.
    if (!(w >= 0.0f)) w = float(kClampLowDouble);
    LightingVector& v = c.vectors[i];
    // Only red, green and blue accumulate; the vector's w keeps its value.
    for (uint32_t j = 0; j < 3; ++j) v.v[j] = v.v[j] + w * colour[j];
  }
}

void LightingAddPoint(uint32_t cube, uint32_t light) {
  const render::LoadedRecord& l = GuestRef<render::LoadedRecord>(light);
  const LightRay ray = RayToLitPoint(cube, l);
  // Linear in the distance: with a = -0.1 and b = 1, a distance of 4 gives 0.6 and from 10 on the
  // light adds nothing.
  const float f = ClampFalloff(l.linear_falloff.a * ray.distance + l.linear_falloff.b);
  LightingVectorsAdd(cube, ScaledColour(l, f), ray.d);
}

void LightingAddSpot(uint32_t cube, uint32_t light) {
  const render::LoadedRecord& l = GuestRef<render::LoadedRecord>(light);
  const LightRay ray = RayToLitPoint(cube, l);
  const float f = ClampFalloff(l.linear_falloff.a * ray.distance + l.linear_falloff.b);
  // The cone term is linear in the dot product of the ray with the light's direction: with a = 5
  // and b = -4, 0.9 gives 0.5 and 0.8 or less gives 0. Each factor is clamped before they are
  // multiplied, since two negative ones would otherwise give a positive product and light a point
  // outside both range and cone.
  const float g = ClampFalloff(l.cone_falloff.a * Dot(ray.d, LoadRow3(Transform(l), 1)) + l.cone_falloff.b);
  LightingVectorsAdd(cube, ScaledColour(l, f * g), ray.d);
}

void LightingAddDirectional(uint32_t cube, uint32_t light) {
  const render::LoadedRecord& l = GuestRef<render::LoadedRecord>(light);
  const math::Vec4f colour{l.colour.r, l.colour.g, l.colour.b, l.colour.a};
  // There is no falloff, and row 1 is used at the length it has, so a longer row brightens the
  // light.
  LightingVectorsAdd(cube, colour, LoadRow3(Transform(l), 1));
}

}  // namespace tarn::scene
