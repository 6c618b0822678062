// The listener proximity test through the guest convention: the request flags that pass or fail
// without measuring, a candidate exactly at the radius, excluded candidates with and without the
// class B flag, candidates whose objects give no position, full-matrix positions, distances that
// are not numbers, and no listener record at all.
#include "game/sound/sound_proximity.h"

#include <limits>

#include "game/sound/sound_request_records.h"
#include "tests/game/sound/sound_front_end_fixture.h"

namespace tarn::sound::test {
namespace {

// SetUp publishes a fresh listener record through g_sound_listener_record and puts object_ at (1,
// 2, 3), so a candidate's distance is its offset from that point.
class SoundProximityTest : public SoundFrontEndTest {
 protected:
  void SetUp() override {
    SoundFrontEndTest::SetUp();
    listener_ = New(sizeof(SoundListenerRecord));
    *g_sound_listener_record = listener_;
    object_ = Object(1.0f, 2.0f, 3.0f);
  }
  // Appends to the array embedded in the listener record. The id is read from next_id without
  // moving it on, so this helper hands out no unique ids. A failed append leaves only this helper,
  // since ASSERT_NE returns from the enclosing void function and the test runs on.
  void Candidate(uint32_t object, uint32_t flags = 0) {
    SoundListenerRecord& r = At<SoundListenerRecord>(listener_);
    const uint32_t list = listener_ + uint32_t(offsetof(SoundListenerRecord, candidates));
    const uint32_t e = core::ShortArrayAppend(list, sizeof(SoundListenerElement));
    ASSERT_NE(e, 0u);
    At<SoundListenerElement>(e) = SoundListenerElement{object, r.next_id, flags};
  }
  // The 32-bit guest result is cut to its low byte, so higher bits do not reach the expectations.
  uint8_t InRange(uint32_t object, uint32_t flags, float radius) {
    return uint8_t(bridge::GuestInvoke<uint32_t>(TARN_GUEST_ADDRESS(SoundListenerInRange), 0u, object, flags, radius));
  }

  uint32_t listener_ = 0;
  uint32_t object_ = 0;
};

TEST_F(SoundProximityTest, TheFlagsDecideBeforeAnyCandidateIsMeasured) {
  const struct {
    uint32_t flags;
    bool with_candidate;
    bool null_object;
    uint8_t expected;
    const char* name;
  } cases[] = {
      {0, true, false, 0, "bit 0 clear, a candidate in range"},
      {kSoundRequestAlwaysInRange, true, false, 0, "bit 1 alone"},
      {kSoundRequestPositional | kSoundRequestAlwaysInRange, false, false, 1, "flags 3, no candidate"},
      {kSoundRequestPositional | kSoundRequestAlwaysInRange, false, true, 0, "flags 3, a null object"},
      {kSoundRequestPositional, true, true, 0, "a null object"},
      {kSoundRequestPositional, false, false, 0, "no candidate"},
  };
  for (const auto& c : cases) {
    // Rows must start from an empty list: a candidate left by an earlier row sits on object_ and
    // would turn the last row's 0 into 1.
    At<SoundListenerRecord>(listener_).candidates = core::ShortArray{0, 0, 0};
    if (c.with_candidate) Candidate(Object(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(InRange(c.null_object ? 0 : object_, c.flags, 100.0f), c.expected) << c.name;
  }
}

TEST_F(SoundProximityTest, ACandidateCountsWithinTheRadiusEdgeIncluded) {
  // 3-4-0 from the object: exactly 5 away.
  Candidate(Object(4.0f, 6.0f, 3.0f));
  EXPECT_EQ(InRange(object_, kSoundRequestPositional, 5.0f), 1) << "at the radius";
  EXPECT_EQ(InRange(object_, kSoundRequestPositional, 4.99f), 0) << "beyond the radius";
  Candidate(Object(1.0f, 2.0f, 4.0f, true));
  EXPECT_EQ(InRange(object_, kSoundRequestPositional, 1.0f), 1) << "a later, full-matrix candidate 1 away";
  // The subject at z 3.5 is exactly 0.5 from the candidate at z 4, so the result also needs the
  // translation row of both full matrices.
  EXPECT_EQ(InRange(Object(1.0f, 2.0f, 3.5f, true), kSoundRequestPositional, 0.5f), 1)
      << "a full-matrix object reads its translation row";
}

TEST_F(SoundProximityTest, ExcludedAndUnusableCandidatesDoNotCount) {
  Candidate(Object(1.0f, 2.0f, 3.0f), kSoundListenerExcluded);
  EXPECT_EQ(InRange(object_, kSoundRequestPositional | kSoundRequestClassB, 10.0f), 0) << "flags 5 skip it";
  EXPECT_EQ(InRange(object_, kSoundRequestPositional, 10.0f), 1) << "flags 1 count it";

  // The excluded candidate still counts for a plain positional request, so it has to go before the
  // unusable ones are tried.
  At<SoundListenerRecord>(listener_).candidates = core::ShortArray{0, 0, 0};
  for (uint8_t bit : {uint8_t(0x08), uint8_t(0x10)}) {
    const uint32_t o = Object(1.0f, 2.0f, 3.0f);
    At<objects::GameObject>(o).flags8 = bit;
    Candidate(o);
  }
  Candidate(0);
  const uint32_t no_transform = Object(1.0f, 2.0f, 3.0f);
  At<objects::GameObject>(no_transform).transform = 0;
  Candidate(no_transform);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Comparisons with a NaN are false, so a distance test has to accept on "within the radius" and
  // not reject on "beyond it".
  Candidate(Object(nan, 2.0f, 3.0f));
  EXPECT_EQ(InRange(object_, kSoundRequestPositional, 10.0f), 0)
      << "flags byte 0x08 or 0x10, object 0, no transform, a distance that is not a number";

  // The origin is about 3.74 from the usable candidate (square root of 14), so taking a missing
  // transform as (0, 0, 0) would wrongly pass at radius 10.
  const uint32_t placeless = Object(0.0f, 0.0f, 0.0f);
  At<objects::GameObject>(placeless).transform = 0;
  // It is added behind the unusable candidates, so the search has to continue past them to find
  // it.
  Candidate(Object(1.0f, 2.0f, 3.0f));
  EXPECT_EQ(InRange(placeless, kSoundRequestPositional, 10.0f), 0) << "an object without a transform";
  EXPECT_EQ(InRange(object_, kSoundRequestPositional, 10.0f), 1) << "the usable candidate";
}

TEST_F(SoundProximityTest, NoListenerRecordIsNeverInRangeByMeasure) {
  Candidate(Object(1.0f, 2.0f, 3.0f));
  *g_sound_listener_record = 0;
  EXPECT_EQ(InRange(object_, kSoundRequestPositional, 10.0f), 0);
  // Flags 3 with an object are decided without the listener record, so a null record does not
  // matter here.
  EXPECT_EQ(InRange(object_, kSoundRequestPositional | kSoundRequestAlwaysInRange, 10.0f), 1);
}

}  // namespace
}  // namespace tarn::sound::test
