// The vibration mixer: effects mixed into two clamped motor levels, fades, loops, the eviction of
// a full mixer, the id stack, pauses, activity queries and the collector's mark.
#include "game/input/vibration_mixer.h"

#include <gtest/gtest.h>

#include "game/core/heap_collector.h"
#include "tests/game/input/input_test_support.h"

namespace tarn::input {
namespace {

using test::SentLevels;

class VibrationMixerTest : public test::InputTest {
 protected:
  void SetUp() override {
    InputTest::SetUp();
    mixer_ = NewMixer();
  }
  // The levels of one update of dt.
  std::pair<float, float> Step(float dt) {
    // The list is shared and keeps growing, so it is cleared to leave only this update's levels.
    // One update has to send exactly one pair, even when nothing plays.
    SentLevels().clear();
    VibrationMixerUpdate(mixer_, dt);
    EXPECT_EQ(SentLevels().size(), 1u);
    // Calling back() on an empty vector is undefined. The -1 pair cannot be mistaken for real
    // levels, since those are clamped to 0 and above.
    return SentLevels().empty() ? std::pair{-1.0f, -1.0f} : SentLevels().back();
  }
  // The default duration of 10 outlasts the steps taken in these tests, so an effect ends by
  // itself only where a test passes a shorter one.
  uint8_t Play(uint32_t motor, uint32_t resource, uint8_t loop = 0, float duration = 10.0f) {
    return VibrationMixerPlay(mixer_, motor, resource, loop, duration);
  }
  // Looks the record up again at each use, so giving mixer_ a new address after a collection is
  // enough to redirect every helper.
  VibrationMixer& m() { return Mixer(mixer_); }

