// The emission frame on guest records: entry, budget and capacity rules, the count from the
// accumulator, the seed's advance per made particle, the record bytes of both layouts and of the
// swarm fill, and the byte rule.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>

#include "game/core/game_random.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/math/quat.h"
#include "game/render/effects/particle_emit.h"
#include "game/render/effects/particle_system.h"
#include "game/math/quat_interp.h"
#include "tests/game/render/quat_reference.h"
#include "tests/support/heap_fixture.h"

namespace tarn::render {
namespace {

constexpr uint32_t kCapacity = 8;
constexpr uint16_t kEmitting = ParticleSystemFlags::kEmitting;
constexpr uint32_t kAlignReference = 0x828F1F24;

class ParticleEmitFrameTest : public test::GameHeapTest {
 protected:
  void SetUp() override {
    GameHeapTest::SetUp();
    // Emission reads its constants from guest memory, so they have to be in place before the first
    // call. A draw lies between 0 and 139967: times 1/139968 it becomes a fraction below 1, and
    // times 2/139968 it spans 0 to just under 2, which is centred by subtracting 1.
    const std::pair<uint32_t, float> constants[] = {
        {kParticleZeroK, 0.0f},           {kParticleOneK, 1.0f},          {kParticleFractionK, 1.0f / 139968.0f},
        {kParticleCentredScaleK, 2.0f / 139968.0f}, {kParticleAngleK, 1.0e-4f}, {kParticleAzimuthOffsetK, 3.0f},
        {kParticleParallelToleranceK, 1.0e-4f},     {0x8209AD74, 1.0f},         {0x8209AE0C, 1.0f},
        {0x82057804, 1.0f},               {0x8209A470, 0.0f},             {0x8209ADB0, 2.0f},
        {0x8209AE7C, 8388608.0f},         {0x8209B574, 1.0f}};
    for (const auto& [address, value] : constants) At<orvix::be<float>>(address) = value;
    At<math::Vec3>(kAlignReference) = Vec(0, 0, 1);
    system_ = New(sizeof(ParticleSystem));
    def_ = New(sizeof(MaterialResource));
    // Sized for the larger 64-byte record, 8 × 64 = 512 bytes, so the same block serves the tests
    // of both layouts.
    block_ = New(kCapacity * uint32_t(sizeof(OrientedParticle)));
    Sys().definition = def_;
    Sys().block = block_;
    Sys().capacity = kCapacity;
    Sys().flags = kEmitting;
    Sys().layout = kParticleLayoutPlain;
    Sys().rate_factor = 1.0f;
    Sys().speed_factor = 1.0f;
    Sys().life_factor = 1.0f;
    Sys().scale.x = 1.0f;
    Sys().position = Vec(1, 2, 3);
    Sys().direction = Vec(0, 1, 0);
    Def().kind = 1;
    // The particle count is the accumulator times the rate with the fraction cut off, so 0.1 gives
    // 3 and 0.05 gives 1 (from 1.5).
    Def().rate = 30;
    Def().shape_space = 3;  // circle: one shape draw
    Def().shape_size = 2.0f;
    Def().base_speed = 4.0f;
    Def().middle_key_fraction = 0.5f;
    *core::kGameRandomSeed = 1234;
  }
  static math::Vec3 Vec(float x, float y, float z) {
    math::Vec3 v;
    v.x = x;
    v.y = y;
    v.z = z;
    return v;
  }
  // Allocates under the heap lock and clears the bytes. The tests set just the fields they care
  // about and rely on zero in the others, such as budget, live_count and speed_variation.
  uint32_t New(uint32_t size) {
    core::HeapLockScope lock;
    const uint32_t a = core::HeapNew(size);
    EXPECT_NE(a, 0u);
    for (uint32_t i = 0; i < size; ++i) core::GuestRef<uint8_t>(a + i) = 0;
    return a;
  }
  ParticleSystem& Sys() { return At<ParticleSystem>(system_); }
  MaterialResource& Def() { return At<MaterialResource>(def_); }
  Particle& Plain(uint32_t slot) { return At<Particle>(block_ + uint32_t(sizeof(Particle)) * slot); }
  // Plain and Oriented are two views of the same block with different strides: slot 1 is at byte
  // 44 in one and at byte 64 in the other. A test has to read through the view that matches the
  // layout it emitted with.
  OrientedParticle& Oriented(uint32_t slot) { return At<OrientedParticle>(block_ + uint32_t(sizeof(OrientedParticle)) * slot); }
  // The seed after a number of draws, computed without emitting anything. It serves both as the
  // expected final seed and as the value of a particular draw.
  static uint32_t Advanced(uint32_t seed, uint32_t draws) {
    for (uint32_t i = 0; i < draws; ++i) seed = core::GameRandomStep(seed);
    return seed;
  }

