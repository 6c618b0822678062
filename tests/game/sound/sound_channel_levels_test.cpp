// The sound manager's levels through the guest convention, over engine objects: channel levels
// set at once or ramped (a ramp also posted to the movie's command list when the channel queues
// its levels), emitters following from the bus's present level or the copy the channel took, the
// source classes and the listener's mask, the timed change and its return record, bus and owner
// levels, ramps on the engine's clock, and category admission by play limit, owner limit and the
// byte play count; bad channel and bus indices and a missing listener record change nothing they
// should not.
#include "game/sound/sound_levels.h"

#include <limits>

#include "game/core/game_clock.h"
#include "game/core/movie_commands.h"
#include "game/core/movie_threads.h"
#include "game/sound/api_a/sound_core_lists.h"
#include "game/sound/api_a/sound_instance_pause.h"
#include "game/sound/core/sound_levels.h"
#include "game/sound/core/sound_timer.h"
#include "game/sound/manager/sound_manager_services.h"
#include "game/sound/sound_mute.h"
#include "game/sound/sound_request_records.h"
#include "game/sound/sound_services.h"
#include "tests/game/sound/sound_front_end_fixture.h"

namespace tarn::sound::test {
namespace {

constexpr int32_t kChannel0 = 0x7000, kChannel3 = 0x7003, kClassA = 0x7A00, kClassB = 0x7B00;
constexpr uint32_t kOwner = 0x40001000;
// The same number is passed as a ramp's mode and to SoundCurveInterpolate, so the expected ramp
// values come from the curve that the ramp was asked to use.
constexpr uint32_t kCubeCurve = 3;

// The engine's clock, moved by hand: 1,000 ticks a second.
int64_t g_now = 0;
uint32_t Counter(int64_t& value) {
  value = g_now;
  return 1;
}
// With 1,000 ticks a second, g_now counts milliseconds: 500 is half a second into a ramp.
uint32_t Frequency(int64_t& value) {
  value = 1000;
  return 1;
}

// Fixture with two channels in use, 0 and 3, both on one bus word. Levels are binary fractions
// such as 0.25 and 0.125, whose sums are exact in float, so the tests can compare with EXPECT_EQ
// instead of a tolerance.
class SoundChannelLevelsTest : public SoundFrontEndTest {
 protected:
  void SetUp() override {
    SoundFrontEndTest::SetUp();
    core::MovieLocksStaticInit();
    for (int32_t id : {kChannel0, kChannel3, kClassA, kClassB}) EngineObject(id);
    // The bus's engine word holds 0.25 while the copies in the channel entries and the bus record
    // hold 0.125. The difference is what lets a test tell which of them a call read; keep them
    // unequal.
    bus_word_ = New(4);
    SoundScaledStore(bus_word_, 0.25f);
    M().channel_count = 4;
    for (uint32_t c : {0u, 3u}) {
      M().channel_entries[c].engine_channel = uint32_t(c == 0 ? kChannel0 : kChannel3);
      M().channel_entries[c].bus.bus_object = bus_word_;
      M().channel_entries[c].bus.level = 0.125f;
    }
    M().buses[1].bus_object = bus_word_;
    M().buses[1].level = 0.125f;
    // All ones marks a mix target without a source class. Tests that need a class put a record's
    // address here.
    M().mix_targets[0] = 0xFFFFFFFF;
    M().mix_targets[1] = 0xFFFFFFFF;
    const uint32_t rate = New(sizeof(core::ClockRate));
    At<core::ClockRate>(rate).rate = 1000.0f;
    const uint32_t clock = New(sizeof(core::GameClock));
    At<core::GameClock>(clock).rate = rate;
    *core::g_game_clock = clock;
  }
  // Both globals hold addresses of blocks taken from New, so they are cleared before the base
  // fixture is torn down.
  void TearDown() override {
    *core::g_movie_context = 0;
    *core::g_game_clock = 0;
    SoundFrontEndTest::TearDown();
  }
  // Goes through the guest address, so the arguments cross the guest calling convention as they
  // would from guest code. A time of zero sets the level at once; a positive time ramps it.
  void ParamUpdate(uint32_t channel, float level, float time, uint32_t mode) {
    bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(SoundParamUpdate), manager_, channel, level, time, mode);
  }
  // A source class record: its first word is the class's engine object.
  uint32_t SourceClass(int32_t id) {
    const uint32_t r = New(8);
    At<be<int32_t>>(r) = id;
    return r;
  }
  // Gives the level an object is heading for, not where a ramp stands now: right after a
  // two-second ramp to 0.75 starts, it already reads 0.75. SoundObjectLevelNow is used where the
  // moving value matters.
  float Level(int32_t object) { return SoundObjectGetLevel(object); }
  uint32_t MovieContext() {
    const uint32_t context = New(sizeof(core::MovieThreadContext));
    *core::g_movie_context = context;
    return context;
  }
  uint32_t bus_word_ = 0;
};

TEST_F(SoundChannelLevelsTest, AChannelLevelIsSetAtOnceOrRampedAndOnlyARampIsQueued) {
  const uint32_t context = MovieContext();
  M().channel_entries[3].level_queue = 1;
  ParamUpdate(3, 0.5f, kSoundZero, 1);
  EXPECT_EQ(Level(kChannel3), 0.5f);
  EXPECT_EQ(At<core::MovieThreadContext>(context).commands, 0u) << "a level set at once is not posted";

  ParamUpdate(3, 0.75f, 2.0f, 1);
  EXPECT_EQ(Level(kChannel3), 0.75f) << "the ramp's target";
  const uint32_t command = At<core::MovieThreadContext>(context).commands;
  ASSERT_NE(command, 0u);
  EXPECT_EQ(float(At<core::MovieFloatCommand>(command).value), 0.75f);
  EXPECT_EQ(At<core::MovieCommand>(command).next, 0u) << "posted once";

  // The same kind of ramp with queueing off: the level still changes, but the command posted
  // earlier must stay without a successor.
  M().channel_entries[3].level_queue = 0;
  ParamUpdate(3, 0.25f, 2.0f, 1);
  EXPECT_EQ(At<core::MovieCommand>(command).next, 0u) << "a channel that does not queue";
  EXPECT_EQ(Level(kChannel0), 0.0f) << "another channel";
}

// An emitter's gain is the sum of its bus's level, its own level and its channel's level. Here
// that is 0.25 + 0.125 + 0.5 = 0.875, then -4.625 for a channel at -5. At -120 the sum would be
// -119.625, so the floor is sent instead.
TEST_F(SoundChannelLevelsTest, EmittersOfTheChannelFollowTheBusAndTheirOwnLevel) {
  const uint32_t emitter = Area(), other = Area();
  Emitter(emitter, kOwner, 3, 0.125f);
  Emitter(other, kOwner, 0, 0.125f);
  ParamUpdate(3, 0.5f, 1.5f, 7);
  EXPECT_EQ(Gain(emitter), (0.25f + 0.125f) + 0.5f);
  EXPECT_EQ(Gain(other), 0.0f) << "another channel's";
  ParamUpdate(3, -5.0f, 0.0f, 7);
  EXPECT_EQ(Gain(emitter), (0.25f + 0.125f) - 5.0f) << "a level below full is the sum";
  ParamUpdate(3, -120.0f, 0.0f, 7);
  EXPECT_EQ(Gain(emitter), kSoundEmitterLevelFloor) << "a sum below the floor";
}

// The mute flags' bus level reaches the bus's emitters: a muted bus is silence for each of them,
// at the floor or within a channel's and an emitter's own level of it.
TEST_F(SoundChannelLevelsTest, AMutedBusSilencesTheEmittersOnIt) {
  // The fixture only sets up bus 1. If the mute flag acted on another bus, the checks below would
  // look at the wrong one, so the test stops here.
  ASSERT_EQ(kSoundMuteBusA, 1u) << "the fixture's bus";
  const uint32_t emitter = Area();
  Emitter(emitter, kOwner, 3, 0.0f);
  struct Case {
    float channel;
    float level;  // the emitter's, once the bus is muted
  };
  // With the emitter's own level at 0, the gain is the channel's level plus the muted level of
  // -96. A channel at 0 gives exactly -96, one at -6 gives -102 and is raised to the floor, and
  // one at 0.5 gives -95.5, which is above the floor and stays as it is.
  for (const Case& c : {Case{0.0f, kSoundMuteLevel}, Case{-6.0f, kSoundEmitterLevelFloor}, Case{0.5f, 0.5f - 96.0f}}) {
    SCOPED_TRACE(c.channel);
    // Set directly on the engine object, which sends nothing to emitters, so the gain checked
    // below comes from the mute.
    SoundObjectSetLevel(kChannel3, c.channel);
    M().system_mute = 0;
    SoundSystemMuteSet(0, 1);
    EXPECT_EQ(SoundLevelToFloat(bus_word_), kSoundMuteLevel);
    EXPECT_EQ(Gain(emitter), c.level);
    EXPECT_LE(Gain(emitter), kSoundEmitterLevelFloor + 1.0f) << "silent";
    SoundSystemMuteSet(0, 0);
    M().buses[1].level = 0.125f;
  }
  EXPECT_EQ(kSoundEmitterLevelFloor, kSoundMuteLevel) << "the floor is the muted level";
}

TEST_F(SoundChannelLevelsTest, SourceClassesFollowUnlessTheListenerMaskKeepsTheirLevel) {
  M().channel_entries[3].source_classes = 1;
  M().mix_targets[0] = SourceClass(kClassA);
  M().mix_targets[1] = SourceClass(kClassB);
  // No listener record: nothing is stored, both classes follow.
  ParamUpdate(3, 0.5f, 1.0f, 2);
  EXPECT_EQ(Level(kClassA), 0.5f);
  EXPECT_EQ(Level(kClassB), 0.5f);

  const uint32_t listener = New(sizeof(SoundListenerRecord));
  *g_sound_listener_record = listener;
  // Bit 0 stands for the class in mix target 0 and bit 1 for the one in target 1. A set bit keeps
  // that class at its level, so 2 holds class B at 0.5 while class A moves to 0.75.
  At<SoundListenerRecord>(listener).source_mask = 2;
  ParamUpdate(3, 0.75f, 0.0f, 2);
  EXPECT_EQ(float(At<SoundListenerRecord>(listener).source_level), 0.75f);
  EXPECT_EQ(Level(kClassA), 0.75f);
  EXPECT_EQ(Level(kClassB), 0.5f) << "mask bit 1 keeps class B";

  M().mix_targets[1] = 0xFFFFFFFF;
  At<SoundListenerRecord>(listener).source_mask = 0;
  ParamUpdate(3, 0.25f, 0.0f, 2);
  EXPECT_EQ(Level(kClassA), 0.25f) << "class B of -1 is skipped";
  // The two slots are not alike. An empty second slot only skips class B, but an empty first slot
  // ends the whole step: class B stays at 0.5 although the mask is clear, and the listener's
  // source_level stays at 0.25 instead of becoming 1.
  M().mix_targets[0] = 0xFFFFFFFF;
  M().mix_targets[1] = SourceClass(kClassB);
  ParamUpdate(3, 1.0f, 0.0f, 2);
  EXPECT_EQ(Level(kClassB), 0.5f) << "class A of -1: no class follows";
  EXPECT_EQ(float(At<SoundListenerRecord>(listener).source_level), 0.25f);
}

TEST_F(SoundChannelLevelsTest, BadIndicesAndADisabledManagerChangeNothing) {
  const uint32_t emitter = Area();
  Emitter(emitter, kOwner, 3, 0.0f);
  // The count itself is the first index past the table, so this catches a bound check that is off
  // by one. The bus call below does the same with kSoundBusCount.
  ParamUpdate(kSoundChannelEntryCount, 0.5f, 0.0f, 0);
  bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(SoundChannelLevelTimed), 0u, 200u, 0.5f, 0.0f, 1.0f, 0.0f, 0u, 0u);
  bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(SoundBusLevelSet), manager_, kSoundBusCount, 0.5f);
  EXPECT_EQ(bridge::GuestInvoke<float>(TARN_GUEST_ADDRESS(SoundChannelLevelAdjust), manager_, 40u), 0.0f);
  // From here the indices are valid and only the disabled manager stands in the way.
  M().enabled = 0;
  ParamUpdate(3, 0.5f, 0.0f, 0);
  bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(SoundBusLevelSet), manager_, 1u, 0.5f);
  bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(SoundChannelLevelTimed), 0u, 3u, 0.5f, 0.0f, 1.0f, 0.0f, 0u, 0u);
  EXPECT_EQ(Gain(emitter), 0.0f) << "no emitter level sent";
  EXPECT_EQ(Level(kChannel3), 0.0f);
  EXPECT_EQ(SoundLevelToFloat(bus_word_), 0.25f);
  EXPECT_EQ(M().delayed_params.count, 0u);
  SoundObjectSetLevel(kChannel3, 0.375f);
  EXPECT_EQ(bridge::GuestInvoke<float>(TARN_GUEST_ADDRESS(SoundChannelLevelAdjust), manager_, 3u), 0.375f)
      << "the channel's level is read while disabled";
}

