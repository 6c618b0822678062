// Emission's draws and shapes: the seed chain, each shape's draws and geometry around an axis,
// the basis switch for an axis along the reference, and the byte and colour rules.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "game/render/effects/particle_emit.h"
#include "tests/support/heap_fixture.h"

namespace tarn::render {
namespace {

constexpr float kPi = 3.14159265f;
// The modulus of the seed step: draws run from 0 to 139967, so a draw divided by this is a
// fraction below 1.
constexpr float kDrawSpan = 139968.0f;

// Host floats for the geometry checks; Get and Put convert from and to the engine's vector type.
struct F3 {
  float x, y, z;
};
F3 Get(const math::Vec3& v) { return {v.x, v.y, v.z}; }
math::Vec3 Put(F3 f) {
  math::Vec3 v;
  v.x = f.x;
  v.y = f.y;
  v.z = f.z;
  return v;
}
float Dot(F3 a, F3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
F3 Sub(F3 a, F3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float Length(F3 a) { return std::sqrt(Dot(a, a)); }

class ParticleEmitTest : public test::GameHeapTest {
 protected:
  void SetUp() override {
    GameHeapTest::SetUp();
    SetK(kParticleZeroK, 0.0f);
    SetK(kParticleOneK, 1.0f);
    SetK(kParticleFractionK, 1.0f / kDrawSpan);
    SetK(kParticleCentredScaleK, 2.0f / kDrawSpan);
    // Maps the range of a draw onto one full turn, so the azimuth can point anywhere around the
    // axis.
    SetK(kParticleAngleK, 2.0f * kPi / kDrawSpan);
    SetK(kParticleAzimuthOffsetK, kPi);
    SetK(kParticleConeAngleK, 1.0f / kDrawSpan);
    // π / 180, so the tilt is given in degrees: 90 becomes a right angle in the ring test below.
    SetK(kParticleTiltK, 0.0174532924f);
    SetK(kParticleParallelToleranceK, 1.0e-4f);
    SetK(kParticleSegmentCentreK, 0.5f);
  }
  void SetK(uint32_t address, float value) { At<orvix::be<float>>(address) = value; }

  static EmitterShapeInput Input(F3 pos, F3 axis, float radius, float size, float second) {
    return {Put(pos), Put(axis), radius, size, second};
  }
};

TEST_F(ParticleEmitTest, TheChainFromZeroAndItsRange) {
  // Each step is (seed × 3877 + 29573) mod 139968, and the new seed is also the draw. From 0 that
  // is 29573, and then 29573 × 3877 + 29573 = 114684094, which leaves 50302.
  ParticleDrawChain chain(0);
  EXPECT_EQ(chain.Draw(), 29573u);
  EXPECT_EQ(chain.Draw(), 50302u);
  EXPECT_EQ(chain.Draw(), 75003u);
  // The product wraps at 32 bits before the modulus.
  ParticleDrawChain high(0xFFFFFFFFu);
  // 0xFFFFFFFF acts as −1 on 32 bits, so the sum is −3877 + 29573 = 25696, already below the
  // modulus. A 64-bit product would give another chain.
  EXPECT_EQ(high.Draw(), (0xFFFFFFFFu * 3877u + 29573u) % 139968u);
  EXPECT_EQ(high.seed(), (0xFFFFFFFFu * 3877u + 29573u) % 139968u);
}

TEST_F(ParticleEmitTest, EachShapeDrawsItsCount) {
  struct Case {
    uint32_t shape;
    uint32_t draws;
  };
  // The shape byte's top two bits choose the space and are not part of the shape.
  const Case cases[] = {{0, 3}, {1, 3}, {2, 2}, {3, 1}, {4, 5}, {5, 1}, {6, 1}, {7, 3}, {8, 0}, {63, 0}, {0xC3, 1}};
  // The reference chain starts at the same seed and takes the expected number of draws; equal
  // seeds then mean equal counts. 0xC3 loses its top two bits and is shape 3 with one draw, while
  // 8 and 63 are unknown shapes and take none.
  for (const Case& c : cases) {
    ParticleDrawChain chain(12345), reference(12345);
    EmitterShapeStep(c.shape, Input({1, 2, 3}, {0, 1, 0}, 2.0f, 0.5f, 1.0f), chain);
    for (uint32_t i = 0; i < c.draws; ++i) reference.Draw();
    EXPECT_EQ(chain.seed(), reference.seed()) << "shape " << c.shape;
  }
}

TEST_F(ParticleEmitTest, UnknownShapesStartAtTheEmitterWithoutDirection) {
  ParticleDrawChain chain(7);
  const EmitterShapeResult r = EmitterShapeStep(9, Input({1, 2, 3}, {0, 1, 0}, 2.0f, 0.5f, 1.0f), chain);
  const F3 p = Get(r.p), d = Get(r.d);
  EXPECT_EQ(p.x, 1.0f);
  EXPECT_EQ(p.y, 2.0f);
  EXPECT_EQ(p.z, 3.0f);
  // A zero vector, not the axis: a caller cannot count on a direction of unit length for an
  // unknown shape.
  EXPECT_EQ(Length(d), 0.0f);
}

TEST_F(ParticleEmitTest, PointAndSphereGeometry) {
  const F3 pos{1, 2, 3};
  ParticleDrawChain chain(99), reference(99);
  const EmitterShapeResult point = EmitterShapeStep(0, Input(pos, {0, 1, 0}, 2.0f, 0.5f, 1.0f), chain);
  EXPECT_EQ(Get(point.p).x, 1.0f);
  EXPECT_EQ(Get(point.p).z, 3.0f);
  // Exact equality needs the fused form. A separate multiplication and subtraction round twice and
  // can differ in the last bit.
  EXPECT_EQ(Get(point.d).x, std::fma(float(reference.Draw()), 2.0f / kDrawSpan, -1.0f));
  for (uint32_t seed : {1u, 500u, 77777u}) {
    ParticleDrawChain c(seed);
    const EmitterShapeResult s = EmitterShapeStep(7, Input(pos, {0, 1, 0}, 2.5f, 0.5f, 1.0f), c);
    const F3 off = Sub(Get(s.p), pos);
    EXPECT_NEAR(Length(off), 2.5f, 1e-5f);
    // The sphere's direction is the offset from the emitter itself, so its length is the radius,
    // 2.5 here, and not 1.
    EXPECT_EQ(Get(s.d).x, off.x);
    EXPECT_EQ(Get(s.d).z, off.z);
  }
}

TEST_F(ParticleEmitTest, ASphereDrawNearZeroTakesTheFallbackDirection) {
  // Tiny centred draws (|r × scale − K1| below the near-zero bound) with K1 small as well, so the
  // fallback (K0, K1, K0) is told apart from a scaled draw.
  const float one = 1.0e-7f;
  // A draw is below 1.4e5, so draw × 1e-12 − 1e-7 stays between −1e-7 and about 4e-8 for each
  // component. That leaves a vector too short to normalise, and the fallback (0, 1e-7, 0) times
  // the radius 2 gives the expected y of 2e-7.
  SetK(kParticleCentredScaleK, 1.0e-12f);
  SetK(kParticleOneK, one);
  ParticleDrawChain chain(5);
  const EmitterShapeResult s = EmitterShapeStep(7, Input({0, 0, 0}, {0, 1, 0}, 2.0f, 0.5f, 1.0f), chain);
  EXPECT_EQ(Get(s.p).x, 0.0f);
  EXPECT_EQ(Get(s.p).y, one * 2.0f);
  EXPECT_EQ(Get(s.p).z, 0.0f);
}

TEST_F(ParticleEmitTest, PlaneShapesStayAcrossTheAxis) {
  const F3 pos{1, 2, 3};
  // The first axis lies along the first reference direction and switches to the second.
  for (const F3 axis : {F3{0, 0, 1}, F3{0, 1, 0}, F3{0.6f, 0.0f, 0.8f}, F3{0.0f, 0.01f, 0.99995f}}) {
    // Several seeds per axis, so that the checks cover different azimuths and not one lucky angle.
    for (uint32_t seed : {3u, 4242u, 100000u}) {
      ParticleDrawChain c3(seed);
      const EmitterShapeResult circle = EmitterShapeStep(3, Input(pos, axis, 3.0f, 2.0f, 0.0f), c3);
      const F3 off = Sub(Get(circle.p), pos);
      EXPECT_NEAR(Length(off), 3.0f, 1e-5f);
      EXPECT_NEAR(Dot(off, axis), 0.0f, 1e-5f);
      EXPECT_EQ(Get(circle.d).x, axis.x);
      EXPECT_EQ(Get(circle.d).z, axis.z);

      ParticleDrawChain c6(seed);
      const EmitterShapeResult ring = EmitterShapeStep(6, Input(pos, axis, 3.0f, 2.0f, 0.0f), c6);
      const F3 d = Get(ring.d);
      EXPECT_NEAR(Length(d), 1.0f, 1e-5f);  // tilt 0: the outward radial direction
      // Compares with the offset of the circle above. That works because circle and ring both take
      // a single draw from the same seed and so share the azimuth. A unit direction along an
      // offset of length 3 gives 3.
      EXPECT_NEAR(Dot(d, off), 3.0f, 1e-4f);

      ParticleDrawChain c6t(seed);
      const EmitterShapeResult tilted = EmitterShapeStep(6, Input(pos, axis, 3.0f, 2.0f, 90.0f), c6t);
      EXPECT_NEAR(Dot(Get(tilted.d), axis), 1.0f, 1e-5f);  // a right angle turns it onto the axis

      ParticleDrawChain c1(seed);
      const EmitterShapeResult cone = EmitterShapeStep(1, Input(pos, axis, 0.0f, 0.5f, 4.0f), c1);
      const F3 cd = Get(cone.d);
      EXPECT_NEAR(Length(cd), 1.0f, 1e-5f);
      // The size is the cone's largest angle from the axis in radians, so the cosine never falls
      // below cos(0.5).
      EXPECT_GE(Dot(cd, axis), std::cos(0.5f) - 1e-5f);
      const F3 cp = Sub(Get(cone.p), pos);
      // The last input bounds how far along its direction a cone particle may start.
      EXPECT_LE(Length(cp), 4.0f + 1e-5f);
      EXPECT_NEAR(Dot(cp, cd), Length(cp), 1e-4f);  // the start lies along the direction
    }
  }
}

TEST_F(ParticleEmitTest, TheDiscDrawsItsAngleFirstAndItsRadiusSecond) {
  const F3 pos{0, 0, 0}, axis{0, 1, 0};
  ParticleDrawChain chain(31337), reference(31337);
  const EmitterShapeResult disc = EmitterShapeStep(2, Input(pos, axis, 2.0f, 2.0f, 0.0f), chain);
  // Skips the angle draw. The next draw is the radius, linear in the draw: half the draw range
  // lands at half the disc radius.
  reference.Draw();
  const float rho = (1.0f / kDrawSpan) * (2.0f * float(reference.Draw()));
  EXPECT_NEAR(Length(Get(disc.p)), rho, 1e-5f);
  EXPECT_NEAR(Dot(Get(disc.p), axis), 0.0f, 1e-6f);
}

TEST_F(ParticleEmitTest, SegmentsLieAcrossTheAxisAroundTheEmitter) {
  const F3 pos{1, 2, 3}, axis{0, 1, 0};
  for (uint32_t seed : {8u, 90000u}) {
    ParticleDrawChain c5(seed);
    const EmitterShapeResult s = EmitterShapeStep(5, Input(pos, axis, 4.0f, 2.0f, 0.0f), c5);
    const F3 off = Sub(Get(s.p), pos);
    EXPECT_LE(Length(off), 2.0f + 1e-5f);  // centre 0.5: at most half the length either way
    EXPECT_NEAR(Dot(off, axis), 0.0f, 1e-6f);
    EXPECT_EQ(Get(s.d).y, 1.0f);
  }
  // With a length of 0 the segment shrinks to the emitter's position, whatever the draw was.
  ParticleDrawChain zero(8);
  const EmitterShapeResult none = EmitterShapeStep(5, Input(pos, axis, 0.0f, 2.0f, 0.0f), zero);
  EXPECT_EQ(Get(none.p).x, 1.0f);
  EXPECT_EQ(Get(none.p).z, 3.0f);
}

TEST_F(ParticleEmitTest, TheSwarmColourPacksAlphaRedGreenBlue) {
  // 2^23. A float between 2^23 and 2^24 holds its whole number in the low mantissa bits, so the
  // low byte of kBias + 128 is 128 and no conversion to an integer is needed. The arguments come
  // as red, green, blue, alpha, while alpha is packed on top.
  constexpr float kBias = 8388608.0f;
  EXPECT_EQ(ParticleSwarmColourPack(kBias + 0, kBias + 128, kBias + 64, kBias + 255), 0xFF008040u);
  EXPECT_EQ(ParticleSwarmColourPack(kBias + 1, kBias + 2, kBias + 3, kBias + 4), 0x04010203u);
}

TEST_F(ParticleEmitTest, VariationDrawsSpanOneMinusToOnePlus) {
  ParticleDrawChain chain(0), reference(0);
  // A variation of 0.25 spans 0.75 to 1.25. The first draw from 0 is 29573, so the result is 0.75
  // + 0.5 × 29573 / 139968, about 0.856.
  const float lo = 1.0f - 0.25f;
  EXPECT_EQ(chain.Variation(0.25f), std::fma(1.0f / kDrawSpan, (1.25f - lo) * float(reference.Draw()), lo));
  // No variation: the base itself, while the draw is still taken.
  EXPECT_EQ(chain.Variation(3.0f, 0.0f), 3.0f);
  // Keeps the reference in step: the draw has to be spent even where the variation is 0, or later
  // values in the chain would shift.
  reference.Draw();
  EXPECT_EQ(chain.seed(), reference.seed());
}

}  // namespace
}  // namespace tarn::render