  // Guest addresses and not host pointers; the accessors above translate them on each use.
  uint32_t system_ = 0, def_ = 0, block_ = 0;
};

TEST_F(ParticleEmitFrameTest, EntryBudgetCapacityAndCount) {
  // The first four numbers and the accumulator are the state before one emission, the *_after
  // members the state expected behind it.
  struct Case {
    const char* name;
    uint8_t kind;
    uint16_t budget, live, capacity;
    float accumulator;
    uint16_t live_after, budget_after;
    bool emitting_after;
    float accumulator_after;
  };
  // Kind 0 spends a budget and stops: 0.2 × 30 = 6 is cut to budget − 1 = 3. In the kind 1 cases
  // the rate and the free slots decide: 0.17 × 30 gives 5, but 6 live of 8 leaves room for 2. The
  // accumulator goes to 0 once a count was taken, so fractions and dropped particles are lost. It
  // is kept when the count is 0 or the array is exactly full, whereas a live count of 9 above the
  // capacity of 8 clears it.
  const Case cases[] = {
      {"budget 1 makes none and stops", 0, 1, 0, 8, 0.1f, 0, 0, false, 0.0f},
      {"budget 0 with live particles keeps emitting", 0, 0, 2, 8, 0.1f, 2, 0, true, 0.1f},
      {"budget 0 and nothing alive stops", 0, 0, 0, 8, 0.1f, 0, 0, false, 0.1f},
      {"budget 4 yields 3 and stops", 0, 4, 0, 8, 0.2f, 3, 0, false, 0.0f},
      {"a full array keeps its time", 1, 0, 8, 8, 0.1f, 8, 0, true, 0.1f},
      {"a count of 0 keeps its time", 1, 0, 0, 8, 0.01f, 0, 0, true, 0.01f},
      {"0.1 at 30 makes 3", 1, 0, 0, 8, 0.1f, 3, 0, true, 0.0f},
      {"0.099 at 30 makes 2", 1, 0, 0, 8, 0.099f, 2, 0, true, 0.0f},
      {"0.05 at 30 makes 1", 1, 0, 0, 8, 0.05f, 1, 0, true, 0.0f},
      {"a count past the capacity is dropped", 1, 0, 6, 8, 0.17f, 8, 0, true, 0.0f},
      {"a swarm fills every free slot", 2, 0, 3, 8, 0.04f, 8, 0, true, 0.0f},
      {"a live count above the capacity makes none", 1, 0, 9, 8, 0.1f, 9, 0, true, 0.0f},
  };
  for (const Case& c : cases) {
    Def().kind = c.kind;
    Sys().budget = c.budget;
    Sys().live_count = c.live;
    Sys().capacity = c.capacity;
    // One system runs through the whole table, so the fields an emission changes are set again for
    // each case. Without this line, the first case that stops would leave the emitting bit cleared
    // for those after it.
    Sys().flags = kEmitting;
    Sys().emission_accumulator = c.accumulator;
    ParticleSystemEmit(system_);
    EXPECT_EQ(uint16_t(Sys().live_count), c.live_after) << c.name;
    EXPECT_EQ(uint16_t(Sys().budget), c.budget_after) << c.name;
    EXPECT_EQ((Sys().flags & kEmitting) != 0, c.emitting_after) << c.name;
    // Exact comparison is sound here: the accumulator is either left untouched or set to 0, never
    // reduced by a computed amount.
    EXPECT_EQ(float(Sys().emission_accumulator), c.accumulator_after) << c.name;
  }
}

TEST_F(ParticleEmitFrameTest, AnUnresolvedDefinitionOrMissingBlockEmitsNothing) {
  // Enough time for three particles, so it is the missing definition or block that prevents them
  // and not a count of 0.
  Sys().emission_accumulator = 0.1f;
  Sys().definition = 0;
  ParticleSystemEmit(system_);
  Sys().definition = def_;
  Sys().block = 0;
  ParticleSystemEmit(system_);
  EXPECT_EQ(uint16_t(Sys().live_count), 0);
  // The untouched seed shows that both calls returned before taking a draw.
  EXPECT_EQ(*core::kGameRandomSeed, 1234u);
}

TEST_F(ParticleEmitFrameTest, TheSeedAdvancesByTheMadeParticlesDraws) {
  struct Case {
    const char* name;
    uint8_t kind, layout;
    uint16_t orientation, live;
    uint32_t draws;
  };
  // Circle: one shape draw; nine fill draws, ten for 64-byte ones, three more when random.
  const Case cases[] = {{"plain", 1, kParticleLayoutPlain, 0, 5, 3 * 10},
                        {"oriented identity", 1, 0, 0x0000, 5, 3 * 11},
                        {"oriented aligned", 1, 0, 0x000E, 5, 3 * 11},
                        {"oriented rolled", 1, 0, 0x000C, 5, 3 * 12},
                        {"oriented random", 1, 0, 0x0008, 5, 3 * 14},
                        {"swarm", 2, kParticleLayoutPlain, 0, 5, 3 * 3},
                        {"none made", 1, kParticleLayoutPlain, 0, 8, 0}};
  for (const Case& c : cases) {
    *core::kGameRandomSeed = 777;
    Def().kind = c.kind;
    Def().orientation_flags = c.orientation;
    Sys().layout = c.layout;
    // Five live of eight leaves three free slots. The swarm, which fills what is free, therefore
    // makes three particles like the others, whose count is 0.1 × 30 = 3. The last case starts
    // full and must not draw at all.
    Sys().live_count = c.live;
    Sys().emission_accumulator = 0.1f;
    ParticleSystemEmit(system_);
    // Comparing seeds checks the number of draws without looking at the particles. A draw added to
    // or dropped from any particle would shift the random values of everything emitted after it.
    EXPECT_EQ(*core::kGameRandomSeed, Advanced(777, c.draws)) << c.name;
  }
}

TEST_F(ParticleEmitFrameTest, ThePlainRecordsBytes) {
  Def().shape_space = 3 | ParticleDefSpace::kEmitter;  // origin = the emitter position
  // Definition keys 0 and 2 become record bytes 0 and 1, and second key 4 becomes byte 2, so the
  // record takes every other key. The fractions show truncation: 255.9 gives 255, and 300.7 gives
  // 300, whose low byte is 44.
  Def().alpha_keys[0] = 255.9f;
  Def().alpha_keys[2] = 16.0f;
  Def().second_keys[4] = 300.7f;
  // The life byte becomes 61. The middle time is 61 × 0.5 = 30.5, stored as 30.
  Sys().life_factor = 61.0f;
  Sys().emission_accumulator = 0.05f;
  // A pattern no expected value shares tells a field that emission wrote as 0 from one it never
  // touched.
  std::memset(&Plain(0), 0xAB, sizeof(Particle));
  ParticleSystemEmit(system_);
  const Particle& p = Plain(0);
  EXPECT_EQ(float(p.age), 0.0f);
  // The circle's start lies at the radius across the axis, relative to the emitter.
  EXPECT_NEAR(float(p.position.x) * p.position.x + float(p.position.z) * p.position.z, 4.0f, 1e-4f);
  // The circle lies across the +y axis and the position is relative to the emitter. With the
  // emitter's own position added it would be 2.
  EXPECT_EQ(float(p.position.y), 0.0f);
  // No speed variation: every particle flies at the base speed along the axis.
  EXPECT_EQ(float(p.velocity.y), 4.0f);
  EXPECT_EQ(p.life, 61);
  EXPECT_EQ(p.middle_time, 30);
  EXPECT_EQ(p.acceleration, 1);
  EXPECT_EQ(p.alpha_keys[0], 255);
  EXPECT_EQ(p.alpha_keys[1], 16);
  EXPECT_EQ(p.second_keys[2], 44);
  // The update writes these.
  EXPECT_EQ(uint32_t(p.colour), 0xABABABABu);
  EXPECT_EQ(p.second_key, 0xAB);
  EXPECT_EQ(p.spin, 0xAB);

  Sys().life_factor = -1.0f;
  // The previous emission set the accumulator to 0, so it needs new time. The live count carries
  // over, which is why this particle lands in slot 1.
  Sys().emission_accumulator = 0.05f;
  ParticleSystemEmit(system_);
  // The low byte of −1 as an integer: negative lives wrap and are not clamped to 0.
  EXPECT_EQ(Plain(1).life, 0xFF);
}

TEST_F(ParticleEmitFrameTest, OrientedRecordsAreAlignedAndOrientedByTheirFlags) {
  // Layout 0 selects the 64-byte records that carry a quaternion.
  Sys().layout = 0;
  EXPECT_EQ(block_ % 16, 0u);  // the heap's payloads are 16-aligned, so every orientation is
  Def().orientation_flags = 0x000E;
  Sys().emission_accumulator = 0.05f;
  ParticleSystemEmit(system_);
  math::Quat expected;
  // The flight direction is taken from the emitted record, so the expected rotation starts from
  // the very bits that emission used. That makes the byte comparison below possible.
  const math::Vec3 v = Oriented(0).base.velocity;
  // The order of the arguments matters: the rotation takes the reference direction into the
  // velocity. Swapped, it would be the inverse turn.
  math::QuatFromTwoVectors(&expected, &At<math::Vec3>(kAlignReference), &v);
  EXPECT_EQ(std::memcmp(&Oriented(0).orientation, &expected, sizeof(math::Quat)), 0);

  Def().orientation_flags = 0x0000;
  Sys().emission_accumulator = 0.05f;
  ParticleSystemEmit(system_);
  const math::Quat& q = Oriented(1).orientation;
  EXPECT_EQ(float(q.x), 0.0f);
  EXPECT_EQ(float(q.y), 0.0f);
  EXPECT_EQ(float(q.z), 0.0f);
  EXPECT_EQ(float(q.w), 1.0f);
  // Oriented records get their spin at emission. In the plain record the same byte is left alone,
  // as ThePlainRecordsBytes checks.
  EXPECT_EQ(Oriented(1).base.spin, 1);
}

// The rolled alignment turns by the roll about the mesh's own second axis and then into the flight;
// the random orientation is the yaw, pitch and roll of three draws, the first draw the last angle.
// Both against the math library's quaternions of the same turns (the angle quaternion negated).
TEST_F(ParticleEmitFrameTest, RolledAndRandomOrientationsAgainstTheQuaternionReference) {
  constexpr float kAngle = 2.0e-5f;  // angles of a draw up to 2.8
  constexpr float kHalfScale = 0.5f;
  At<orvix::be<float>>(kParticleAngleK) = kAngle;
  At<orvix::be<float>>(0x82043FAC) = kHalfScale;
  // A unit vector (0.36 + 0.64 = 1) away from the coordinate axes, so the roll about y and the
  // alignment do not commute and a wrong order shows.
  At<math::Vec3>(kAlignReference) = Vec(0, 0.6f, 0.8f);
  Sys().layout = 0;
  Sys().direction = Vec(1, 0, 0);
  const math::Vec3 y_axis = Vec(0, 1, 0), x_axis = Vec(1, 0, 0), z_axis = Vec(0, 0, 1);
  // Before the orientation: the circle's draw, the speed and the eight bytes.
  constexpr uint32_t kDrawsBefore = 10;
  // The turn of angle a of the angle quaternion about an axis, as the math library makes it.
  auto turn = [&](const math::Vec3& axis, float a) {
    math::Quat q;
    // The library takes a whole angle while the scale constant yields a half angle: 2 × 0.5 × a is
    // a turn of a.
    math::QuatFromAxisAngle(&q, &axis, 2.0f * kHalfScale * a);
    return q;
  };

  *core::kGameRandomSeed = 4321;
  // Aligned orientation plus one roll draw. The circle, the speed and the eight bytes use draws 1
  // to 10, so the roll is draw 11. The remaining fill draw of a 64-byte record follows it, which
  // makes twelve in all.
  Def().orientation_flags = 0x000C;
  Sys().emission_accumulator = 0.05f;
  ParticleSystemEmit(system_);
  {
    SCOPED_TRACE("rolled");
    const float roll = kAngle * float(Advanced(4321, kDrawsBefore + 1));
    math::Quat aligned;
    const math::Vec3 v = Oriented(0).base.velocity;
    math::QuatFromTwoVectors(&aligned, &At<math::Vec3>(kAlignReference), &v);
    const math::Quat spun = turn(y_axis, roll);
    const math::Quat& got = Oriented(0).orientation;
    // The right factor acts first, so the mesh rolls before it is aligned. q and −q are the same
    // rotation, but the comparison is by component, so the sign has to match as well.
    test::ExpectQuatNear(got, test::Negated(test::Mul(test::Ref(aligned), test::Ref(spun))), 2e-6);
    // Checks the turn itself, with the steps listed in the order they act.
    test::ExpectTurnsLike(got, {spun, aligned}, 1e-5f);
  }

  *core::kGameRandomSeed = 4321;
  // The seed is back at 4321, so draws 11 to 13 are again known in advance. The live count is now
  // 1, so the particle goes to slot 1.
  Def().orientation_flags = 0x0008;
  Sys().emission_accumulator = 0.05f;
  ParticleSystemEmit(system_);
  {
    SCOPED_TRACE("random");
    const float r1 = float(Advanced(4321, kDrawsBefore + 1)), r2 = float(Advanced(4321, kDrawsBefore + 2)),
                r3 = float(Advanced(4321, kDrawsBefore + 3));
    // Draw 13 turns about x, draw 12 about y and draw 11 about z: the draws are used in the
    // reverse of the order in which the turns act.
    const math::Quat first = turn(x_axis, kAngle * r3), second = turn(y_axis, kAngle * r2),
                     third = turn(z_axis, r1 * kAngle);
    const math::Quat& got = Oriented(1).orientation;
    // The product reads right to left: x turn, then y, then z.
    test::ExpectQuatNear(got, test::Negated(test::Mul(test::Mul(test::Ref(third), test::Ref(second)), test::Ref(first))),
                         2e-6);
    test::ExpectTurnsLike(got, {first, second, third}, 1e-5f);
  }
}

TEST_F(ParticleEmitFrameTest, TheSwarmFillKeepsAgeAndKeysAndPacksItsColour) {
  Def().kind = kParticleKindSwarm;
  Def().shape_space = ParticleDefSpace::kEmitter;  // ignored: swarm starts at the emitter itself
  // Red 0, green 128 and blue 64 with alpha 255 pack to 0xFF008040, alpha in the top byte.
  Def().colour_keys[0] = 0.0f;
  Def().colour_keys[1] = 128.0f;
  Def().colour_keys[2] = 64.0f;
  Def().alpha_keys[0] = 255.0f;
  Def().second_keys[0] = 12.0f;
  Def().speed_variation = 1.0f;
  Sys().layout = 0;  // swarm particles are 44 bytes whatever the layout says
  // Two free slots. The time alone would give one particle (0.05 × 30 = 1.5), but a swarm fills
  // both.
  Sys().live_count = 6;
  Sys().emission_accumulator = 0.05f;
  // Marks slots 6 and 7 at the 44-byte stride, bytes 264 to 351 of the block. If emission followed
  // the layout field, slot 6 would begin at byte 384 and these records would keep the pattern.
  std::memset(&Plain(6), 0xAB, 2 * sizeof(Particle));
  ParticleSystemEmit(system_);
  EXPECT_EQ(uint16_t(Sys().live_count), kCapacity);
  for (uint32_t slot : {6u, 7u}) {
    const Particle& p = Plain(slot);
    EXPECT_EQ(uint32_t(p.colour), 0xFF008040u);
    EXPECT_EQ(p.second_key, 12);
    EXPECT_EQ(float(p.position.x), 1.0f);
    EXPECT_EQ(float(p.position.z), 3.0f);
    EXPECT_EQ(p.life, 0xAB);
    EXPECT_EQ(p.alpha_keys[0], 0xAB);
    // Compares raw bits, because the age must be untouched and not merely equal as a number. The
    // pattern reads the same in either byte order.
    uint32_t age_bits;
    std::memcpy(&age_bits, &p.age, 4);
    EXPECT_EQ(age_bits, 0xABABABABu);
    EXPECT_GE(float(p.velocity.x), 0.0f);
    EXPECT_LE(float(p.velocity.x), 4.0f);
  }
}

TEST_F(ParticleEmitFrameTest, TheByteOfAValue) {
  struct Case {
    float x;
    uint8_t byte;
  };
  // The value is cut toward zero to a saturating 32-bit integer and its low byte kept. So 300.7
  // gives 300 − 256 = 44, −0.9 gives 0 and −1 gives 0xFF. 1e30 saturates to 0x7FFFFFFF, low byte
  // 0xFF, and −1e30 to 0x80000000, low byte 0, which is also the result for NaN.
  const Case cases[] = {{30.5f, 30},     {-1.0f, 0xFF},    {300.7f, 44},
                        {255.9f, 255},   {-0.9f, 0},       {1.0e30f, 0xFF},
                        {-1.0e30f, 0x00}, {std::numeric_limits<float>::quiet_NaN(), 0}};
  for (const Case& c : cases) EXPECT_EQ(ParticleByte(c.x), c.byte) << c.x;
}

}  // namespace
}  // namespace tarn::render