TEST_F(SoundChannelLevelsTest, ABusLevelReachesTheEmittersOfItsChannels) {
  const uint32_t emitter = Area(), other = Area();
  Emitter(emitter, kOwner, 3, 0.125f);
  const uint32_t other_bus = New(4);
  // SetUp puts channels 0 and 3 on the same bus word, so channel 0 is moved to another for its
  // emitter to serve as the one that must not change.
  M().channel_entries[0].bus.bus_object = other_bus;
  Emitter(other, kOwner, 0, 0.125f);
  SoundObjectSetLevel(kChannel3, 0.5f);
  // Only the engine's word is written, leaving 0.0625 there and 0.125 in the bus record and the
  // channel's copy. The emitter gets 0.5 + 0.125 + 0.0625 = 0.6875.
  bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(SoundBusLevelSet), manager_, 1u, 0.0625f);
  EXPECT_EQ(SoundLevelToFloat(bus_word_), 0.0625f);
  EXPECT_EQ(float(M().buses[1].level), 0.125f) << "the record's level stays";
  EXPECT_EQ(Gain(emitter), (0.5f + 0.125f) + 0.0625f);
  EXPECT_EQ(Gain(other), 0.0f) << "a channel on another bus";

  ParamUpdate(3, 0.5f, 0.0f, 0);
  EXPECT_EQ(Gain(emitter), (0.0625f + 0.125f) + 0.5f) << "the bus's new engine level";
  // ParamUpdate above added the engine word's 0.0625 and gave 0.6875; the timed change adds the
  // channel's copied 0.125 and gives 0.75. Sharing one source between the two calls would break
  // one of these checks.
  bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(SoundChannelLevelTimed), 0u, 3u, 0.5f, 0.0f, 1.0f, 0.0f, 0u, 0u);
  EXPECT_EQ(Gain(emitter), (0.125f + 0.125f) + 0.5f) << "the bus level the channel copied";
}

