// The colour blend of the particle updates and the spin about a quaternion's own second axis.
#include "game/render/effects/particle_update.h"

#include <cmath>

#include "game/core/game_random.h"
#include "game/math/matrix_point.h"
#include "game/math/quat.h"
#include "game/math/quat_interp.h"
#include "game/render/effects/particle_system.h"
#include "tests/game/render/quat_reference.h"
#include "tests/support/heap_fixture.h"

namespace tarn::render {
namespace {

TEST(ColorLerpArgbTest, ChannelsBlendUpAndDownOnTheirLowBytes) {
  struct Case {
    uint32_t start, end;
    float t;
    uint32_t want;
  };
  const Case cases[] = {
      {0, 255, 0.0f, 0},        {0, 255, 1.0f, 255},      {0, 255, 0.5f, 127},
      {200, 100, 0.5f, 150},    {200, 100, 1.0f, 100},    {255, 0, 0.999f, 1},
      {0x1FF, 0x100, 1.0f, 0},  {10, 20, NAN, 10},        {10, 20, 1e30f, 10 + 0xFF},
  };
  for (const Case& c : cases) {
    const uint32_t got = ColorLerpArgb(c.start, c.end, 0, 0, 0, 0, 0, 0, c.t);
    EXPECT_EQ(got, (c.want & 0xFF) << 16) << c.start << " " << c.end << " " << c.t;
  }
  EXPECT_EQ(ColorLerpArgb(1, 3, 10, 30, 100, 50, 0, 255, 0.5f), 0x7F02144Bu);
}

// The console's conversion saturates far outside the 64-bit range too: its low byte is 0xFF
// for +huge (INT64_MAX) and 0 for NaN (INT64_MIN).
TEST(ColorLerpArgbTest, HugeAndNaNStepsUseTheSaturatedLowByte) {
  EXPECT_EQ(ColorLerpArgb(0, 1, 0, 0, 0, 0, 0, 0, 1e30f) >> 16 & 0xFF, 0xFFu);
  EXPECT_EQ(ColorLerpArgb(5, 1, 0, 0, 0, 0, 0, 0, 1e30f) >> 16 & 0xFF, 5u);
  EXPECT_EQ(ColorLerpArgb(5, 1, 0, 0, 0, 0, 0, 0, std::nanf("")) >> 16 & 0xFF, 5u);
  // At 2^63 the step saturates; the float just below it converts exactly, low byte 0.
  EXPECT_EQ(ColorLerpArgb(0, 1, 0, 0, 0, 0, 0, 0, 0x1p63f) >> 16 & 0xFF, 0xFFu);
  EXPECT_EQ(ColorLerpArgb(0, 1, 0, 0, 0, 0, 0, 0, std::nextafter(0x1p63f, 0.0f)) >> 16 & 0xFF, 0u);
  EXPECT_EQ(ColorLerpArgb(0, 1, 0, 0, 0, 0, 0, 0, -0x1p63f) >> 16 & 0xFF, 0u);
}

class QuatSpinTest : public test::GameHeapTest {
 protected:
  void SetUp() override {
    GameHeapTest::SetUp();
    *memory().At<orvix::be<float>>(0x82043FAC) = 0.5f;
    *memory().At<orvix::be<float>>(0x8209ADB0) = 2.0f;
  }
};

// The result is the turn by the angle about q's own second axis (q's rotation of (0, 1, 0)).
TEST_F(QuatSpinTest, TurnsAboutTheOwnSecondAxis) {
  const float s = std::sqrt(0.5f);
  const math::Quat starts[] = {{0, 0, 0, 1}, {s, 0, 0, s}, {0, 0, s, s}, {0.5f, 0.5f, 0.5f, 0.5f}};
  for (const math::Quat& start : starts) {
    math::Vec3 axis{0.0f, 1.0f, 0.0f};
    math::QuatRotateVector3(&start, &axis);
    const float angle = 0.8f;
    math::Quat q = start;
    QuatAboutOwnYAxis(&q, angle);
    EXPECT_NEAR(q.x, axis.x * std::sin(0.4f), 1e-5f);
    EXPECT_NEAR(q.y, axis.y * std::sin(0.4f), 1e-5f);
    EXPECT_NEAR(q.z, axis.z * std::sin(0.4f), 1e-5f);
    EXPECT_NEAR(q.w, std::cos(0.4f), 1e-5f);
  }
}

TEST_F(QuatSpinTest, NormalisationKeepsZeroAtZero) {
  math::Quat zero{0, 0, 0, 0};
  QuatNormaliseRefined(&zero);
  EXPECT_EQ(float(zero.x) + float(zero.y) + float(zero.z) + float(zero.w), 0.0f);
  math::Quat q{0, 0, 0, -3.0f};
  QuatNormaliseRefined(&q);
  EXPECT_FLOAT_EQ(q.w, -1.0f);
}

// A system, its definition and a block of kCapacity particles at fixed guest addresses, with the
// title's constants set to round values.
class ParticleUpdateTest : public test::GameHeapTest {
 protected:
  static constexpr uint32_t kBase = 0x40100000;
  static constexpr uint32_t kSystem = kBase, kDef = kBase + 0x100, kBlock = kBase + 0x400;
  static constexpr uint32_t kCapacity = 16;
  static constexpr float kMinStep = 0.001f;

