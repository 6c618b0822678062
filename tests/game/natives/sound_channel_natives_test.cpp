// The sound channel natives through the VM's native call over a fixture manager and engine: bus
// and channel levels, the every-channel-but-one loops, pause and resume counts, stops by handle,
// channel and object, the timed change's record, and hostile indices and a missing manager or
// current object; the lock is free after every call.
#include "game/natives/sound_channel_natives.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "bridge/guest_function.h"
#include "game/sound/api_a/sound_core_lists.h"
#include "game/sound/api_a/sound_instance_pause.h"
#include "game/sound/core/sound_handle_map.h"
#include "game/sound/core/sound_instances.h"
#include "game/sound/core/sound_levels.h"
#include "game/sound/sound_levels.h"
#include "game/sound/sound_request_records.h"
#include "game/sound/sound_requests.h"
#include "tests/game/natives/sound_native_fixture.h"

namespace tarn::natives {
namespace {

using Harness = test::SoundEngineHarness;

constexpr uint32_t kSoundId = 0x6101;
constexpr uint32_t kUsed = 4;  // channels in use
// Channel c is tied to engine object 0x7100 + c, so channel 2 uses 0x7102 and a test can read a
// channel's level from the engine directly.
constexpr int32_t kChannelObject = 0x7100;  // + channel
// Passed as a time in several calls to show that a time that is not a number does not stop the
// native from doing its work.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Sets up a manager with four channels in use, each tied to an engine object of its own, and one
// sound to play on them. Open starts sounds through the front end, the natives then act on them,
// and the tests look at the result from both sides: Recorded() for the manager's records, Paused()
// and the object levels for the engine.
class SoundChannelNativesTest : public SoundNativeTest {
 protected:
  void SetUp() override {
    SoundNativeTest::SetUp();
    M().channel_count = kUsed;
    // One channel more than the count is prepared. A native that missed the range check would then
    // reach a working object and change something a test can see.
    for (uint32_t c = 0; c < kUsed + 1; ++c) {
      const uint32_t slot = NewZeroed(4);
      At<orvix::be<int32_t>>(slot) = kChannelObject + int32_t(c);
      ASSERT_NE(sound::SoundHandleMapFindOrAdd(sound::SoundHandleMapHeader(), slot), 0u);
      M().channel_entries[c].engine_channel = uint32_t(kChannelObject + int32_t(c));
    }
    request_ = engine_.Descriptor(kSoundId);
  }

  // One sound for the current object on each channel in channels: their handles.
  std::vector<uint32_t> Open(std::vector<uint8_t> channels) {
    std::vector<uint32_t> handles;
    for (uint8_t c : channels) {
      handles.push_back(sound::SoundChannelOpen(manager_, request_, c, 0, current_));
      EXPECT_NE(handles.back(), sound::kSoundNoHandle) << int(c);
    }
    return handles;
  }
  // The channels of the manager's channel records, in order.
  std::vector<uint8_t> Recorded() {
    std::vector<uint8_t> out;
    for (const Harness::Request& r : Harness::Requests(M())) out.push_back(r.a);
    return out;
  }
  static int32_t Paused(uint32_t handle) {
    // An instance of 0 means that the handle names no sound. The helper then answers -1, which no
    // test expects as a pause count.
    const uint32_t i = Harness::Instance(handle);
    EXPECT_NE(i, 0u);
    return i != 0 ? int32_t(core::GuestRef<sound::SoundInstance>(i).pause_count) : -1;
  }
  // Checks the lock after each call. Natives that return a float go through CallFloat instead, so
  // those tests make the same check themselves.
  uint32_t CallChannel(uint32_t routine, std::vector<test::NativeArg> args) {
    const uint32_t r = Call(routine, std::move(args));
    ExpectLockFree("channel native");
    return r;
  }

  uint32_t request_ = 0;
};

TEST_F(SoundChannelNativesTest, ABusLevelIsReadFromItsRecordAndIsZeroWhileSoundIsOffOrPastTheBuses) {
  const uint32_t level = NewZeroed(4);
  sound::SoundScaledStore(level, 0.5f);
  // Bus 1 alone is given a level object in this test.
  M().buses[1].bus_object = level;
  const struct {
    uint32_t bus;
    bool enabled;
    // 0x101 is cut to bus 1. With sound off the answer is 0 although the record still holds 0.5.
    // Bus 0 also answers 0, as the test gave it no object.
    float expected;
  } cases[] = {{1, true, 0.5f},   {0x101, true, 0.5f}, {1, false, 0.0f},         {5, true, 0.0f},
               {0xFF, true, 0.0f}, {uint32_t(-1), true, 0.0f}, {0, true, 0.0f}};
  for (const auto& c : cases) {
    M().enabled = c.enabled ? 1 : 0;
    EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeGetSoundBusLevel), {c.bus}), c.expected) << c.bus;
    ExpectLockFree("bus level");
  }
}