TEST_F(SoundChannelLevelsTest, ATimedChangeSchedulesTheReturnToThePresentLevel) {
  SoundObjectSetLevel(kChannel3, 0.375f);
  const float before = core::GameClockElapsedFloat();
  // After the channel come the level, its ramp time (zero, so at once), the hold, the return time
  // and the two modes. The first argument is 0 rather than manager_, yet the record is expected in
  // this manager's list. The level to return to, 0.375, has to be read before 0.75 replaces it.
  bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(SoundChannelLevelTimed), 0u, 3u, 0.75f, 0.0f, 2.5f, 0.5f, 4u, 6u);
  const float after = core::GameClockElapsedFloat();
  EXPECT_EQ(Level(kChannel3), 0.75f) << "changed now";
  ASSERT_EQ(M().delayed_params.count, 1u);
  // The array holds addresses of records, not the records, hence the two steps.
  const SoundDelayedParam& d = At<SoundDelayedParam>(At<be<uint32_t>>(M().delayed_params.data));
  EXPECT_EQ(d.channel, 3u);
  EXPECT_EQ(float(d.level), 0.375f);
  EXPECT_EQ(float(d.hold), 2.5f);
  EXPECT_EQ(float(d.return_time), 0.5f);
  EXPECT_EQ(d.return_mode, 6u);
  // The game clock is not stopped here, so the creation time can only be bracketed by readings
  // taken before and after the call.
  EXPECT_GE(double(d.created), double(before));
  EXPECT_LE(double(d.created), double(after));
}

