#include "game/render/effects/particle_emit.h"

#include <bit>
#include <cmath>

#include "game/core/game_random.h"
#include "game/math/vec3.h"
#include "game/render/effects/effect_spawn.h"
#include "orvix/console/crt_math.h"

namespace tarn::render {
namespace {

float Sin(float x) { return float(orvix::console::GuestSin(double(x))); }
float Cos(float x) { return float(orvix::console::GuestCos(double(x))); }

struct V {
  float x, y, z;
};
V ToHost(const math::Vec3& v) { return {v.x, v.y, v.z}; }
math::Vec3 ToVec3(const V& v) {
  math::Vec3 out;
  out.x = v.x;
  out.y = v.y;
  out.z = v.z;
  return out;
}

float LengthSquared(const V& c) { return std::fma(c.z, c.z, std::fma(c.x, c.x, c.y * c.y)); }
V ScaledToUnit(const V& c) {
  const float k = std::sqrt(TitleK(kParticleOneK) / LengthSquared(c));
  return {c.x * k, c.y * k, c.z * k};
}

// The two unit vectors across the axis; a reference direction parallel to the axis is swapped
// for the other one so the basis stays away from zero.
struct Basis {
  V b1, b2;
};
Basis AxisBasis(const math::Vec3& axis) {
  const float zero = TitleK(kParticleZeroK), one = TitleK(kParticleOneK);
  math::Vec3 ref = ToVec3({zero, zero, one});
  if (math::Vec3CrossNearZero(&ref, &axis, TitleK(kParticleParallelToleranceK))) ref = ToVec3({one, zero, zero});
  const V rf = ToHost(ref), a = ToHost(axis);
  const V c1{std::fma(rf.z, a.y, -(rf.y * a.z)), std::fma(rf.x, a.z, -(rf.z * a.x)),
             std::fma(rf.y, a.x, -(rf.x * a.y))};
  const V c2{std::fma(a.y, c1.z, -(a.z * c1.y)), std::fma(a.z, c1.x, -(a.x * c1.z)),
             std::fma(a.x, c1.y, -(a.y * c1.x))};
  return {ScaledToUnit(c1), ScaledToUnit(c2)};
}

float Azimuth(ParticleDrawChain& draws) {
  return std::fma(float(draws.Draw()), TitleK(kParticleAngleK), -TitleK(kParticleAzimuthOffsetK));
}

V CentredTriple(ParticleDrawChain& draws) {
  const float x = draws.Centred();
  const float y = draws.Centred();
  return {x, y, draws.Centred()};
}

// pos + rho cos b · b1 + rho sin b · b2.
V InPlane(const V& pos, const Basis& basis, float rho, float b) {
  const float u = rho * Cos(b), w = rho * Sin(b);
  const V& b1 = basis.b1;
  const V& b2 = basis.b2;
  const V o{std::fma(w, b2.x, b1.x * u), std::fma(b2.y, w, u * b1.y), std::fma(b2.z, w, b1.z * u)};
  return {pos.x + o.x, pos.y + o.y, pos.z + o.z};
}

V Normalised(const V& v) {
  math::Vec3 g = ToVec3(v);
  math::Vec3NormalizeGuarded(&g, &g);
  return ToHost(g);
}

V Cone(const EmitterShapeInput& in, ParticleDrawChain& draws) {
  const Basis basis = AxisBasis(in.axis);
  const V a = ToHost(in.axis);
  const float opening = TitleK(kParticleConeAngleK) * (in.size * float(draws.Draw()));
  const float azimuth = Azimuth(draws);
  const float sa = Sin(opening), cb = Cos(azimuth), sb = Sin(azimuth), ca = Cos(opening);
  const float m1 = sa * cb, m2 = sa * sb;
  const V& b1 = basis.b1;
  const V& b2 = basis.b2;
  return {std::fma(a.x, ca, std::fma(m2, b2.x, b1.x * m1)), std::fma(m1, b1.y, std::fma(a.y, ca, b2.y * m2)),
          std::fma(m1, b1.z, std::fma(a.z, ca, b2.z * m2))};
}

V SegmentPoint(const EmitterShapeInput& in, ParticleDrawChain& draws) {
  const V b1 = AxisBasis(in.axis).b1, pos = ToHost(in.pos);
  const float t = draws.Unit();
  const float r = in.radius, centre = TitleK(kParticleSegmentCentreK);
  const V lv{b1.x * r, r * b1.y, r * b1.z};
  return {std::fma(-t, lv.x, std::fma(centre, lv.x, pos.x)), std::fma(-t, lv.y, std::fma(centre, lv.y, pos.y)),
          std::fma(-t, lv.z, std::fma(centre, lv.z, pos.z))};
}

}  // namespace

uint32_t ParticleDrawChain::Draw() {
  seed_ = core::GameRandomStep(seed_);
  return seed_;
}
float ParticleDrawChain::Unit(float x) { return TitleK(kParticleFractionK) * (x * float(Draw())); }
float ParticleDrawChain::Unit() { return TitleK(kParticleFractionK) * float(Draw()); }
float ParticleDrawChain::Centred() {
  return std::fma(float(Draw()), TitleK(kParticleCentredScaleK), -TitleK(kParticleOneK));
}
float ParticleDrawChain::Variation(float v) {
  const float one = TitleK(kParticleOneK);
  const float lo = one - v;
  const float span = (one + v) - lo;
  return std::fma(TitleK(kParticleFractionK), span * float(Draw()), lo);
}
float ParticleDrawChain::Variation(float b, float v) {
  const float one = TitleK(kParticleOneK);
  const float lo = (one - v) * b;
  const float span = std::fma(one + v, b, -lo);
  return std::fma(TitleK(kParticleFractionK), span * float(Draw()), lo);
}

EmitterShapeResult EmitterShapeStep(uint32_t shape, const EmitterShapeInput& in, ParticleDrawChain& draws) {
  const V pos = ToHost(in.pos);
  V p = pos, d{0.0f, 0.0f, 0.0f};
  switch (EmitterShape(shape & kEmitterShapeMask)) {
    case EmitterShape::kPoint:
      d = CentredTriple(draws);
      break;
    case EmitterShape::kCone: {
      d = Normalised(Cone(in, draws));
      const float t = draws.Unit(in.second);
      p = {std::fma(d.x, t, pos.x), std::fma(d.y, t, pos.y), std::fma(d.z, t, pos.z)};
      break;
    }
    case EmitterShape::kDisc: {
      const Basis basis = AxisBasis(in.axis);
      const float b = Azimuth(draws);
      p = InPlane(pos, basis, draws.Unit(in.radius), b);
      d = ToHost(in.axis);
      break;
    }
    case EmitterShape::kCircle:
      p = InPlane(pos, AxisBasis(in.axis), in.radius, Azimuth(draws));
      d = ToHost(in.axis);
      break;
    case EmitterShape::kSegmentRandom:
      p = SegmentPoint(in, draws);
      draws.Draw();  // drawn and not used
      d = CentredTriple(draws);
      break;
    case EmitterShape::kSegmentAlongAxis:
      p = SegmentPoint(in, draws);
      d = ToHost(in.axis);
      break;
    case EmitterShape::kRingFacingOut: {
      const V a = ToHost(in.axis);
      p = InPlane(pos, AxisBasis(in.axis), in.radius, Azimuth(draws));
      const V u = Normalised({p.x - pos.x, p.y - pos.y, p.z - pos.z});
      const float tilt = TitleK(kParticleTiltK) * in.second;
      const float cc = Cos(tilt), sc = Sin(tilt);
      d = {std::fma(cc, u.x, sc * a.x), std::fma(sc, a.y, cc * u.y), std::fma(sc, a.z, cc * u.z)};
      break;
    }
    case EmitterShape::kSphereSurface: {
      V v = CentredTriple(draws);
      const math::Vec3 g = ToVec3(v);
      if (math::Vec3IsNearZero(&g)) {
        const float zero = TitleK(kParticleZeroK);
        v = {zero, TitleK(kParticleOneK), zero};
      } else {
        v = ScaledToUnit(v);
      }
      const float r = in.radius;
      p = {pos.x + v.x * r, pos.y + v.y * r, pos.z + v.z * r};
      d = {p.x - pos.x, p.y - pos.y, p.z - pos.z};
      break;
    }
    default:
      break;
  }
  return {ToVec3(p), ToVec3(d)};
}

uint32_t ParticleSwarmColourPack(float red, float green, float blue, float alpha) {
  constexpr uint32_t kBiasPatternClear = 0xB4FFFFFF;
  const uint32_t wr = std::bit_cast<uint32_t>(red), wg = std::bit_cast<uint32_t>(green);
  const uint32_t wb = std::bit_cast<uint32_t>(blue), wa = std::bit_cast<uint32_t>(alpha);
  return ((((wr | (wa << 8)) << 8) | wg) << 8) | (wb & kBiasPatternClear);
}

}  // namespace tarn::render