TEST_F(SoundChannelNativesTest, AChannelLevelIsItsEngineObjectsAlsoWhileSoundIsOffAndZeroPastTheCount) {
  sound::SoundObjectSetLevel(kChannelObject + 2, 0.375f);
  // The level is set although the channel is out of range: a missing check would answer 0.75 where
  // 0 is expected.
  sound::SoundObjectSetLevel(kChannelObject + kUsed, 0.75f);  // an entry past the count
  const struct {
    uint32_t channel;
    bool enabled;
    // The second case differs from the bus levels: a channel keeps answering its 0.375 while sound
    // is off.
    float expected;
  } cases[] = {{2, true, 0.375f}, {2, false, 0.375f}, {0x102, true, 0.375f}, {kUsed, true, 0.0f},
               {0xFF, true, 0.0f}, {uint32_t(-1), true, 0.0f}};
  for (const auto& c : cases) {
    M().enabled = c.enabled ? 1 : 0;
    EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeGetSoundChannelLevel), {c.channel}), c.expected) << c.channel;
    ExpectLockFree("channel level");
  }
}

TEST_F(SoundChannelNativesTest, TheOtherChannelsLoopSkipsOnlyTheExceptedChannel) {
  const struct {
    int32_t except;
    std::vector<uint8_t> left;
  } cases[] = {{2, {2}}, {-1, {}}, {0x102, {}}, {0, {0}}, {int32_t(kUsed), {}}};
  for (const auto& c : cases) {
    Open({0, 1, 2, 3});
    CallChannel(TARN_GUEST_ADDRESS(NativeStopOtherSoundChannels), {c.except, 0.0f, 0u});
    EXPECT_EQ(Recorded(), c.left) << c.except;
    // Both the manager's records and the engine's instances are dropped, so the next case starts
    // with nothing but the sounds it opens.
    Harness::Forget(M());
    Harness::EndAll();
  }
}

TEST_F(SoundChannelNativesTest, PauseAndResumeCountPerChannelAndTheOthersLoopLeavesTheExceptedOneAlone) {
  const std::vector<uint32_t> h = Open({0, 1, 2});
  CallChannel(TARN_GUEST_ADDRESS(NativePauseOtherSoundChannels), {1, kNaN, 0u});
  EXPECT_EQ(Paused(h[0]), 1);
  EXPECT_EQ(Paused(h[1]), 0);
  EXPECT_EQ(Paused(h[2]), 1);
  CallChannel(TARN_GUEST_ADDRESS(NativePauseSoundChannel), {0x100u, -1.0f, 0u});
  EXPECT_EQ(Paused(h[0]), 2) << "the channel is a byte: 0x100 is channel 0";
  CallChannel(TARN_GUEST_ADDRESS(NativeResumeSoundChannel), {0u, 0.0f, 0u});
  EXPECT_EQ(Paused(h[0]), 1) << "each pause needs its resume";
  // Channels 0 and 2 go from 1 to 0. Channel 1 was not paused, and its count has to stay at 0 and
  // not fall below it.
  CallChannel(TARN_GUEST_ADDRESS(NativeResumeOtherSoundChannels), {-1, 0.0f, 0u});
  for (uint32_t handle : h) EXPECT_EQ(Paused(handle), 0);
  EXPECT_EQ(Recorded(), (std::vector<uint8_t>{0, 1, 2})) << "a pause stops nothing";
}