TEST_F(SoundChannelLevelsTest, AnOwnerLevelIsStoredAndAppliedUnlessChannelZeroHoldsIt) {
  const uint32_t owner = Object(0.0f, 0.0f, 0.0f);
  const uint32_t component = Component(owner);
  auto apply = [&](float level, float time) {
    bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(SoundOwnerLevelApply), manager_, owner, level, time, 0u);
  };
  auto get = [&]() { return bridge::GuestInvoke<float>(TARN_GUEST_ADDRESS(SoundOwnerLevelGet), manager_, owner); };
  apply(0.5f, 0.0f);
  EXPECT_EQ(float(At<objects::SoundEmitter>(component).tuning[2]), 0.5f);
  EXPECT_EQ(get(), 0.5f);
  EXPECT_EQ(SoundObjectGetLevelB(int32_t(owner), kChannel3), 0.5f) << "every channel in use";
  // Channel 3 is moved away and the stored value cleared while channel 0 still holds 0.5. Applying
  // 0.5 again must rewrite the stored value but leave channel 3 at 0.875, which shows that channel
  // 0 alone decides whether the level is sent.
  SoundObjectKeyLevelApply(int32_t(owner), kChannel3, 0.875f);
  At<objects::SoundEmitter>(component).tuning[2] = 0.0f;
  apply(0.5f, 0.0f);
  EXPECT_EQ(float(At<objects::SoundEmitter>(component).tuning[2]), 0.5f) << "stored all the same";
  EXPECT_EQ(SoundObjectGetLevelB(int32_t(owner), kChannel3), 0.875f) << "channel 0 held the level: no change";
  apply(0.25f, 1.0f);
  EXPECT_EQ(get(), 0.25f) << "ramped to";
  M().enabled = 0;
  EXPECT_EQ(get(), 0.0f) << "disabled";
}

