// The effect pool's step: clock and freeze handling, frame and age lifetimes, substeps of motion,
// size, fade, sphere containment and spin, and the release of expired records.
#include "game/render/effects/effect_pool.h"

#include <cmath>

#include "orvix/console/crt_math.h"
#include "tests/support/effect_pool_filler.h"
#include "tests/support/heap_fixture.h"

namespace tarn::render {
namespace {

using Flags = EffectFlagBits;
// Expected values are built from this same constant with the same order of float operations as the
// step, which is what lets the tests compare with EXPECT_EQ instead of a tolerance.
constexpr float kS = kEffectStepLength;

// Gives each test a fresh pool, spawns records into it, moves the clock with Step and then reads
// the records back in place. Release leaves most of a record's fields untouched, so the tests can
// also inspect a record after it has expired.
class EffectPoolTest : public test::GameHeapTest {
 protected:
  // Both globals are cleared before the pool is created, so the assertion proves that this create
  // call filled in the pool address.
  void SetUp() override {
    GameHeapTest::SetUp();
    *g_effect_pool = 0;
    *g_effect_freeze = 0;
    EffectRecordPoolCreate(0);
    ASSERT_NE(*g_effect_pool, 0u);
  }
  EffectRecordPool& Pool() { return test::EffectPoolOf(*g_effect_pool); }
  // Returns the record's index, which Rec and Live take. The default owner is nonzero because an
  // owner word of 0 marks a released record.
  uint32_t Spawn(const EffectRecord& r, uint32_t owner = 0x1000) { return test::EffectPoolSpawn(Pool(), owner, r); }
  EffectRecord& Rec(uint32_t k) { return Pool().records[k]; }
  // Bits are counted from the low end of each 32-bit word: record 33 is bit 1 of word 1.
  bool Live(uint32_t k) { return (uint32_t(Pool().live_mask[k / 32]) & (1u << (k % 32))) != 0; }
  // Takes an absolute clock reading, not a duration. The pool derives the step from its own
  // last_time, so a test that has already ticked must pass a later time.
  void Step(float time) { EffectPoolStep(*g_effect_pool, time); }
  // A tick that runs exactly n substeps on a fresh record: half a substep more than n.
  static float Substeps(float n) { return (n + 0.5f) / kEffectSubstepRate; }
};

// A refused tick keeps the previous step of 1.0 instead of zeroing it, unlike a frozen tick. The
// record has a velocity so that a substep run by mistake would show in its position.
TEST_F(EffectPoolTest, AClockThatStandsOrGoesBackChangesNothing) {
  EffectRecord r = test::QuietEffectRecord();
  r.flags = Flags::kMotionDamped;
  r.velocity[0] = 3.0f;
  const uint32_t k = Spawn(r);
  Step(1.0f);
  const float step = Pool().step;
  const uint32_t frames = Pool().frame_counter;
  const EffectRecord before = Rec(k);
  // The first value repeats the clock and the second turns it back. last_time must stay at 1.0
  // after both, or the next forward tick would count the same time twice.
  for (const float t : {1.0f, 0.5f}) {
    Step(t);
    EXPECT_EQ(float(Pool().step), step) << t;
    EXPECT_EQ(uint32_t(Pool().frame_counter), frames) << t;
    EXPECT_EQ(float(Pool().last_time), 1.0f) << t;
    EXPECT_EQ(float(Rec(k).age), float(before.age)) << t;
    EXPECT_EQ(float(Rec(k).position[0]), float(before.position[0])) << t;
  }
}

// Frozen ticks leave last_time at 1.0 and count no frame. The tick at 4.0 therefore sees a step of
// 4 - 1 = 3, and the age goes from 1 to 4 in one go.
TEST_F(EffectPoolTest, TheFreezeZeroesTheStepAndTheNextTickTakesTheWholeGap) {
  const uint32_t k = Spawn(test::QuietEffectRecord());
  Step(1.0f);
  *g_effect_freeze = 1;
  Step(2.0f);
  Step(3.0f);
  EXPECT_EQ(float(Pool().step), 0.0f);
  EXPECT_EQ(float(Pool().last_time), 1.0f);
  EXPECT_EQ(uint32_t(Pool().frame_counter), 1u);
  EXPECT_EQ(float(Rec(k).age), 1.0f);
  *g_effect_freeze = 0;
  Step(4.0f);
  EXPECT_EQ(float(Pool().step), 3.0f);
  EXPECT_EQ(float(Rec(k).age), 4.0f);
}

// The frame limit is inclusive: with a lifetime of 5 the record survives the fifth frame after its
// birth and goes on the sixth. Release clears the flag word, the owner, the live bit and the
// count.
TEST_F(EffectPoolTest, AFrameLifetimeCountsFramesAfterBirthAndReleasesBeforeAgeing) {
  EffectRecord r = test::QuietEffectRecord();
  r.flags = Flags::kFrameLifetime;
  r.frame_lifetime = 5;
  const uint32_t k = Spawn(r, 0x2000);
  for (int frame = 1; frame <= 5; ++frame) Step(float(frame));
  EXPECT_TRUE(Live(k)) << "five frames past the birth frame";
  const float age = Rec(k).age;
  Step(6.0f);
  EXPECT_FALSE(Live(k));
  EXPECT_EQ(float(Rec(k).age), age) << "released before its age was updated";
  EXPECT_EQ(uint32_t(Rec(k).flags), 0u);
  EXPECT_EQ(uint32_t(Pool().owners[k]), 0u);
  EXPECT_EQ(uint32_t(Pool().live_count), 0u);
}

// The age limit is exclusive, unlike the frame limit: an age of 0.5 + 0.5 = 1.0 releases the
// record with lifetime 1.0, while 1.0 is still below 1.5. The stored age of 1.0 shows that ageing
// comes before this check.
TEST_F(EffectPoolTest, AnAgeThatReachesTheLifetimeReleasesTheRecord) {
  EffectRecord r = test::QuietEffectRecord();
  r.lifetime = 1.0f;
  const uint32_t reaches = Spawn(r);
  r.lifetime = 1.5f;
  const uint32_t below = Spawn(r);
  Step(0.5f);
  Step(1.0f);
  EXPECT_FALSE(Live(reaches));
  EXPECT_TRUE(Live(below));
  EXPECT_EQ(uint32_t(Pool().live_count), 1u);
  EXPECT_EQ(float(Rec(reaches).age), 1.0f) << "fields other than the flag word keep their values";
}

TEST_F(EffectPoolTest, SubstepsFollowTheAgeInWholeStepLengths) {
  EffectRecord r = test::QuietEffectRecord();
  r.flags = Flags::kMotionDamped;
  r.velocity[0] = 6.0f;
  const uint32_t k = Spawn(r);
  Step(0.4f / kEffectSubstepRate);  // less than one substep: ages, does not move
  EXPECT_EQ(float(Rec(k).simulated_time), 0.0f);
  EXPECT_EQ(float(Rec(k).position[0]), 0.0f);
  EXPECT_GT(float(Rec(k).age), 0.0f);
  // Brings the age to 3.5 substeps, of which three whole ones run. The remaining half stays as the
  // difference between age and simulated_time.
  Step(Substeps(3.0f));
  // Summed step by step because the pool accumulates the same way; 3 * kS could round differently
  // in the last bit.
  float simulated = 0.0f, x = 0.0f;
  for (int i = 0; i < 3; ++i) {
    simulated += kS;
    x += 6.0f * kS;
  }
  EXPECT_EQ(float(Rec(k).simulated_time), simulated);
  EXPECT_EQ(float(Rec(k).position[0]), x);
}

TEST_F(EffectPoolTest, MotionKinds) {
  struct Case {
    uint32_t kind;
    bool moves, accelerates;
  };
  // Kinds 2 and 3 have the same expectations for a single substep. Kinds 4, 9 and 15 stand for
  // values without a motion of their own and must behave like kind 0.
  const Case cases[] = {{0, false, false}, {1, true, false}, {2, true, true},  {3, true, true},
                        {4, false, false}, {9, false, false}, {15, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    EffectRecord r = test::QuietEffectRecord();
    r.flags = c.kind | Flags::kSizeGrow | Flags::kFadeIn | Flags::kSpin;
    r.damping = 0.25f;
    for (int i = 0; i < 4; ++i) {
      r.position[i] = float(i);
      r.velocity[i] = 2.0f + float(i);
      r.acceleration[i] = 8.0f;
      r.acceleration_change[i] = 60.0f;
    }
    r.growth[0] = 60.0f;
    r.fade_rate = -6.0f;
    r.spin_rate = 60.0f;
    const uint32_t k = Spawn(r);
    // The clock runs on from case to case, so the target is relative to last_time. A bare
    // Substeps(1.0f) would not advance the clock after the first case.
    Step(float(Pool().last_time) + Substeps(1.0f));
    const EffectRecord& e = Rec(k);
    // Size, fade and spin run whatever the motion kind.
    EXPECT_EQ(float(e.size[0]), 2.0f + kS * 60.0f);
    EXPECT_EQ(float(e.colour[3]), 1.0f + kS * -6.0f);
    EXPECT_EQ(float(e.angle), kS * 60.0f);
    for (int i = 0; i < 4; ++i) {
      // Damping is a fraction taken off per substep and is not scaled by the step length: lane 0
      // goes from 2.0 to 1.5.
      const float v = (2.0f + float(i)) * (1.0f - 0.25f);
      if (!c.moves) {
        EXPECT_EQ(float(e.position[i]), float(i));
        EXPECT_EQ(float(e.velocity[i]), 2.0f + float(i));
        EXPECT_EQ(float(e.last_motion[i]), 0.0f);
      } else if (!c.accelerates) {
        // For kind 1 last_motion holds the damped velocity itself; for the accelerating kinds
        // below it holds the displacement, already multiplied by the step length.
        EXPECT_EQ(float(e.velocity[i]), v);
        EXPECT_EQ(float(e.last_motion[i]), v);
        EXPECT_EQ(float(e.position[i]), float(i) + v * kS) << "the fourth lane too";
      } else {
        // The substep uses the acceleration as it was at its start, 8, and only then adds the
        // change of 60 * kS for the next one. The damped velocity is added to the gathered part to
        // give the motion.
        const float gathered = 8.0f * kS;
        const float t = gathered + v;
        EXPECT_EQ(float(e.gathered_velocity[i]), gathered);
        EXPECT_EQ(float(e.last_motion[i]), t * kS);
        EXPECT_EQ(float(e.position[i]), float(i) + t * kS);
        EXPECT_EQ(float(e.acceleration[i]), 8.0f + 60.0f * kS);
      }
    }
    EffectRecordRelease(Pool(), k);
  }
}

// The fade-in is clamped to exactly 1 and the record lives on. The fade-out is not clamped: its
// negative value is stored and the record is released.
TEST_F(EffectPoolTest, FadeInStopsAtTheUnitAndFadeOutDiesAtZeroWithItsValueStored) {
  EffectRecord r = test::QuietEffectRecord();
  r.flags = Flags::kFadeIn;
  r.colour[3] = 0.99f;
  r.fade_rate = 30.0f;
  const uint32_t in = Spawn(r);
  r.flags = Flags::kFadeOut;
  r.colour[3] = 0.1f;
  r.fade_rate = -30.0f;
  const uint32_t out = Spawn(r);
  // Leaves room for two substeps, so a simulated_time of one kS proves that a release ends the
  // record's remaining substeps.
  Step(Substeps(2.0f));
  EXPECT_EQ(float(Rec(in).colour[3]), 1.0f);
  EXPECT_TRUE(Live(in));
  EXPECT_FALSE(Live(out));
  EXPECT_EQ(float(Rec(out).colour[3]), 0.1f + kS * -30.0f) << "released in its first substep";
  EXPECT_EQ(float(Rec(out).simulated_time), kS);
}

// Both records shrink by the same amount along y only. One size component at or below zero is
// enough to release the first, while plain growth lets the second carry on with a negative size.
TEST_F(EffectPoolTest, GrowAndDieEndsAtAZeroSize) {
  EffectRecord r = test::QuietEffectRecord();
  r.flags = Flags::kSizeGrowDie;
  r.size[1] = 0.01f;
  r.growth[1] = -1.0f;
  const uint32_t dies = Spawn(r);
  r.flags = Flags::kSizeGrow;
  const uint32_t grows = Spawn(r);
  Step(Substeps(1.0f));
  EXPECT_FALSE(Live(dies));
  EXPECT_TRUE(Live(grows));
  EXPECT_LT(float(Rec(grows).size[1]), 0.0f);
}

// The reach is the distance from the centre plus size x. When it exceeds the radius, size x
// becomes radius minus distance: 4 - 3.5 = 0.5. A result of zero or less is stored and releases
// the record, as with 4 - 5 = -1.
TEST_F(EffectPoolTest, TheSphereShrinksSizeXToKeepTheReachInside) {
  struct Case {
    const char* name;
    float x, size, radius;
    bool live;
    float size_after;
  };
  const Case cases[] = {
      {"reach equals the radius", 3.0f, 1.0f, 4.0f, true, 1.0f},
      {"reach beyond by less than size", 3.5f, 1.0f, 4.0f, true, 0.5f},
      {"distance at the radius", 4.0f, 1.0f, 4.0f, false, 0.0f},
      {"distance beyond by size", 5.0f, 1.0f, 4.0f, false, -1.0f},
      {"at the centre", 0.0f, 1.0f, 4.0f, true, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EffectRecord r = test::QuietEffectRecord();
    r.flags = Flags::kSphere;
    // The sphere sits away from the origin, so a distance measured from the origin instead of the
    // centre would fail.
    r.position[0] = 10.0f + c.x;
    r.position[1] = 20.0f;
    r.sphere_centre[0] = 10.0f;
    r.sphere_centre[1] = 20.0f;
    r.sphere_radius = c.radius;
    r.size[0] = c.size;
    const uint32_t k = Spawn(r);
    Step(float(Pool().last_time) + Substeps(1.0f));
    EXPECT_EQ(Live(k), c.live);
    EXPECT_EQ(float(Rec(k).size[0]), c.size_after);
    // The step has already released the records that died, so only the survivors are released
    // here.
    if (Live(k)) EffectRecordRelease(Pool(), k);
  }
}

// The angle must advance with the rate already updated in the same substep; the old rate would
// give 0.5 + kS * 6 instead.
TEST_F(EffectPoolTest, SpinAdvancesTheRateThenTheAngleAndRefreshesSineAndCosine) {
  EffectRecord r = test::QuietEffectRecord();
  r.flags = Flags::kSpin | Flags::kSpinAcceleration;
  r.angle = 0.5f;
  r.spin_rate = 6.0f;
  r.spin_acceleration = 120.0f;
  const uint32_t k = Spawn(r);
  Step(Substeps(1.0f));
  const float rate = 6.0f + kS * 120.0f;
  const float angle = 0.5f + kS * rate;
  EXPECT_EQ(float(Rec(k).spin_rate), rate);
  EXPECT_EQ(float(Rec(k).angle), angle);
  // Uses the console sine and cosine on the angle widened to double, because the host's own
  // functions may differ in the last bits.
  EXPECT_EQ(float(Rec(k).angle_cosine), float(orvix::console::GuestCos(double(angle))));
  EXPECT_EQ(float(Rec(k).angle_sine), float(orvix::console::GuestSin(double(angle))));
  // Without the spin flag the angle and its sine stay.
  r.flags = Flags::kSpinAcceleration;
  r.angle_sine = 0.125f;
  // The acceleration flag alone still advances the rate. The stored sine of 0.125 does not belong
  // to the angle 0.5, so an unwanted refresh would be seen.
  const uint32_t still = Spawn(r);
  Step(float(Pool().last_time) + Substeps(1.0f));
  EXPECT_EQ(float(Rec(still).angle), 0.5f);
  EXPECT_EQ(float(Rec(still).angle_sine), 0.125f);
  EXPECT_EQ(float(Rec(still).spin_rate), rate);
}

TEST_F(EffectPoolTest, EveryLiveRecordOfEveryMaskWordIsStepped) {
  EffectRecord r = test::QuietEffectRecord();
  for (uint32_t i = 0; i < kEffectRecordCount; ++i) test::EffectPoolSpawn(Pool(), 0x1000 + i, r);
  ASSERT_EQ(uint32_t(Pool().live_count), kEffectRecordCount);
  // With the pool full, a spawn takes the record with the smallest animation start.
  Rec(4000).animation_start = -1.0f;
  // A takeover does not add to live_count, which the later count of full minus four depends on.
  EXPECT_EQ(test::EffectPoolSpawn(Pool(), 0x9000, r), 4000u);
  // Records 31 and 32 lie on either side of a mask word border, and 4991 = 155 * 32 + 31 is the
  // top bit of word 155.
  for (const uint32_t k : {0u, 31u, 32u, 4991u}) Rec(k).lifetime = 0.5f;
  Step(0.5f);
  EXPECT_EQ(uint32_t(Pool().live_count), kEffectRecordCount - 4);
  for (const uint32_t k : {0u, 31u, 32u, 4991u}) EXPECT_FALSE(Live(k)) << k;
  EXPECT_EQ(float(Rec(4990).age), 0.5f);
}

}  // namespace
}  // namespace tarn::render