TEST_F(SoundChannelNativesTest, AChannelPastTheCountIsForwardedNowhere) {
  const std::vector<uint32_t> h = Open({0, kUsed});  // the front end opens on any entry it has
  // The first channel past the count, then three values whose low byte is 0xFF. The channel is cut
  // to a byte first and checked against the count after that.
  for (uint32_t channel : {kUsed, 0xFFu, uint32_t(-1), 0x1FFu}) {
    CallChannel(TARN_GUEST_ADDRESS(NativePauseSoundChannel), {channel, 0.0f, 0u});
    CallChannel(TARN_GUEST_ADDRESS(NativeStopSoundChannel), {channel, 0.0f, 0u});
    CallChannel(TARN_GUEST_ADDRESS(NativeSetSoundChannelLevel), {channel, 0.5f, 0.0f, 0u});
    CallChannel(TARN_GUEST_ADDRESS(NativeSetSoundChannelLevelTimed), {channel, 0.5f, 0.0f, 0u, 1.0f, 1.0f});
  }
  EXPECT_EQ(Paused(h[1]), 0);
  EXPECT_EQ(Recorded(), (std::vector<uint8_t>{0, uint8_t(kUsed)}));
  EXPECT_EQ(uint32_t(M().delayed_params.count), 0u);
  // The object past the count exists, so a level of 0 shows that the 0.5 from the two level
  // natives did not get through.
  EXPECT_EQ(sound::SoundObjectGetLevel(kChannelObject + kUsed), 0.0f);

  // The same native does work for a channel in range: 0x100 becomes channel 0, whose record goes,
  // and the record past the count stays.
  CallChannel(TARN_GUEST_ADDRESS(NativeStopSoundChannel), {0x100u, kNaN, 0u});
  EXPECT_EQ(Recorded(), (std::vector<uint8_t>{uint8_t(kUsed)}));
}

TEST_F(SoundChannelNativesTest, TheTimedChangePassesItsFlagsAsTheChangesAndAsTheReturnsMode) {
  // The one flags value, 0x22, serves twice: for the change itself and as the mode in which the
  // level later returns. The last two arguments are the hold time and the return time.
  CallChannel(TARN_GUEST_ADDRESS(NativeSetSoundChannelLevelTimed), {3u, 0.5f, 0.0f, 0x22u, 1.5f, 0.25f});
  ASSERT_EQ(uint32_t(M().delayed_params.count), 1u);
  const auto& d = At<sound::SoundDelayedParam>(sound::SoundListWord(M().delayed_params, 0));
  EXPECT_EQ(d.channel, 3);
  EXPECT_EQ(float(d.hold), 1.5f);
  EXPECT_EQ(float(d.return_time), 0.25f);
  EXPECT_EQ(uint32_t(d.return_mode), 0x22u);
  // With a time of 0 the new level is in place at once; the queued record concerns the way back.
  EXPECT_EQ(sound::SoundObjectGetLevel(kChannelObject + 3), 0.5f);

  CallChannel(TARN_GUEST_ADDRESS(NativeSetSoundChannelLevel), {1u, 0.25f, 0.0f, 0u});
  EXPECT_EQ(sound::SoundObjectGetLevel(kChannelObject + 1), 0.25f);
}

TEST_F(SoundChannelNativesTest, ASoundPlaysUntilItsHandleIsStoppedAndMinus1OrSoundOffAnswersNo) {
  const uint32_t handle = Open({1})[0];
  const auto playing = [&](uint32_t h) { return CallChannel(TARN_GUEST_ADDRESS(NativeIsSoundPlaying), {h}); };
  EXPECT_EQ(playing(handle), 1u);
  EXPECT_EQ(playing(sound::kSoundNoHandle), 0u);
  // A handle that was not given out answers 0, just like the reserved one.
  EXPECT_EQ(playing(handle + 100), 0u);
  // The manager has two switches, enabled and started, and a playing sound is reported only with
  // both on. Each is turned off alone here and then restored, so the handle itself stays valid for
  // the stop below.
  M().enabled = 0;
  EXPECT_EQ(playing(handle), 0u);
  M().enabled = 1;
  M().started = 0;
  EXPECT_EQ(playing(handle), 0u);
  M().started = 1;

  CallChannel(TARN_GUEST_ADDRESS(NativeStopSound), {handle, -1.0f, 0u});
  EXPECT_EQ(playing(handle), 0u);
  EXPECT_TRUE(Recorded().empty());
}

