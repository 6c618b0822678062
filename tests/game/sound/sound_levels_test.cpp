// Object levels and link values set at once and along ramps through the guest calling
// convention, the level action, the owner's parameter records and the parameter quads' records.
#include "game/sound/core/sound_levels.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "bridge/guest_invoke.h"
#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_core_lists.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/api_a/sound_param_quads.h"
#include "game/sound/core/sound_handle_map.h"
#include "game/sound/core/sound_instances.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/core/sound_tree_map.h"
#include "game/sound/manager/sound_manager_services.h"
#include "orvix/console/heaps.h"
#include "orvix/registration/guest_function.h"
#include "tests/game/sound/sound_instance_fixture.h"

namespace tarn::sound {

// The owner callbacks' answers, set by each test.
uint32_t g_table_answer = 0, g_table_count = 0, g_current_answer = 0, g_callback_value = 0;

// Writes the count and all eleven entries whatever it answers, so a test can tell whether the
// caller honours a zero answer or merely uses what is in the buffer.
uint32_t SoundLevelsTestTable(uint32_t value, uint32_t buffer) {
  g_callback_value = value;
  auto& count = core::GuestRef<be<uint32_t>>(buffer);
  count = g_table_count;
  // Entry j: quad {j + 1, unset, unset, unset}, index 20 + j (as far as the buffer holds).
  for (uint32_t j = 0; j < 11; ++j) {
    // The count takes four bytes and each entry twenty, a 16-byte quad followed by its index.
    // Entry 2 therefore starts at offset 44 and holds 3.0 and index 22.
    const uint32_t e = buffer + 4 + 20 * j;
    core::GuestRef<SoundParamQuad>(e) = {float(j + 1), -1.0f, -1.0f, -1.0f};
    core::GuestRef<be<uint32_t>>(e + 16) = 20 + j;
  }
  return g_table_answer;
}
TARN_GUEST_FUNCTION(SoundLevelsTestTable);

// Fills in a complete quad even when the answer is 0, so that a refused record can be told from
// one never written.
uint32_t SoundLevelsTestCurrent(uint32_t value, uint32_t quad) {
  g_callback_value = value;
  core::GuestRef<SoundParamQuad>(quad) = {0.5f, 1.0f, 2.0f, 3.0f};
  return g_current_answer;
}
TARN_GUEST_FUNCTION(SoundLevelsTestCurrent);

namespace {

using bridge::ArgumentForm;

constexpr int32_t kOwner = 7;
// One in 16.16 fixed point, used for both decibels and seconds.
constexpr int32_t kOne = 0x10000;

class SoundLevelsTest : public SoundInstanceFixture {
 protected:
  // The map header must be initialised before E or a level call searches it. Both locks are
  // released, B before A, straight after they are created and before the test body runs.
  void SetUp() override {
    SoundInstanceFixture::SetUp();
    SoundTreeHeaderInit(SoundHandleMapHeader());
    SoundLocksCreate();
    SoundUnlockB();
    SoundUnlockA();
    handle_ = orvix::console::GuestMalloc(4);
    // The four default words are distinct, so an expected 0xA1 shows that word 1 of the default
    // record was taken, not merely some default.
    for (uint32_t i = 0; i < 4; ++i) g_sound_default_params->words[i] = int32_t(0xA0 + i);
  }
  void TearDown() override {
    // The delete call takes the address of the whole map object, so the header's offset is
    // subtracted. The map goes before the locks and the fixture's own state, the reverse of the
    // set-up order.
    SoundHandleMapDelete(SoundHandleMapHeader() - uint32_t(offsetof(SoundMapObject, header)), 0);
    if (g_sound_lock_state->initialised != 0) SoundLocksDestroy();
    SoundInstanceFixture::TearDown();
  }
  // Looks the handle up through a guest memory cell and adds a default element if there is none. A
  // bare E(kOwner) is therefore how a test creates the owner, and an absence check must not use
  // it.
  SoundObjectEntry& E(int32_t h) {
    At<be<int32_t>>(handle_) = h;
    return At<SoundObjectEntry>(SoundHandleMapFindOrAdd(SoundHandleMapHeader(), handle_));
  }
  // Calls that pass a float, here and in SoundObjectSetLevel, name the positional argument form;
  // the ones without use the default form.
  void ObjectRamp(int32_t owner, int32_t level, float seconds, uint32_t curve) {
    bridge::GuestInvoke<void, ArgumentForm::kPositional>(TARN_GUEST_ADDRESS(SoundObjectRampStart), owner, level,
                                                         seconds, curve);
  }
  void LinkRamp(int32_t key, int32_t owner, int32_t target, float seconds, uint32_t curve) {
    bridge::GuestInvoke<void, ArgumentForm::kPositional>(TARN_GUEST_ADDRESS(SoundLinkRampStart), key, owner,
                                                         target, seconds, curve);
  }
  float GetLevel(int32_t owner) {
    return bridge::GuestInvoke<float>(TARN_GUEST_ADDRESS(SoundObjectGetLevel), owner);
  }
  // Seconds pass on the fake counter (1,000 ticks a second).
  void Advance(double seconds) { g_fake_now += int64_t(seconds * kFakeFrequency); }
  // Guest cell holding the key for E, overwritten on each lookup.
  uint32_t handle_ = 0;
};

TEST_F(SoundLevelsTest, AnObjectRampRunsItsLengthAlongTheCurveAndEndsExactlyAtIt) {
  constexpr int32_t kFrom = -24 * kOne, kTo = -6 * kOne;
  SoundObjectLevelSetNow(kOwner, kFrom);
  EXPECT_EQ(E(kOwner).level, kFrom);
  EXPECT_EQ(E(kOwner).ramp_state, 0);
  // Taken after the element exists, so the later comparison measures only what the ramp allocates.
  const uint32_t heap = *g_sound_heap_bytes;

  ObjectRamp(kOwner, kTo, 2.0f, 3);
  SoundObjectEntry& e = E(kOwner);
  EXPECT_EQ(e.ramp_start, kFrom);
  EXPECT_EQ(e.level, kTo) << "the level word holds the target while the ramp runs";
  // State 1 is a rising ramp and state 2 a falling one; 0 means none is running.
  EXPECT_EQ(e.ramp_state, 1);
  // The length is kept in 16.16 seconds, so 2.0 becomes 0x20000.
  EXPECT_EQ(e.ramp_length, 2 * kOne);
  EXPECT_EQ(e.ramp_curve, 3);
  EXPECT_NE(e.ramp_timer, kSoundNoTimer);

  Advance(0.5);
  // Half a second of two is position 0x4000. The second argument asks for the running value; with
  // 0 the call returns the stored target and leaves the ramp state alone.
  const int32_t quarter = SoundObjectLevelNow(kOwner, 1);
  EXPECT_EQ(quarter, SoundCurveInterpolate(0x4000, 3, kFrom, kTo)) << "a quarter of the way along curve 3";
  EXPECT_GT(quarter, kFrom);
  EXPECT_LT(quarter, kTo);
  EXPECT_EQ(SoundObjectLevelNow(kOwner, 0), kTo) << "without advance: the target, ramp untouched";
  EXPECT_EQ(e.ramp_state, 1);
  EXPECT_FLOAT_EQ(GetLevel(kOwner), -6.0f) << "the level read back is the ramp's target";

  Advance(1.5);  // elapsed equals the length: the ramp has ended
  // This read is what finishes the ramp: the state, timer and length are reset when the level is
  // next asked for, not at the moment the time runs out.
  EXPECT_EQ(SoundObjectLevelNow(kOwner, 1), kTo);
  EXPECT_EQ(e.ramp_state, 0);
  EXPECT_EQ(e.ramp_timer, kSoundNoTimer);
  EXPECT_EQ(e.ramp_start, kTo);
  EXPECT_EQ(e.ramp_length, 0);
  EXPECT_EQ(*g_sound_heap_bytes, heap) << "the ramp's timer is freed";
}

TEST_F(SoundLevelsTest, ARampStartedDuringAnotherStartsFromTheLevelReached) {
  constexpr int32_t kHigh = -2 * kOne, kLow = -40 * kOne;
  SoundObjectLevelSetNow(kOwner, kHigh);
  const uint32_t heap = *g_sound_heap_bytes;
  ObjectRamp(kOwner, kLow, 4.0f, 1);
  EXPECT_EQ(E(kOwner).ramp_state, 2) << "falling";
  Advance(1.0);
  // One second of four is again position 0x4000, now along curve 1 and downwards.
  const int32_t reached = SoundCurveInterpolate(0x4000, 1, kHigh, kLow);
  EXPECT_LT(reached, kHigh);
  EXPECT_GT(reached, kLow);
  ObjectRamp(kOwner, kHigh, 1.0f, 2);
  SoundObjectEntry& e = E(kOwner);
  // The new ramp starts at the level the old one had reached, not at its target, which the level
  // word was holding. Starting from kLow would make the sound jump.
  EXPECT_EQ(e.ramp_start, reached);
  EXPECT_EQ(e.ramp_state, 1);
  EXPECT_EQ(e.ramp_length, kOne);
  Advance(0.5);
  const int32_t halfway = SoundObjectLevelNow(kOwner, 1);
  EXPECT_EQ(halfway, SoundCurveInterpolate(0x8000, 2, reached, kHigh));

  // A ramp to the level it starts from falls (state 2); a zero duration sets at once.
  ObjectRamp(kOwner, halfway, 1.0f, 0);
  // No time has passed since the last read, so the start equals the target. State 1 thus needs a
  // target strictly above the start.
  EXPECT_EQ(e.ramp_start, halfway);
  EXPECT_EQ(e.ramp_state, 2);
  ObjectRamp(kOwner, -kOne, 0.0f, 0);
  EXPECT_EQ(e.level, -kOne);
  EXPECT_EQ(e.ramp_state, 0);
  EXPECT_EQ(e.ramp_timer, kSoundNoTimer);
  EXPECT_EQ(*g_sound_heap_bytes, heap) << "every ramp's timer freed, the running one's by the set";
}

TEST_F(SoundLevelsTest, AnUnknownOwnerGetsADefaultElementWhoseLevelIsZero) {
  // A failed search returns the header itself, which serves as the end mark.
  EXPECT_EQ(SoundTreeFindInt(SoundHandleMapHeader(), 44), SoundHandleMapHeader());
  // Reading the level adds the missing element, as the next search shows, so even a getter can
  // change the map.
  EXPECT_EQ(GetLevel(44), 0.0f);
  EXPECT_NE(SoundTreeFindInt(SoundHandleMapHeader(), 44), SoundHandleMapHeader());
  bridge::GuestInvoke<void, ArgumentForm::kPositional>(TARN_GUEST_ADDRESS(SoundObjectSetLevel), 44, 0.25f);
  EXPECT_EQ(E(44).level, 0x4000);
  EXPECT_FLOAT_EQ(GetLevel(44), 0.25f);
}

TEST_F(SoundLevelsTest, LinkValuesAreAppendedPerKeyAndAZeroRemovesThem) {
  SoundLinkValueSetNow(1, kOwner, kOne);
  EXPECT_EQ(SoundTreeFindInt(SoundHandleMapHeader(), kOwner), SoundHandleMapHeader())
      << "an owner the map does not hold gets no link";
  // Creates the element first, because SoundLinkValueSetNow does not add one, and keeps its
  // allocation out of the heap baseline.
  E(kOwner);
  const uint32_t heap = *g_sound_heap_bytes;
  SoundLinkValueSetNow(1, kOwner, 0);
  EXPECT_EQ(E(kOwner).link_count, 0u) << "0 for a key without a link changes nothing";
  SoundLinkValueSetNow(1, kOwner, kOne);
  SoundLinkValueSetNow(2, kOwner, 2 * kOne);
  // Key 1 already has a record, so its value is replaced in place: the count stays at two and key
  // 1 stays first.
  SoundLinkValueSetNow(1, kOwner, 3 * kOne);
  SoundObjectEntry& e = E(kOwner);
  ASSERT_EQ(e.link_count, 2u);
  const SoundLinkRecord& first = At<SoundLinkRecord>(e.first_link);
  EXPECT_EQ(first.key, 1);
  EXPECT_EQ(first.target, 3 * kOne);
  EXPECT_EQ(first.ramp_start, 3 * kOne);
  EXPECT_EQ(first.ramp_timer, kSoundNoTimer);
  // The record points back to the list head inside its owner's map node, so it depends on that
  // node staying where it is.
  EXPECT_EQ(first.list, SoundTreeFindInt(SoundHandleMapHeader(), kOwner) + 16 + 172);
  EXPECT_EQ(At<SoundLinkRecord>(e.last_link).previous, e.first_link);
  EXPECT_EQ(SoundLinkValueNow(2, kOwner, 1), 2 * kOne);
  // A key without a link reads as 0, which is why setting 0 can remove the record without changing
  // what a reader gets.
  EXPECT_EQ(SoundLinkValueNow(9, kOwner, 1), 0);

  SoundLinkValueSetNow(1, kOwner, 0);
  SoundLinkValueSetNow(2, kOwner, 0);
  EXPECT_EQ(e.link_count, 0u);
  EXPECT_EQ(e.first_link, 0u);
  EXPECT_EQ(e.last_link, 0u);
  EXPECT_EQ(*g_sound_heap_bytes, heap);
}

TEST_F(SoundLevelsTest, LinkRampsRestartFromTheValueReachedAndOneEndingAtZeroRemovesTheLink) {
  E(kOwner);
  const uint32_t heap = *g_sound_heap_bytes;
  // No link for key 5 exists yet, so the ramp creates one and starts from 0, the value of a
  // missing link.
  LinkRamp(5, kOwner, 4 * kOne, 2.0f, 6);
  SoundObjectEntry& e = E(kOwner);
  ASSERT_EQ(e.link_count, 1u);
  SoundLinkRecord& r = At<SoundLinkRecord>(e.first_link);
  EXPECT_EQ(r.ramp_start, 0);
  EXPECT_EQ(r.target, 4 * kOne);
  EXPECT_EQ(r.ramp_state, 1);
  EXPECT_EQ(r.ramp_curve, 6);
  EXPECT_EQ(r.ramp_length, 2 * kOne);
  Advance(1.0);
  // The values are levels: one above full level ramps at full gain all the way.
  EXPECT_EQ(SoundLinkValueNow(5, kOwner, 1), SoundCurveInterpolate(0x8000, 6, 0, 4 * kOne));
  EXPECT_EQ(SoundLinkValueNow(5, kOwner, 1), 0);
  // The target is still there although the value reads 0 halfway through, so removal depends on
  // the ramp ending at 0 and not on a reading of 0.
  EXPECT_EQ(SoundLinkValueNow(5, kOwner, 0), 4 * kOne);

  // The same target again: set at once, the ramp's timer freed.
  LinkRamp(5, kOwner, 4 * kOne, 3.0f, 6);
  // The shortcut compares with the target already stored, not the value reached: that value was 0
  // a moment ago, yet no new ramp starts.
  EXPECT_EQ(r.ramp_state, 0);
  EXPECT_EQ(r.ramp_timer, kSoundNoTimer);
  EXPECT_EQ(r.ramp_start, 4 * kOne);

  // A zero duration places the link at -48 dB at once, giving the next ramp a start below its
  // target of 0.
  LinkRamp(5, kOwner, -48 * kOne, 0.0f, 2);
  LinkRamp(5, kOwner, 0, 1.0f, 2);
  EXPECT_EQ(r.ramp_state, 1);
  Advance(0.25);
  const int32_t quarter = SoundLinkValueNow(5, kOwner, 1);
  // A quarter of the one-second ramp has passed, hence position 0x4000.
  EXPECT_EQ(quarter, SoundCurveInterpolate(0x4000, 2, -48 * kOne, 0));
  EXPECT_GT(quarter, -48 * kOne);
  EXPECT_LT(quarter, 0);
  Advance(0.75);
  // The read that finds the ramp finished also frees the record. From here r refers to released
  // memory, so the test looks only at the element.
  EXPECT_EQ(SoundLinkValueNow(5, kOwner, 1), 0);
  EXPECT_EQ(e.link_count, 0u) << "a ramp that ended at 0 removes the link";
  EXPECT_EQ(*g_sound_heap_bytes, heap);
}

TEST_F(SoundLevelsTest, LevelActionsRampTheLinkOrTheObjectOrHandTheManagerTheirParameter) {
  *g_sound_default_level_time = 3 * kOne;
  *g_sound_default_level_curve = 9;
  const uint32_t action = orvix::console::GuestMalloc(32);
  const uint32_t slot = orvix::console::GuestMalloc(4);
  // The action function is handed the address of a cell that holds the action's address, not the
  // action itself.
  At<be<uint32_t>>(slot) = action;
  // Fills the eight words in order. Scope 0 addresses the link and 1 the object, a parameter of -1
  // means no manager parameter, and time is in 16.16 seconds.
  auto set = [&](int32_t scope, int32_t target, int32_t time, int32_t curve, int32_t parameter, uint32_t extra) {
    const int32_t words[8] = {0, 10, scope, target, time, curve, parameter, int32_t(extra)};
    for (uint32_t i = 0; i < 8; ++i) At<be<int32_t>>(action + 4 * i) = words[i];
  };
  auto run = [&] { return bridge::GuestInvoke<uint32_t>(TARN_GUEST_ADDRESS(SoundActionLevel), 3, kOwner, slot); };

  set(0, 2 * kOne, -0x10000, 1, -1, 0);
  // The negative time selects the defaults, so the curve 1 passed with it is ignored. No element
  // was made beforehand: unlike setting a link value, this path adds the owner itself.
  EXPECT_EQ(run(), 1u);
  const SoundLinkRecord& r = At<SoundLinkRecord>(E(kOwner).first_link);
  EXPECT_EQ(r.key, 3);
  EXPECT_EQ(r.ramp_length, 3 * kOne) << "the default time";
  EXPECT_EQ(r.ramp_curve, 9) << "and the default curve with it";

  set(1, 5 * kOne, kOne / 2, 4, -1, 0);
  EXPECT_EQ(run(), 1u);
  // No time has passed, yet the level is already 5 dB because the word holds the target of the
  // half-second ramp.
  EXPECT_EQ(E(kOwner).level, 5 * kOne);
  EXPECT_EQ(E(kOwner).ramp_length, kOne / 2);
  EXPECT_EQ(E(kOwner).ramp_curve, 4);

  set(1, 0x1234, 0, 2, 6, 0x77);
  EXPECT_EQ(run(), 1u);
  EXPECT_EQ(E(kOwner).level, 5 * kOne) << "a manager parameter leaves the level alone";
  EXPECT_EQ(E(kOwner).ramp_curve, 4) << "and the running ramp";
  // The clock never moved, so the first action's three-second link ramp is still running and is
  // cancelled before the fixture is taken down.
  SoundLinkCancel(3, kOwner);
}

TEST_F(SoundLevelsTest, OwnerParameterRecordsComeFromTheOwnersCallbacks) {
  const uint32_t block = orvix::console::GuestMalloc(sizeof(SoundPlayParams));
  SoundMemFill(block, 0, sizeof(SoundPlayParams));
  SoundPlayParams& p = At<SoundPlayParams>(block);
  // Bit 0x4 starts set so that its clearing can be seen, and 0x100 is there to show that other
  // bits are left alone.
  p.flags = 0x104;

  // Without callbacks: eleven unset entries, the current record all defaults, bit 0x4 cleared.
  SoundOwnerParamRecords(0x55, kOwner, block);
  EXPECT_EQ(p.distance_override_count, 11u);
  EXPECT_EQ(p.distance_overrides[10].slot, 10u);
  // The two kinds of empty record differ: table entries are filled with -1, while the current
  // record is filled with -2.
  EXPECT_EQ(p.distance_overrides[10].model.words[2], -1);
  EXPECT_EQ(p.distance.words[0], -2);
  EXPECT_EQ(p.flags, 0x100u);

  E(kOwner).parameter_table_callback = TARN_GUEST_ADDRESS(SoundLevelsTestTable);
  E(kOwner).current_parameter_callback = TARN_GUEST_ADDRESS(SoundLevelsTestCurrent);
  struct Case {
    uint32_t table_answer, count, current_answer;
    uint32_t expected_count, expected_flags;
  };
  // Bit 0x4 is set when either callback answers non-zero, even if the table is empty. When the
  // table callback answers 0, its count of 3 is ignored and the eleven unset entries stand.
  const Case cases[] = {
      {0, 3, 0, 11, 0x100},   // the callbacks answer 0: nothing taken
      {1, 0, 0, 0, 0x104},    // an empty table still sets the bit
      {1, 3, 0, 3, 0x104},
      {1, 40, 0, 11, 0x104},  // more than the block holds: held to eleven
      {0, 0, 1, 11, 0x104},   // the current record alone
  };
  for (const Case& c : cases) {
    g_table_answer = c.table_answer;
    g_table_count = c.count;
    g_current_answer = c.current_answer;
    SoundOwnerParamRecords(0x66, kOwner, block);
    SCOPED_TRACE(c.count);
    // The value differs from the 0x55 of the first call, so a match proves that a callback ran in
    // this round with the argument passed through.
    EXPECT_EQ(g_callback_value, 0x66u);
    EXPECT_EQ(p.distance_override_count, c.expected_count);
    EXPECT_EQ(p.flags, c.expected_flags);
    if (c.table_answer != 0 && c.count > 0) {
      EXPECT_EQ(p.distance_overrides[2].slot, 22u);
      // Entry 2 carries 3.0, which converts to 3 * kOne; its other fields stay unset at -1.
      EXPECT_EQ(p.distance_overrides[2].model.words[0], 3 * kOne);
      EXPECT_EQ(p.distance_overrides[2].model.words[1], -1);
    }
    if (c.current_answer != 0) {
      const int32_t expected[4] = {kOne / 2, kOne, 2 * kOne, 3 * kOne};
      for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(p.distance.words[i], expected[i]);
    } else {
      // A refused current record reads as defaults, although the callback did write a full quad.
      EXPECT_EQ(p.distance.words[3], -2);
    }
  }
}

TEST_F(SoundLevelsTest, QuadsBecomeRecordsWithUnsetMarksAndDefaults) {
  // Distinct codes let each case name the rule that failed: 0xE0 for d below c, 0xE1 for a unset,
  // 0xE2 for c without d, 0xE3 for c below a, 0xE4 for b below a and 0xE5 for a negative a.
  for (uint32_t i = 0; i < 6; ++i) (*g_sound_quad_errors)[i] = 0xE0 + i;
  const uint32_t quad = orvix::console::GuestMalloc(16), record = orvix::console::GuestMalloc(16);
  const float u = kSoundUnsetMarker;
  struct Case {
    SoundParamQuad q;
    uint32_t error;  // 0: valid
    int32_t fields[4];
  };
  // Conversion keeps b even when it is below a, but c and d survive only as a pair with c above a
  // and d not below c. An unset a becomes 0, not -1.
  const Case cases[] = {
      {{2.0f, u, u, u}, 0, {2 * kOne, -1, -1, -1}},
      {{1.0f, 2.0f, 1.0f, 3.0f}, 0, {kOne, 2 * kOne, -1, -1}},  // c = a: valid, but not above a
      {{1.0f, u, 2.0f, 3.0f}, 0, {kOne, -1, 2 * kOne, 3 * kOne}},
      {{u, u, u, u}, 0xE1, {0, -1, -1, -1}},
      {{1.0f, u, 2.0f, u}, 0xE2, {kOne, -1, -1, -1}},
      {{1.0f, u, 3.0f, 2.0f}, 0xE0, {kOne, -1, -1, -1}},
      {{-1.5f, u, u, u}, 0xE5, {-3 * kOne / 2, -1, -1, -1}},
      {{2.0f, 1.0f, u, u}, 0xE4, {2 * kOne, kOne, -1, -1}},
      {{2.0f, u, 1.0f, 3.0f}, 0xE3, {2 * kOne, -1, -1, -1}},
      // A field converted to -2 takes the default record's; one past 2^31 saturates.
      {{1.0f, -2.0f / 65536.0f, u, u}, 0xE4, {kOne, 0xA1, -1, -1}},
      {{40000.0f, u, u, u}, 0, {std::numeric_limits<int32_t>::max(), -1, -1, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(float(c.q.a));
    At<SoundParamQuad>(quad) = c.q;
    const uint32_t error = orvix::console::GuestMalloc(4);
    EXPECT_EQ(SoundParamQuadValidate(quad, error), c.error == 0 ? 1u : 0u);
    EXPECT_EQ(At<be<uint32_t>>(error), c.error);
    // Conversion runs for invalid quads as well, because it must still give a defined record for
    // them.
    bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(SoundParamQuadToRecord), quad, record);
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(At<SoundParamRecord>(record).words[i], c.fields[i]) << i;
  }
}

TEST_F(SoundLevelsTest, BlockRecordsComeFromTheActionsRecordOnlyWhenItCarriesOne) {
  const uint32_t block = orvix::console::GuestMalloc(sizeof(SoundPlayParams));
  const uint32_t action = orvix::console::GuestMalloc(48);
  SoundPlayParams& p = At<SoundPlayParams>(block);
  // Entry 4 is given one unset word and one real value, so the test can see -1 turned into -2
  // while the 9 is kept.
  auto reset = [&] {
    SoundMemFill(block, 0, sizeof(SoundPlayParams));
    p.distance_overrides[4].model.words[1] = -1;
    p.distance_overrides[4].model.words[2] = 9;
    p.flags = 0x10;
    // With every word at -1, reading the record from the wrong offset gives -1 where 5 or 8 is
    // expected.
    SoundMemFill(action, 0xFF, 48);  // every word -1
  };
  auto set_record = [&](uint32_t type, uint32_t at, std::array<int32_t, 4> words) {
    At<be<uint32_t>>(action + 4) = type;
    for (uint32_t i = 0; i < 4; ++i) At<be<int32_t>>(action + at + 4 * i) = words[i];
  };
  // Type 2 carries none; type 1 all -2 normalises only.
  for (uint32_t type : {2u, 1u}) {
    reset();
    set_record(type, 28, {-2, -2, -2, -2});
    SoundParamBlockSetRecords(action, block);
    EXPECT_EQ(p.distance_override_count, 11u);
    // Normalising happens whether or not the action has a record; the flags and the current record
    // stay untouched in both cases.
    EXPECT_EQ(p.distance_overrides[4].model.words[1], -2);
    EXPECT_EQ(p.distance_overrides[4].model.words[2], 9);
    EXPECT_EQ(p.flags, 0x10u);
    EXPECT_EQ(p.distance.words[0], 0);
  }
  for (uint32_t type : {1u, 6u}) {
    reset();
    // The record lies at offset 28 for type 1 and 24 for type 6. The words cover a value, a
    // request for the default (-2) and an unset field (-1).
    set_record(type, type == 1 ? 28 : 24, {5, -2, -1, 8});
    bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(SoundParamBlockSetRecords), action, block);
    EXPECT_EQ(p.flags, 0x14u);
    // Only -2 is replaced, by default word 1 or 0xA1; -1 passes through as unset.
    const int32_t expected[4] = {5, 0xA1, -1, 8};
    for (uint32_t i = 0; i < 4; ++i) {
      EXPECT_EQ(p.distance.words[i], expected[i]);
      // The same record goes into the overrides as well as the current record; entry 10 is the
      // last of the eleven.
      EXPECT_EQ(p.distance_overrides[10].model.words[i], expected[i]);
    }
    EXPECT_EQ(p.distance_overrides[10].slot, 10u);
  }
}

TEST(SoundFixedPointTest, ConversionsTruncateTowardZeroAndSaturateAtTwoToTheThirtyOne) {
  // Floats just below 32768 are 1/512 apart, so 32767.99998f is stored as 32768.0f and saturates.
  // The lower limit, -32768, is exactly representable and converts without saturating.
  const struct {
    float value;
    int32_t expected;
  } cases[] = {
      {1.5f, 0x18000},
      {-1.0f / 131072.0f, 0},  // -0.5 units truncates toward zero
      {-0.75f / 65536.0f, 0},
      {32767.99998f, 0x7FFFFFFF},
      {32768.0f, 0x7FFFFFFF},  // 2^31 itself saturates
      {-32768.0f, std::numeric_limits<int32_t>::min()},
      {-40000.0f, std::numeric_limits<int32_t>::min()},
      {std::numeric_limits<float>::infinity(), 0x7FFFFFFF},
      {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<int32_t>::min()},
  };
  for (const auto& c : cases) EXPECT_EQ(SoundFixedFromFloat(c.value), c.expected) << c.value;
}

}  // namespace
}  // namespace tarn::sound