TEST_F(SoundChannelLevelsTest, ChannelAndOwnerRampsRunOnTheEngineClock) {
  // The time source is a global shared with other tests, so it is put back by a destructor,
  // whichever way this test ends.
  struct Restore {
    SoundTimeSource saved = g_sound_time_source;
    ~Restore() { g_sound_time_source = saved; }
  } restore;
  g_sound_time_source = {Counter, Frequency};
  g_now = 0;
  // One in 16.16 fixed point, the form in which the engine reports present levels. A fraction of
  // the way uses the same scale, so 0x4000 is a quarter.
  constexpr int32_t kOne = 0x10000;
  SoundObjectSetLevel(kChannel3, -24.0f);
  ParamUpdate(3, -6.0f, 2.0f, kCubeCurve);
  // 500 of the ramp's 2,000 ticks have passed, a quarter.
  g_now = 500;
  EXPECT_EQ(SoundObjectLevelNow(kChannel3, 1), SoundCurveInterpolate(0x4000, kCubeCurve, -24 * kOne, -6 * kOne))
      << "a quarter of the way";
  g_now = 2000;
  EXPECT_EQ(SoundObjectLevelNow(kChannel3, 1), -6 * kOne) << "ended at the target";

  const uint32_t owner = Object(0.0f, 0.0f, 0.0f);
  // This ramp starts at tick 2000 and lasts 4,000 ticks, so tick 3000 is again a quarter of the
  // way. It starts from 0, as no owner level was set before.
  bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(SoundOwnerLevelApply), manager_, owner, -12.0f, 4.0f, kCubeCurve);
  g_now = 3000;
  const int32_t quarter = SoundCurveInterpolate(0x4000, kCubeCurve, 0, -12 * kOne);
  // Makes sure the curve's value lies strictly between the two ends; otherwise a ramp that never
  // moved, or one that jumped to its target, could pass the checks below.
  EXPECT_LT(quarter, 0);
  EXPECT_GT(quarter, -12 * kOne);
  EXPECT_EQ(SoundLinkValueNow(int32_t(owner), kChannel3, 1), quarter) << "the owner's ramp on channel 3";
  EXPECT_EQ(SoundLinkValueNow(int32_t(owner), kChannel0, 1), quarter) << "and on channel 0";
}

// One row of the admission table: the category's settings and byte play count, the owner's playing
// and finished instances, the category asked for and the answer expected.
struct AdmitCase {
  uint8_t flags, play_limit, owner_limit, play_count;
  uint32_t owner_playing, owner_finished;
  uint32_t category;
  uint8_t expected;
  const char* name;
};