  uint32_t mixer_ = 0;
};

TEST_F(VibrationMixerTest, EffectsMixIntoClampedMotorLevels) {
  struct Effect {
    float value;
    uint32_t motor;
  };
  // On one motor, 0.7 + 0.6 = 1.3 is clamped to 1. The -0.4 counts as 0 before the sum, so motor B
  // stays at 0.5 instead of falling to 0.1. An effect on both motors adds its 0.25 to each, giving
  // 0.75 on A next to the 0.5 there.
  struct Case {
    const char* name;
    std::vector<Effect> effects;
    float a, b;
  } cases[] = {
      {"two on motor A add up and clamp", {{0.7f, kMotorA}, {0.6f, kMotorA}}, 1.0f, 0.0f},
      {"a negative value adds nothing", {{0.5f, kMotorB}, {-0.4f, kMotorB}}, 0.0f, 0.5f},
      {"both motors", {{0.25f, kMotorBoth}, {0.5f, kMotorA}}, 0.75f, 0.25f},
      {"another motor drives neither", {{0.5f, 7}}, 0.0f, 0.0f},
      {"nothing playing", {}, 0.0f, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the effects of the case before, so that the levels do not add up across cases.
    VibrationMixerStop(mixer_, kAllEffects, 0.0f);
    for (const Effect& e : c.effects) Play(e.motor, NewConstantResource(e.value));
    const auto [a, b] = Step(0.1f);
    EXPECT_FLOAT_EQ(a, c.a);
    EXPECT_FLOAT_EQ(b, c.b);
  }
}

TEST_F(VibrationMixerTest, PlayTakesAReferenceAndAFreeId) {
  const uint32_t resource = NewConstantResource(0.5f);
  // A fresh stack holds the ids 0 to 7 with 7 on top. Two plays take 7 and 6, which leaves
  // free_top at 5.
  EXPECT_EQ(Play(kMotorA, resource), 7) << "the top of the fresh stack";
  EXPECT_EQ(Play(kMotorB, resource), 6);
  // One reference is the test's own and each of the two effects holds another.
  EXPECT_EQ(References(resource), 3);
  EXPECT_EQ(m().count, 2);
  EXPECT_EQ(m().free_top, 5);
  const VibrationEffect& e = m().effects[1];
  EXPECT_EQ(e.state, uint32_t(VibrationState::kPlaying));
  EXPECT_EQ(e.gain, 1.0f);
  EXPECT_EQ(e.time, 0.0f);
  EXPECT_EQ(e.motor, uint32_t(kMotorB));
}

TEST_F(VibrationMixerTest, AFinishedEffectIsRemovedAndTheLastTakesItsPlace) {
  const uint32_t short_one = NewConstantResource(0.2f);
  const uint32_t long_one = NewConstantResource(0.3f);
  const uint8_t first = Play(kMotorA, short_one, 0, 0.5f);
  const uint8_t second = Play(kMotorB, long_one, 0, 5.0f);
  EXPECT_FLOAT_EQ(Step(0.25f).first, 0.2f);
  // The time reaches 0.25 + 0.25 = 0.5, the full duration, so the effect is removed within this
  // update and no longer adds its 0.2.
  const auto [a, b] = Step(0.25f);  // the first reaches its duration
  EXPECT_EQ(a, 0.0f);
  EXPECT_FLOAT_EQ(b, 0.3f);
  EXPECT_EQ(m().count, 1);
  // The second effect has moved from index 1 to index 0, so an effect has to be followed by its id
  // and not by its index.
  EXPECT_EQ(m().effects[0].id, second);
  EXPECT_EQ(m().effects[1].resource, 0u) << "the vacated slot holds no resource";
  EXPECT_EQ(m().free_ids[m().free_top], first);
  EXPECT_EQ(References(short_one), 1);

  // The mixer's release of a resource's last reference frees it.
  At<math::CurveResource>(long_one).reference_count = 1;
  // With the count set back to 1 the mixer holds the only reference, so this stop has to free the
  // resource.
  VibrationMixerStop(mixer_, kAllEffects, 0.0f);
  EXPECT_FALSE(InUse(long_one));
}

TEST_F(VibrationMixerTest, AFadeEasesOutAndEnds) {
  // The effect loops, so its duration of 1 cannot end it before the fade of 2 does.
  Play(kMotorA, NewConstantResource(0.8f), 1, 1.0f);
  VibrationMixerStop(mixer_, 7, 2.0f);
  EXPECT_EQ(m().effects[0].state, uint32_t(VibrationState::kFading));
  EXPECT_EQ(VibrationMixerIsActive(mixer_, 7, kMotorA), 1u);
  // The fade follows 1 - 3r² + 2r³, where r is the part of the fade that has passed. After 0.5 of
  // 2 seconds r is 1/4, the factor is 0.84375 and the level is 0.675.
  EXPECT_FLOAT_EQ(Step(0.5f).first, 0.8f * (1.0f - 3.0f / 16 + 2.0f / 64));
  EXPECT_FLOAT_EQ(Step(0.5f).first, 0.4f) << "r = 1/2 halves the value";
  // At r = 3/4 the effect is still held; the next step brings r to 1 and removes it.
  Step(0.5f);
  EXPECT_EQ(m().count, 1);
  EXPECT_EQ(Step(0.5f).first, 0.0f) << "a completed fade removes the effect";
  EXPECT_EQ(m().count, 0);
}

TEST_F(VibrationMixerTest, AStopWithoutFadeEndsAtTheNextUpdate) {
  const uint32_t resource = NewConstantResource(0.5f);
  Play(kMotorA, resource, 1, 1.0f);
  VibrationMixerStop(mixer_, kAllEffects, 0.5f);
  // A stop by id without a fade overrides the running fade. The effect stops counting as active at
  // once, but its slot and its reference are given back by the next update.
  VibrationMixerStop(mixer_, 7, 0.0f);
  EXPECT_EQ(VibrationMixerIsActive(mixer_, kAllEffects, kMotorBoth), 0u);
  EXPECT_EQ(Step(0.1f).first, 0.0f);
  EXPECT_EQ(m().count, 0);
  EXPECT_EQ(References(resource), 1);
}

TEST_F(VibrationMixerTest, ALoopWrapsItsTimeOnce) {
  Play(kMotorA, NewRampResource(), 1, 1.0f);
  m().effects[0].time = 0.9f;
  // The time becomes 0.9 + 0.3 = 1.2 and wraps to 0.2. The ramp returns its own input, so the
  // level shows the wrapped time directly.
  EXPECT_NEAR(Step(0.3f).first, 0.2f, 1e-6f);
  EXPECT_NEAR(m().effects[0].time, 0.2f, 1e-6f);
  EXPECT_EQ(m().count, 1) << "a loop outlives its duration";
  // A step of more than two durations still takes one duration off, no more.
  Step(2.1f);
  EXPECT_NEAR(m().effects[0].time, 1.3f, 1e-6f);
}

TEST_F(VibrationMixerTest, ANinthEffectEvictsTheFirstThatDoesNotLoop) {
  uint32_t resources[8];
  uint8_t ids[8];
  for (uint32_t i = 0; i < 8; ++i) {
    resources[i] = NewConstantResource(0.1f);
    // Only the first two effects loop, so the one at index 2 is the first that can be evicted.
    ids[i] = Play(kMotorA, resources[i], i < 2 ? 1 : 0);
  }
  const uint32_t ninth = NewConstantResource(0.2f);
  // The id stack is empty at this point, so the new effect can only get the id that the eviction
  // has just given back.
  EXPECT_EQ(Play(kMotorB, ninth), ids[2]) << "the evicted effect's id";
  EXPECT_EQ(m().count, 8);
  EXPECT_EQ(References(resources[2]), 1);
  // Eviction closes the gap by moving the later effects down, which keeps their order. A finished
  // effect is replaced by the last one instead.
  const uint8_t want[8] = {ids[0], ids[1], ids[3], ids[4], ids[5], ids[6], ids[7], ids[2]};
  for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(m().effects[i].id, want[i]) << i;
  EXPECT_EQ(m().effects[7].resource, ninth);
  EXPECT_EQ(m().free_top, kNoFreeEffectId);

  // With every effect looping the first goes.
  for (uint32_t i = 0; i < 8; ++i) m().effects[i].loop = 1;
  EXPECT_EQ(Play(kMotorB, ninth), ids[0]);
  EXPECT_EQ(m().effects[0].id, ids[1]);
}

TEST_F(VibrationMixerTest, StopAllWithoutFadeRestoresTheIdStackAndReleasesEverything) {
  const uint32_t resource = NewConstantResource(0.5f);
  for (int i = 0; i < 5; ++i) Play(kMotorA, resource);
  Step(0.1f);
  VibrationMixerStop(mixer_, kAllEffects, 0.0f);
  // No update is needed here: stopping all effects without a fade empties the mixer at once.
  EXPECT_EQ(m().count, 0);
  EXPECT_EQ(m().free_top, 7);
  for (uint8_t j = 0; j < 8; ++j) {
    // The ids end up in their starting order, so the next play gets 7 again, just as in a new
    // mixer.
    EXPECT_EQ(m().free_ids[j], j);
    EXPECT_EQ(m().effects[j].resource, 0u);
  }
  EXPECT_EQ(References(resource), 1);
  EXPECT_EQ(Play(kMotorA, resource), 7);
}

TEST_F(VibrationMixerTest, PausedEffectsHoldTheirTimeAndAStopRemovesThem) {
  Play(kMotorA, NewConstantResource(0.5f));
  const uint8_t fading = Play(kMotorB, NewConstantResource(0.5f));
  // The second effect has to be fading before the pause, so that the two paused states can be told
  // apart.
  VibrationMixerStop(mixer_, int8_t(fading), 4.0f);
  VibrationMixerPause(mixer_, kAllEffects);
  EXPECT_EQ(m().effects[0].state, uint32_t(VibrationState::kPaused));
  EXPECT_EQ(m().effects[1].state, uint32_t(VibrationState::kPausedFading));
  EXPECT_EQ(Step(1.0f), std::pair(0.0f, 0.0f));
  // A whole second has gone by without moving the time, so a resumed effect would go on from where
  // it was held.
  EXPECT_EQ(m().effects[0].time, 0.0f);
  EXPECT_EQ(VibrationMixerIsActive(mixer_, kAllEffects, kMotorBoth), 0u);
  // The two effects have the ids 7 and 6, so a pause of id 3 matches nothing and changes nothing.
  VibrationMixerPause(mixer_, 3);  // no such id
  VibrationMixerStop(mixer_, kAllEffects, 1.0f);
  EXPECT_EQ(m().effects[0].fade_length, 0.0f) << "a paused effect stops without a fade";
  Step(0.1f);
  EXPECT_EQ(m().count, 0);
}

TEST_F(VibrationMixerTest, ActivityMatchesByIdAndMotor) {
  const uint8_t a = Play(kMotorA, NewConstantResource(0.5f));
  const uint8_t both = Play(kMotorBoth, NewConstantResource(0.5f));
  // The paused effect is the only one driving motor B, so each query that depends on it has to
  // answer 0.
  VibrationMixerPause(mixer_, int8_t(both));
  struct Case {
    int8_t id;
    uint32_t motor;
    uint32_t want;
  } cases[] = {
      {kAllEffects, kMotorBoth, 1}, {kAllEffects, kMotorA, 1}, {kAllEffects, kMotorB, 0},
      {int8_t(a), kMotorB, 0},      {int8_t(a), kMotorBoth, 1}, {int8_t(both), kMotorA, 0},
      {0, kMotorBoth, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VibrationMixerIsActive(mixer_, c.id, c.motor), c.want) << int(c.id) << " motor " << c.motor;
  }
}

TEST_F(VibrationMixerTest, TheMarkRelocatesTheOwnerAndEndsEveryEffect) {
  // Freed before the collection, this block leaves the gap that lets the records behind it move.
  const uint32_t hole = core::NewLocked(2048);
  const uint32_t moving = NewMixer();
  const uint32_t owner = Zeroed(64);
  const uint32_t shared = NewRampResource();
  const uint32_t last = NewRampResource();
  // Play raises the count to 1, so the release made by the mark brings it back to 0 while the
  // collection is still running.
  At<math::CurveResource>(last).reference_count = 0;  // only the mixer will hold it
  // Play and m() go through mixer_, so it has to point at the mixer that will move instead of the
  // one from SetUp.
  mixer_ = moving;
  m().owner = owner;
  Play(kMotorA, shared, 1, 1.0f);
  Play(kMotorB, shared, 1, 1.0f);
  Play(kMotorB, last, 1, 1.0f);
  EXPECT_EQ(References(shared), 3);
  core::HeapFreeLocked(hole);
  const size_t root = AddRoot(moving, tarn::test::FieldKind::kWord);
  const size_t owner_root = AddRoot(owner, tarn::test::FieldKind::kWord);
  const size_t shared_root = AddRoot(shared, tarn::test::FieldKind::kWord);
  bool marked_twice = true;
  SetRoots([&] {
    MarkRootArray();
    VibrationMixerMark(Root(root));
    marked_twice = core::GcVisitObject(Root(root));
  });
  core::GcCollect();
  EXPECT_FALSE(marked_twice);
  ASSERT_NE(Root(root), moving);
  mixer_ = Root(root);
  EXPECT_EQ(m().owner, Root(owner_root));
  EXPECT_EQ(m().count, 0);
  EXPECT_EQ(m().free_top, 7);
  for (const VibrationEffect& e : m().effects) EXPECT_EQ(e.resource, 0u);
  // The releases reached the resources where the compaction put them.
  ASSERT_NE(Root(shared_root), shared);
  // Two effects held this resource, so the mark's releases take the count from 3 back to the
  // test's own reference.
  EXPECT_EQ(References(Root(shared_root)), 1);
  // Evaluating the ramp reads its key table, so a result of 0.25 at 0.25 shows that the moved
  // resource still reaches its keys.
  EXPECT_NEAR(math::CurveEvaluate(Root(shared_root) + offsetof(math::CurveResource, curve), 0.25f), 0.25f, 1e-6f);
  EXPECT_TRUE(tarn::test::CheckHeapInvariants());
}

}  // namespace
}  // namespace tarn::input