TEST_F(SoundChannelNativesTest, TheObjectsSoundsStopOnlyWithACurrentObjectWhileItsLevelIsRampedAndReadEvenWithout) {
  Open({0, 2});
  // With no current object the stop is skipped, so both records must remain. The level natives
  // have no such check and work on object 0.
  SetCurrent(0);
  CallChannel(TARN_GUEST_ADDRESS(NativeStopObjectSounds), {0.0f, 0u});
  EXPECT_EQ(Recorded().size(), 2u);
  CallChannel(TARN_GUEST_ADDRESS(NativeRampObjectSoundLevel), {0.5f, 0.0f, 0u});
  // The level is stored for a pair, the object and the channel's engine object, so object 0 has an
  // entry apart from that of current_.
  EXPECT_EQ(sound::SoundObjectGetLevelB(0, kChannelObject), 0.5f) << "object 0 is passed on";
  EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeGetObjectSoundLevel)), 0.5f);
  ExpectLockFree("object level");

  SetCurrent(current_);
  CallChannel(TARN_GUEST_ADDRESS(NativeRampObjectSoundLevel), {0.25f, 0.0f, 0u});
  EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeGetObjectSoundLevel)), 0.25f);
  // The same two sounds that survived the first stop now go, because they were opened for
  // current_.
  CallChannel(TARN_GUEST_ADDRESS(NativeStopObjectSounds), {kNaN, 0u});
  EXPECT_TRUE(Recorded().empty());
}

TEST_F(SoundChannelNativesTest, PauseAllAndResumeAllReachEveryInstance) {
  const std::vector<uint32_t> h = Open({0, 3});
  CallChannel(TARN_GUEST_ADDRESS(NativePauseAllSound), {0.0f, 0u});
  for (uint32_t handle : h) EXPECT_EQ(Paused(handle), 1);
  CallChannel(TARN_GUEST_ADDRESS(NativeResumeAllSound), {-1.0f, 0u});
  for (uint32_t handle : h) EXPECT_EQ(Paused(handle), 0);
}

TEST_F(SoundChannelNativesTest, WithoutAManagerEveryNativeAnswersZeroAndTouchesNothing) {
  // The sound is opened while the manager is still there, which leaves something the later calls
  // could wrongly change.
  const std::vector<uint32_t> h = Open({0});
  *sound::g_sound_manager = 0;
  const uint32_t all[] = {TARN_GUEST_ADDRESS(NativeStopOtherSoundChannels),
                          TARN_GUEST_ADDRESS(NativePauseOtherSoundChannels),
                          TARN_GUEST_ADDRESS(NativeResumeOtherSoundChannels)};
  // These three share one argument list, and -1 excepts no channel, so each would reach the open
  // sound if it went ahead.
  for (uint32_t routine : all) CallChannel(routine, {-1, 0.0f, 0u});
  for (uint32_t routine : {TARN_GUEST_ADDRESS(NativeStopSoundChannel), TARN_GUEST_ADDRESS(NativePauseSoundChannel),
                           TARN_GUEST_ADDRESS(NativeResumeSoundChannel)}) {
    CallChannel(routine, {0u, 0.0f, 0u});
  }
  CallChannel(TARN_GUEST_ADDRESS(NativeSetSoundChannelLevel), {0u, 0.5f, 0.0f, 0u});
  CallChannel(TARN_GUEST_ADDRESS(NativeSetSoundChannelLevelTimed), {0u, 0.5f, 0.0f, 0u, 1.0f, 1.0f});
  CallChannel(TARN_GUEST_ADDRESS(NativePauseAllSound), {0.0f, 0u});
  CallChannel(TARN_GUEST_ADDRESS(NativeStopSound), {h[0], 0.0f, 0u});
  CallChannel(TARN_GUEST_ADDRESS(NativeStopObjectSounds), {0.0f, 0u});
  CallChannel(TARN_GUEST_ADDRESS(NativeRampObjectSoundLevel), {0.5f, 0.0f, 0u});
  EXPECT_EQ(CallChannel(TARN_GUEST_ADDRESS(NativeIsSoundPlaying), {h[0]}), 0u);
  for (uint32_t routine : {TARN_GUEST_ADDRESS(NativeGetSoundBusLevel), TARN_GUEST_ADDRESS(NativeGetSoundChannelLevel)}) {
    EXPECT_EQ(CallFloat(routine, {0u}), 0.0f);
    ExpectLockFree("level without a manager");
  }
  EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeGetObjectSoundLevel)), 0.0f);
  *sound::g_sound_manager = manager_;
  // With the manager back in place the sound is unpaused, its record is still there and no timed
  // change is queued.
  EXPECT_EQ(Paused(h[0]), 0);
  EXPECT_EQ(Recorded(), (std::vector<uint8_t>{0}));
  EXPECT_EQ(uint32_t(M().delayed_params.count), 0u);
}

}  // namespace
}  // namespace tarn::natives