TEST_F(SoundChannelLevelsTest, AdmissionFollowsTheCategoryLimits) {
  constexpr uint8_t P = kSoundCategoryPlayLimit, O = kSoundCategoryOwnerLimit;
  const AdmitCase cases[] = {
      {0, 0, 0, 200, 9, 0, 0, 1, "category 0 with full lists"},
      {0, 0, 0, 255, 0, 0, 0, 0, "category 0 whose count would wrap"},
      {0, 5, 5, 0, 0, 0, 2, 0, "no flag bit"},
      {P, 3, 0, 2, 0, 0, 2, 1, "below the play limit"},
      {P, 3, 0, 3, 0, 0, 2, 0, "at the play limit"},
      {P, 255, 0, 255, 0, 0, 2, 0, "a count that would wrap"},
      {O, 0, 2, 0, 1, 3, 2, 1, "finished instances do not count"},
      {O, 0, 2, 0, 2, 0, 2, 0, "at the owner limit"},
      {P | O, 3, 2, 3, 0, 0, 2, 0, "the play limit first"},
      {P | O, 3, 2, 0, 0, 0, 2, 1, "both limits free"},
      {P, 3, 0, 0, 0, 0, 4, 0, "a category past the count"},
      {P, 3, 0, 0, 0, 0, 25, 0, "a category past the table"},
  };
  // Category 2 is therefore in use and 4 is the first past the count. That row's entry is filled
  // in with free limits, so only the count can refuse it.
  M().category_count = 4;
  for (const AdmitCase& c : cases) {
    // Instances and list entries from the row before would otherwise count towards this row's
    // limits.
    engine_.EndAll();
    for (core::ShortArray* list : {&M().channel_records, &M().physics_sources, &M().shape_sources}) list->count = 0;
    // The row for category 25 has no entry to fill; writing one would go past the table.
    if (c.category < kSoundCategoryCount) {
      SoundCategoryEntry& k = M().categories[c.category];
      k = SoundCategoryEntry{c.play_limit, c.owner_limit, {}, c.play_count, c.flags};
    }
    // The owner's records across the three lists, one other owner's, and finished ones.
    for (uint32_t i = 0; i < c.owner_playing + c.owner_finished + 1; ++i) {
      // Records are laid out as playing ones first, then finished ones, then one of another owner.
      // With 1 playing and 3 finished, index 0 plays, 1 to 3 are finished and 4 is the other
      // owner's.
      const bool finished = i >= c.owner_playing && i < c.owner_playing + c.owner_finished;
      const bool other = i == c.owner_playing + c.owner_finished;
      // A finished record gets a handle that did not come from Play, so the engine has no playing
      // instance for it.
      const uint32_t handle = finished ? 0x7FFFFFF0u : engine_.Play();
      const uint32_t owner = other ? kOwner + 1 : kOwner;
      // Records go to the three lists in turn. At an owner limit of 2, the two playing ones land
      // in different lists, so the limit is reached only if the count is summed across lists.
      if (i % 3 == 0) {
        const uint32_t r = New(sizeof(SoundChannelRecord));
        At<SoundChannelRecord>(r) = SoundChannelRecord{handle, 0, owner, 0, 0, {}, kSoundNoHandle};
        Push(M().channel_records, r);
      } else {
        const uint32_t r = New(sizeof(SoundSourceRecord));
        At<SoundSourceRecord>(r) = SoundSourceRecord{handle, 0, owner, 0, 0, {}, 0, kSoundNoHandle};
        Push(i % 3 == 1 ? M().physics_sources : M().shape_sources, r);
      }
    }
    EXPECT_EQ(bridge::GuestInvoke<uint32_t>(TARN_GUEST_ADDRESS(SoundCategoryAdmit), manager_, c.category, kOwner),
              c.expected)
        << c.name;
  }
  M().enabled = 0;
  EXPECT_EQ(bridge::GuestInvoke<uint32_t>(TARN_GUEST_ADDRESS(SoundCategoryAdmit), manager_, 0u, kOwner), 0u)
      << "disabled";
}

}  // namespace
}  // namespace tarn::sound::test