  void SetUp() override {
    GameHeapTest::SetUp();
    CommitOrFail(kBase, 0x10000);
    const std::pair<uint32_t, float> constants[] = {
        {0x820446DC, kMinStep}, {0x8209A474, 0.0f}, {0x8209AD70, 1.0f},   {0x82043D2C, 1.0f},
        {0x8209AE2C, 1.0f},     {0x8209AE40, 1e-5f}, {0x8209B56C, 2e-5f}, {0x8209A484, 1.0f},
        {0x82043FAC, 0.5f},     {0x8209ADB0, 2.0f}};
    for (const auto& [address, value] : constants) At<orvix::be<float>>(address) = value;
    S().definition = kDef;
    S().block = kBlock;
    S().capacity = kCapacity;
    S().layout = kParticleLayoutPlain;
    D().kind = 0;
    D().capacity = kCapacity;
    D().life_unit = 1.0f;
    D().acceleration_unit = 1.0f;
  }
  ParticleSystem& S() { return At<ParticleSystem>(kSystem); }
  MaterialResource& D() { return At<MaterialResource>(kDef); }
  Particle& P(uint32_t i) { return At<Particle>(kBlock + 44 * i); }
  OrientedParticle& Q(uint32_t i) { return At<OrientedParticle>(kBlock + 64 * i); }

  // Live particle i: age, life in life units, middle time, marked by its x position.
  void Live(Particle& p, float age, uint8_t life, float x) {
    p = Particle{};
    p.age = age;
    p.life = life;
    p.middle_time = uint8_t(life / 2);
    p.position.x = x;
  }
};

TEST_F(ParticleUpdateTest, SystemsWithoutDefinitionOrBlockOrEnoughTimeAreUntouched) {
  S().live_count = 1;
  Live(P(0), 0.0f, 10, 1.0f);
  for (uint32_t which : {0u, 1u}) {
    S().step_accumulator = 0.0f;
    (which == 0 ? S().definition : S().block) = 0;
    ParticleSystemUpdate(kSystem, 0.5f);
    EXPECT_EQ(float(S().step_accumulator), 0.0f);
    S().definition = kDef;
    S().block = kBlock;
  }
  ParticleSystemUpdate(kSystem, kMinStep);
  EXPECT_EQ(float(S().step_accumulator), kMinStep) << "at the minimum the time only accumulates";
  EXPECT_EQ(float(P(0).age), 0.0f);
  ParticleSystemUpdate(kSystem, kMinStep);
  EXPECT_EQ(float(S().step_accumulator), 0.0f);
  EXPECT_FLOAT_EQ(P(0).age, 2 * kMinStep) << "the whole accumulated time is the step";
  EXPECT_FLOAT_EQ(S().emission_accumulator, 2 * kMinStep);
}

// Ages 1 to 5 with life 2 after a step of 1: the dead ones are replaced by the last live one,
// which is aged in the same pass; an age equal to the life survives.
TEST_F(ParticleUpdateTest, RemovalSwapsInTheLastParticleAndUpdatesItInTheSamePass) {
  const float ages[] = {0.5f, 2.5f, 1.0f, 3.0f, 0.0f};
  S().live_count = 5;
  for (uint32_t i = 0; i < 5; ++i) Live(P(i), ages[i], 2, float(i));
  S().flags = 0x0400;
  ParticleSystemUpdate(kSystem, 1.0f);
  ASSERT_EQ(S().live_count, 3u);
  EXPECT_EQ(S().flags, 0u) << "bit 10 is cleared by every processed update";
  const float want_x[] = {0.0f, 4.0f, 2.0f};
  const float want_age[] = {1.5f, 1.0f, 2.0f};
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(float(P(i).position.x), want_x[i]) << i;
    EXPECT_EQ(float(P(i).age), want_age[i]) << i;
  }
  S().live_count = 1;
  Live(P(0), 5.0f, 2, 7.0f);
  ParticleSystemUpdate(kSystem, 1.0f);
  EXPECT_EQ(S().live_count, 0u) << "the last one just shrinks the count";
}

TEST_F(ParticleUpdateTest, MotionAccelerationDampingAndDistanceLimit) {
  S().live_count = 1;
  Live(P(0), 0.0f, 100, 0.0f);
  P(0).velocity.x = 2.0f;
  P(0).acceleration = 3;
  ParticleSystemUpdate(kSystem, 0.5f);
  EXPECT_FLOAT_EQ(P(0).velocity.z, 1.5f) << "third-axis acceleration × step";
  EXPECT_FLOAT_EQ(P(0).position.x, 1.0f);
  EXPECT_FLOAT_EQ(P(0).position.z, 0.75f);

  S().flags = ParticleSystemFlags::kAccelerate;
  S().acceleration = {1.0f, 0.0f, 0.0f};
  ParticleSystemUpdate(kSystem, 0.5f);
  EXPECT_FLOAT_EQ(P(0).velocity.x, 3.0f) << "the system acceleration is not scaled by the step";

  S().flags = 0;
  S().damping = 0.5f;
  P(0).age = 49.5f;  // k = age × damping × step / life = 50 × 0.5 × 0.5 / 100
  ParticleSystemUpdate(kSystem, 0.5f);
  EXPECT_FLOAT_EQ(P(0).velocity.x, 3.0f * (1.0f - 0.125f));

  S().damping = 0.0f;
  S().flags = ParticleSystemFlags::kDistanceLimit;
  S().distance_limit_squared = 0.0f;
  ParticleSystemUpdate(kSystem, 0.5f);
  EXPECT_EQ(float(P(0).velocity.x) + float(P(0).velocity.y) + float(P(0).velocity.z), 0.0f)
      << "a limit of 0 stops every particle";
}

TEST_F(ParticleUpdateTest, ColourAndSecondKeyFollowTheKeysAroundTheMiddleTime) {
  S().live_count = 1;
  Live(P(0), 0.0f, 20, 0.0f);  // middle at 10
  const uint8_t keys[9] = {0, 100, 200, 10, 10, 10, 255, 0, 255};
  std::copy(keys, keys + 9, S().colour_keys);
  P(0).alpha_keys[0] = 255, P(0).alpha_keys[1] = 55, P(0).alpha_keys[2] = 0;
  P(0).second_keys[0] = 0, P(0).second_keys[1] = 200, P(0).second_keys[2] = 100;
  ParticleSystemUpdate(kSystem, 5.0f);  // t = 0.5 before the middle
  EXPECT_EQ(uint32_t(P(0).colour), 0x9B320A80u);
  EXPECT_EQ(P(0).second_key, 100);
  ParticleSystemUpdate(kSystem, 10.0f);  // age 15: t = 0.5 after it
  EXPECT_EQ(uint32_t(P(0).colour), 0x1C960A7Fu);
  EXPECT_EQ(P(0).second_key, 150);
}

TEST_F(ParticleUpdateTest, OtherKindsEmptyTheSystemAndCountsPastTheCapacityAreBounded) {
  D().kind = 3;
  S().live_count = 4;
  ParticleSystemUpdate(kSystem, 1.0f);
  EXPECT_EQ(S().live_count, 0u);
  D().kind = 0;
  S().live_count = 0xFFFF;
  for (uint32_t i = 0; i < kCapacity; ++i) Live(P(i), 0.0f, 10, float(i));
  ParticleSystemUpdate(kSystem, 1.0f);
  EXPECT_EQ(S().live_count, kCapacity);
}

// Each swarm particle draws five numbers: the pull uses the first, the jitter the second and one
// per axis after it.
TEST_F(ParticleUpdateTest, SwarmPullsTowardTheCentreWithFiveDrawsPerParticle) {
  D().kind = kParticleKindSwarm;
  S().live_count = 3;
  S().position = {10.0f, 0.0f, 0.0f};
  for (uint32_t i = 0; i < 3; ++i) {
    Live(P(i), 0.0f, 0, 0.0f);
    P(i).velocity.x = 0.0f;  // no jitter
    P(i).velocity.y = 1.0f;  // pull
  }
  *core::kGameRandomSeed = 0;
  ParticleSystemUpdate(kSystem, 1.0f);
  uint32_t seed = 0, pulls[3];
  for (uint32_t i = 0; i < 3; ++i)
    for (uint32_t k = 0; k < 5; ++k) {
      seed = core::GameRandomStep(seed);
      if (k == 0) pulls[i] = seed;
    }
  EXPECT_EQ(uint32_t(*core::kGameRandomSeed), seed);
  EXPECT_EQ(S().live_count, 3u);
  for (uint32_t i = 0; i < 3; ++i) {
    const float pull = 10.0f * (1.0f * (1e-5f * float(pulls[i]) * 1.0f));
    EXPECT_FLOAT_EQ(P(i).position.x, 10.0f * pull) << i;
    EXPECT_EQ(float(P(i).age), 0.0f) << "swarm particles do not age";
  }
}

class OrientedUpdateTest : public ParticleUpdateTest {
 protected:
  void SetUp() override {
    ParticleUpdateTest::SetUp();
    S().layout = 0;
    S().live_count = 1;
    Live(Q(0).base, 0.0f, 100, 0.0f);
    Q(0).base.spin = 1;
    D().spin_keys[0] = D().spin_keys[1] = D().spin_keys[2] = 1.0f;
  }
};

TEST_F(OrientedUpdateTest, FreeSpinOfZeroAnglesNegatesTheOrientation) {
  Q(0).orientation = {0.6f, 0.0f, 0.0f, 0.8f};
  OrientedParticleSystemUpdate(kSystem, 1.0f);
  EXPECT_FLOAT_EQ(Q(0).orientation.x, -0.6f);
  EXPECT_FLOAT_EQ(Q(0).orientation.w, -0.8f);
  Q(0).orientation = {0.0f, 0.0f, 0.0f, 0.0f};
  OrientedParticleSystemUpdate(kSystem, 1.0f);
  EXPECT_EQ(float(Q(0).orientation.w), 0.0f) << "all zero stays all zero";
}

// Velocity alignment (which wins over the camera) is the turn from the reference axis to the
// velocity, replaced by the spin about its own second axis: the math library's turn by the spin
// about the axis the alignment takes the second axis to.
TEST_F(OrientedUpdateTest, VelocityAlignmentAgainstTheQuaternionReference) {
  D().orientation_flags = 0x3;
  D().spin_weights[1] = 0.25f;
  const math::Vec3 axis{0.0f, 1.0f, 0.0f};
  At<math::Vec3>(0x828F1F24) = axis;
  const math::Vec3 velocities[] = {{1.0f, 0.0f, 0.0f}, {0.0f, 0.6f, 0.8f}, {-2.0f, 1.0f, 2.0f}, {0.0f, 3.0f, 0.0f}};
  for (const math::Vec3& velocity : velocities) {
    SCOPED_TRACE(testing::Message() << float(velocity.x) << " " << float(velocity.y) << " " << float(velocity.z));
    Live(Q(0).base, 0.0f, 100, 0.0f);
    Q(0).base.spin = 1;
    Q(0).base.velocity = velocity;
    S().live_count = 1;
    OrientedParticleSystemUpdate(kSystem, 1.0f);
    math::Quat aligned;
    math::QuatFromTwoVectors(&aligned, &axis, &velocity);
    math::Vec3 own_second = axis;
    math::QuatRotateVector3(&aligned, &own_second);
    math::Quat want;
    math::QuatFromAxisAngle(&want, &own_second, 0.25f);  // the half angle is 0.5 × the spin here
    test::ExpectQuatNear(Q(0).orientation, test::Ref(want), 2e-6);
  }
}

TEST_F(OrientedUpdateTest, CameraFacingTakesTheCameraRotation) {
  constexpr uint32_t kOwner = kBase + 0x8000, kView = kBase + 0x8400, kMatrix = kBase + 0x8500;
  At<orvix::be<uint32_t>>(0x826671D0) = kOwner;
  At<orvix::be<uint32_t>>(kOwner + 592) = kView;
  At<orvix::be<uint32_t>>(kView + 4) = kMatrix;
  math::Matrix44& cam = At<math::Matrix44>(kMatrix);
  cam = math::Matrix44{};
  cam.m[1][1] = -1.0f;  // n = (0, 1, 0)
  cam.m[2][2] = 1.0f;   // rows x, y, z: the identity
  D().orientation_flags = 0x1;
  Q(0).orientation = {0.6f, 0.0f, 0.0f, 0.8f};
  OrientedParticleSystemUpdate(kSystem, 1.0f);
  EXPECT_FLOAT_EQ(Q(0).orientation.w, 1.0f);
  EXPECT_FLOAT_EQ(Q(0).orientation.x, 0.0f);
}

// Free spin turns each particle by the yaw, pitch and roll of its spin after its own orientation.
TEST_F(OrientedUpdateTest, FreeSpinAgainstTheQuaternionReference) {
  D().spin_weights[0] = 0.3f;
  D().spin_weights[1] = -0.5f;
  D().spin_weights[2] = 0.7f;
  const math::Quat start{0.0f, 0.6f, 0.0f, 0.8f};
  Q(0).orientation = start;
  OrientedParticleSystemUpdate(kSystem, 1.0f);  // a spin of 1: the angles are the weights
  auto turn = [](math::Vec3 axis, float a) {
    math::Quat q;
    math::QuatFromAxisAngle(&q, &axis, a);  // the half angle is 0.5 × the angle here
    return q;
  };
  const math::Quat first = turn({1, 0, 0}, 0.3f), second = turn({0, 1, 0}, -0.5f), third = turn({0, 0, 1}, 0.7f);
  const test::RefQuat spin = test::Negated(test::Mul(test::Mul(test::Ref(third), test::Ref(second)), test::Ref(first)));
  const math::Quat& got = Q(0).orientation;
  test::ExpectQuatNear(got, test::Mul(test::Ref(start), spin), 2e-6);
  test::ExpectTurnsLike(got, {first, second, third, start}, 1e-5f);
}

// Facing the camera: the turn whose rows are the negated first and second camera rows and the
// third one, whatever the particle's orientation was.
TEST_F(OrientedUpdateTest, CameraFacingAgainstTheQuaternionReference) {
  constexpr uint32_t kOwner = kBase + 0x8000, kView = kBase + 0x8400, kMatrix = kBase + 0x8500;
  At<orvix::be<uint32_t>>(0x826671D0) = kOwner;
  At<orvix::be<uint32_t>>(kOwner + 592) = kView;
  At<orvix::be<uint32_t>>(kView + 4) = kMatrix;
  math::Quat view;
  const math::Vec3 axis{0.48f, 0.6f, 0.64f};
  math::QuatFromAxisAngle(&view, &axis, 1.1f);
  math::Matrix44& cam = At<math::Matrix44>(kMatrix);
  cam = math::Matrix44{};
  math::QuatToMatrix(&view, &cam, 1);
  cam.m[3][0] = 7.0f;  // the camera's position plays no part
  D().orientation_flags = 0x1;
  Q(0).orientation = {0.6f, 0.0f, 0.0f, 0.8f};
  OrientedParticleSystemUpdate(kSystem, 1.0f);

  math::Matrix44 got;
  math::QuatToMatrix(&Q(0).orientation, &got, 1);
  const float want[3][3] = {{-cam.m[0][0], -cam.m[0][1], -cam.m[0][2]},
                            {-cam.m[1][0], -cam.m[1][1], -cam.m[1][2]},
                            {cam.m[2][0], cam.m[2][1], cam.m[2][2]}};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(float(got.m[r][c]), want[r][c], 1e-5f) << r << " " << c;
  const float length = float(Q(0).orientation.x) * Q(0).orientation.x + float(Q(0).orientation.y) * Q(0).orientation.y +
                       float(Q(0).orientation.z) * Q(0).orientation.z + float(Q(0).orientation.w) * Q(0).orientation.w;
  EXPECT_NEAR(length, 1.0f, 1e-5f);
}

TEST_F(OrientedUpdateTest, RemovalCopiesAllSixtyFourBytes) {
  S().live_count = 2;
  Q(0).base.age = 500.0f;
  Live(Q(1).base, 0.0f, 100, 9.0f);
  Q(1).orientation = {0.0f, 0.0f, 0.6f, 0.8f};
  D().orientation_flags = 0x1;  // no camera: the orientation is kept
  At<orvix::be<uint32_t>>(0x826671D0) = 0;
  OrientedParticleSystemUpdate(kSystem, 1.0f);
  ASSERT_EQ(S().live_count, 1u);
  EXPECT_EQ(float(Q(0).base.position.x), 9.0f);
  EXPECT_FLOAT_EQ(Q(0).orientation.z, 0.6f);
}

}  // namespace
}  // namespace tarn::render
