// Playback starts and running playbacks: the general, multi-part and group starts with their
// refusals (what a failed start leaves on the list), and the update, parameter change and
// timeline steps, with a playback that ends inside the call and is stale afterwards.
#include "game/sound/manager/sound_playback_start.h"

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "game/sound/manager/sound_manager_entries.h"
#include "game/sound/manager/sound_manager_start.h"
#include "game/sound/manager/sound_slot_params.h"
#include "game/sound/output/sound_intro_loop_player.h"
#include "game/sound/output/sound_seq_player.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

#include "game/sound/api_a/sound_core_lists.h"
#include "game/sound/api_a/sound_param_quads.h"
#include "game/sound/core/sound_handle_map.h"
#include "game/sound/core/sound_listeners.h"
#include "game/sound/manager/sound_marker_delivery.h"
#include "game/sound/manager/sound_playback_update.h"
#include "game/sound/manager/sound_playback_voice.h"
#include "game/sound/manager/sound_voice_services.h"
#include "game/sound/manager/sound_output_params.h"
#include "game/sound/manager/sound_engine_manager.h"
#include "game/sound/manager/sound_settings_convert.h"
#include "game/sound/output/sound_out_requests.h"
#include "game/sound/output/sound_output_device.h"
#include "game/sound/output/sound_output_ops.h"
#include "game/sound/output/sound_platform_voice.h"
#include "orvix/audio/sdl_audio_system.h"
#include "orvix/console/audio.h"
#include "orvix/console/threads.h"
#include "orvix/audio/sdl_audio_sink.h"
#include "tests/game/sound/sound_playback_fixture.h"
#include "tests/support/sound_engine_base.h"

namespace tarn::sound::test {
namespace {

class SoundPlaybackStartTest : public SoundPlaybackTest {
 protected:
  uint32_t StartRecord(uint32_t kind) {
    const uint32_t r = Alloc(sizeof(SoundStartRecord));
    GuestRef<SoundStartRecord>(r).kind = kind;
    return r;
  }
  uint32_t Start(uint32_t ref, uint32_t kind = 1, uint32_t existing = kSoundStartFailed) {
    return SoundPlaybackStart(manager_, existing, ref, 0, request_, StartRecord(kind), 0x5150, 0, 0);
  }
  uint32_t Pair(int32_t selector) {
    const uint32_t pair = Alloc(sizeof(SoundRequestPair));
    GuestRef<SoundRequestPair>(pair).block_selector = selector;
    return pair;
  }
  // A type-6 node with a timeline of one marker at time 0, which every run here passes over,
  // and mono marked slots.
  uint32_t TimelineRef(uint32_t slots) {
    const uint32_t ref = Type6Ref(std::vector<SlotSpec>(slots, SlotSpec{1, 1}));
    GuestRef<SoundBankNode>(NodeOf(ref)).word(17) = Alloc(sizeof(SoundMgrMarker));
    GuestRef<SoundBankNode>(NodeOf(ref)).word(18) = 1;
    return ref;
  }
  // A started playback of a timeline node played by its object alone: its slot is mixed (the
  // request asks for whole-voice values), its multi-stream voice's stream in the manager's mixer.
  uint32_t StartMixedTimeline() {
    const uint32_t flags = P(request_).flags;
    P(request_).flags = flags | kSoundPlayDirect;
    const uint32_t p = Start(TimelineRef(2));
    P(request_).flags = flags;
    EXPECT_NE(p, kSoundStartFailed);
    if (p == kSoundStartFailed) return 0;
    EXPECT_EQ(Pb(p).voice.direct_slot_count, 0u);
    EXPECT_EQ(Pb(p).voice.state, kSoundVoicePartStarted);
    return p;
  }
  // The timeline's runs: the markers queued for the subscriber of channel 0.
  uint32_t RunCalls() {
    const uint32_t header = uint32_t(*g_sound_registry_a) + uint32_t(offsetof(SoundRegistry, map));
    const uint32_t node = SoundTreeFindInt(header, 0);
    if (node == header) return 0;
    const uint32_t s = GuestRef<SoundIntMapNode>(node).value;
    return GuestRef<SoundSubscription>(s).events.count;
  }
  void SetUp() override {
    SoundPlaybackTest::SetUp();
    SoundListenerSetA(0, 0x1234);
  }
  void TearDown() override {
    const uint32_t registry = *g_sound_registry_a;
    SoundRegistryDestroyA(registry);
    SoundHeapFree(registry);
    *g_sound_registry_a = 0;
    SoundPlaybackTest::TearDown();
  }
};

TEST_F(SoundPlaybackStartTest, AThroughVoiceStartIsDecidedByTheVoicePartAlone) {
  const uint32_t p = Start(NodeRef(8));
  ASSERT_NE(p, kSoundStartFailed);
  EXPECT_EQ(Pb(p).group, 0x5150u);
  EXPECT_EQ(Pb(p).request, kSoundPlaybackNoRequest);  // no run went to the scheduler
  EXPECT_EQ(Pb(p).voice.state, kSoundVoicePartStarted);
  // Silence is played by the output layer's silence node, its one stream in the manager's mixer.
  const uint32_t object = Pb(p).voice.voice_object;
  ASSERT_NE(object, 0u);
  EXPECT_EQ(GuestRef<SoundSilenceNode>(object).node.base.vtable, g_sound_silence_node_table.address());
  EXPECT_NE(GuestRef<SoundSilenceNode>(object).voice, 0u);
  EXPECT_NE(Route(p, 0).handle, kSoundRouteNoHandle);

  // No silence node to be had: the start fails and the playback goes.
  SoundHeapSetFailureFilter([](uint32_t size) { return size == sizeof(SoundSilenceNode); });
  EXPECT_EQ(Start(NodeRef(8)), kSoundStartFailed);
  SoundHeapSetFailureFilter({});
  EXPECT_EQ(M().playbacks.count, 1u);
}

TEST_F(SoundPlaybackStartTest, StartRecordsAreRefusedByKindAndByAStoppingVoice) {
  EXPECT_EQ(Start(NodeRef(8), 3), kSoundStartFailed);
  EXPECT_EQ(M().playbacks.count, 0u);

  // A playback object (a sequence's player, a silence node) took its settings at its build: a
  // restart keeps the object it has, and a refused one keeps the playback.
  const uint32_t p = Start(NodeRef(5));
  ASSERT_NE(p, kSoundStartFailed);
  EXPECT_EQ(GuestRef<SoundOutVoiceBase>(Pb(p).voice.voice_object).vtable, g_sound_out_seq_table.address());
  for (const uint32_t played : {p, Start(NodeRef(8))}) {
    ASSERT_NE(played, kSoundStartFailed);
    const uint32_t object = Pb(played).voice.voice_object;
    EXPECT_EQ(Start(0, 3, played), kSoundStartFailed);
    EXPECT_EQ(M().playbacks.count, 2u);
    EXPECT_EQ(Start(0, 2, played), played);
    EXPECT_EQ(Pb(played).voice.voice_object, object);
  }

  // A restart of a playback the list no longer holds is refused.
  Destroy(p);
  EXPECT_EQ(Start(0, 2, p), kSoundStartFailed);
}

TEST_F(SoundPlaybackStartTest, DirectSlotsStartOneVoiceRequestWithOneSettingsBlockEach) {
  const uint32_t ref = Type6Ref({{1, 1}, {1, 1}});
  P(request_).pitch = 0x18000;
  P(request_).level = -0x20000;
  P(request_).pan = 100;
  const uint32_t p = Start(ref);
  ASSERT_NE(p, kSoundStartFailed);
  ASSERT_NE(Pb(p).request, kSoundPlaybackNoRequest);
  const SoundOutVoiceRequest& r = GuestRef<SoundOutVoiceRequest>(Pb(p).request);
  EXPECT_EQ(r.state, kSoundOutRequestPending);
  EXPECT_EQ(r.user, p);
  EXPECT_EQ(r.description, NodeOf(ref));
  ASSERT_EQ(r.entry_count, 2u);
  // Each slot's record became its settings block.
  const SoundPlayParams& b = GuestRef<SoundPlayParams>(r.entries + kSoundOutEntryBytes);
  EXPECT_EQ(b.pitch, 0x18000u);
  EXPECT_EQ(b.level, -0x20000);
  EXPECT_EQ(b.pan, 100u);
  EXPECT_EQ(r.level, -0x20000);
  EXPECT_EQ(b.sequence_start, kSoundSequenceStartNone);
  EXPECT_EQ(M().scheduler.requests.count, 1u);

  const uint32_t g = SoundPlaybackStartGroup(manager_, Type6Ref({{1, 1}, {1, 1}}), request_, 0, 0, 0);
  ASSERT_NE(g, kSoundStartFailed);
  EXPECT_EQ(Pb(g).voice.state, kSoundVoicePartFinished);  // the request plays its slots
}

TEST_F(SoundPlaybackStartTest, AStoppedOrDestroyedPlaybackTakesItsRequestAlong) {
  for (uint32_t i = 0; i < 100; ++i) {
    const uint32_t p = Start(Type6Ref({{1, 1}, {1, 1}}));
    ASSERT_NE(p, kSoundStartFailed) << i;
    if (i % 2 == 0) SoundPlaybackStopAndDestroy(manager_, p);
    if (i % 4 == 1) Destroy(p);
  }
  EXPECT_EQ(M().playbacks.count, 25u);
  EXPECT_EQ(M().scheduler.requests.count, 25u);
}

TEST_F(SoundPlaybackStartTest, ANodeWithoutAVoicePartStartsAsOneVoiceAndIsRefusedAMultiStart) {
  const uint32_t p = Start(NodeRef(2));
  ASSERT_NE(p, kSoundStartFailed);
  EXPECT_EQ(Pb(p).has_voice_part, 0u);
  ASSERT_NE(Pb(p).request, kSoundPlaybackNoRequest);
  EXPECT_EQ(GuestRef<SoundOutVoiceRequest>(Pb(p).request).entry_count, 1u);
  const uint32_t second = NodeRef(8);
  EXPECT_EQ(SoundPlaybackStartMulti(manager_, NodeRef(2), second, 0, request_, 0, 0, 0, 0), kSoundStartFailed);
  EXPECT_EQ(M().playbacks.count, 1u);
}

TEST_F(SoundPlaybackStartTest, AMultiStartNeedsItsSecondNodeAndATypeFiveMainNode) {
  const uint32_t empty = Alloc(4);
  EXPECT_EQ(SoundPlaybackStartMulti(manager_, NodeRef(5), empty, 0, request_, 0, 0, 0, 0), kSoundStartFailed);
  EXPECT_EQ(M().playbacks.count, 0u);
  const uint32_t silent = NodeRef(1);  // a type-1 node without wave data
  EXPECT_EQ(SoundPlaybackStartMulti(manager_, NodeRef(5), silent, 0, request_, 0, 0, 0, 0), kSoundStartFailed);
  EXPECT_EQ(M().playbacks.count, 0u);
  EXPECT_EQ(SoundPlaybackStartMulti(manager_, NodeRef(8), NodeRef(8), 0, request_, 0, 0, 0, 0), kSoundStartFailed);
  EXPECT_EQ(M().playbacks.count, 0u);  // kind is not multi-part: destroyed

  // The sequence player starts with the second node.
  const uint32_t second = NodeRef(8);
  const uint32_t p = SoundPlaybackStartMulti(manager_, NodeRef(5), second, 0, request_, 0, 0, 0x77, 0);
  ASSERT_NE(p, kSoundStartFailed);
  EXPECT_EQ(Pb(p).voice.kind, 2u);
  EXPECT_EQ(GuestRef<SoundOutSequencePlayer>(Pb(p).voice.voice_object).current, NodeOf(second));
  EXPECT_EQ(Pb(p).voice.state, kSoundVoicePartStarted);
}

TEST_F(SoundPlaybackStartTest, TheTimelineStoresThePositionPassedAndRunsOnlyForLaterTargets) {
  const uint32_t ref = TimelineRef(2);
  const uint32_t p = Create(ref);
  ASSERT_EQ(Pb(p).timeline_flag, 1u);
  const uint32_t block = SoundPlaybackParamBlock(manager_, p);
  ASSERT_NE(block, 0u);
  const uint32_t pair = Pair(0);
  EXPECT_EQ(SoundPlaybackGetPosition(manager_, 0), kSoundNoTime);
  EXPECT_EQ(SoundPlaybackTimelineAdvance(manager_, p, pair, block, 2.0f), 1u);
  EXPECT_EQ(SoundPlaybackGetPosition(manager_, p), SoundTimeToInt(2.0f));
  EXPECT_EQ(RunCalls(), 1u);
  EXPECT_EQ(SoundPlaybackTimelineAdvance(manager_, p, pair, block, 1.0f), 1u);  // earlier: stored, no run
  EXPECT_EQ(SoundPlaybackGetPosition(manager_, p), SoundTimeToInt(1.0f));
  EXPECT_EQ(RunCalls(), 1u);
  EXPECT_EQ(SoundPlaybackTimelineAdvance(manager_, p, pair, block, kSoundUnsetMarker), 1u);
  EXPECT_EQ(SoundPlaybackGetPosition(manager_, p), 0);
  EXPECT_EQ(RunCalls(), 1u);
  EXPECT_EQ(SoundPlaybackTimelineAdvance(manager_, p, pair, block, kSoundEndMarker), 1u);
  EXPECT_EQ(SoundPlaybackGetPosition(manager_, p), -0x20000);
  EXPECT_EQ(RunCalls(), 2u);
  EXPECT_EQ(SoundPlaybackTimelineAdvance(manager_, p, pair, block, kSoundEndMarker), 1u);  // end after end
  EXPECT_EQ(RunCalls(), 3u);

  // A flush needs the node its voice object plays; one without an object cannot flush.
  EXPECT_EQ(SoundPlaybackTimelineFlush(manager_, p, pair), 0u);
  const uint32_t records = SoundPlayParamsBuild(manager_, request_, p);
  ASSERT_NE(records, 0u);
  EXPECT_EQ(SoundPlaybackVoiceBuildGroup(manager_, VoicePart(p), 0, records), 0u) << "no node to build from";
  EXPECT_EQ(SoundPlaybackVoiceBuildGroup(manager_, VoicePart(p), ref, records), 1u);
  SoundHeapFree(records);
  EXPECT_EQ(SoundPlaybackTimelineFlush(manager_, p, pair), 1u);
  EXPECT_EQ(SoundPlaybackGetPosition(manager_, p), 0);
  EXPECT_EQ(RunCalls(), 4u);
}

TEST_F(SoundPlaybackStartTest, AnUpdateEndsAPlaybackWhoseVoiceEndedAndTheOldPointerIsStale) {
  const uint32_t p = StartMixedTimeline();
  ASSERT_NE(p, 0u);
  const uint32_t o = Pb(p).voice.voice_object;
  EXPECT_EQ(SoundPlaybackUpdate(manager_, p, Pair(-1)), 1u);
  EXPECT_EQ(RunCalls(), 0u);  // selector -1 looks no block up
  EXPECT_EQ(DrainStream(o, 0), kType6Frames);
  EXPECT_EQ(SoundPlaybackUpdate(manager_, p, Pair(0)), 0u);
  EXPECT_EQ(RunCalls(), 1u);  // run to the end on the way out
  EXPECT_EQ(M().playbacks.count, 0u);
  EXPECT_EQ(SoundPlaybackUpdate(manager_, p, Pair(0)), 0u);
  EXPECT_EQ(SoundPlaybackSetParams(manager_, p, request_, 0), 0u);
  EXPECT_EQ(SoundPlaybackUpdateApplyA(manager_, p, 0x1234), 0u);
}

TEST_F(SoundPlaybackStartTest, AParameterChangeDeliversEverySlot) {
  // Every slot through the voice: each is delivered on its own and no run is needed.
  SoundOutputDeviceFaults unavailable;
  unavailable.unavailable = true;
  SoundOutputDeviceSetFaults(unavailable);
  const uint32_t p = Start(Type6Ref({{1, 1}, {1, 1}, {1, 1}}));
  SoundOutputDeviceSetFaults({});
  ASSERT_NE(p, kSoundStartFailed);
  ASSERT_EQ(Pb(p).voice.direct_slot_count, 0u);
  const uint32_t o = Pb(p).voice.voice_object;
  ASSERT_NE(o, 0u);
  P(request_).owner = -1;
  EXPECT_EQ(SoundPlaybackSetParams(manager_, p, request_, 0), 1u);
  EXPECT_EQ(M().scheduler.requests.count, 0u) << "no run for the voice manager";
  EXPECT_EQ(Pb(p).voice.voice_object, o) << "the object plays on";
  EXPECT_EQ(Pb(p).voice.state, kSoundVoicePartStarted);

  // With direct slots the run goes to the voice manager; without room the change is refused and
  // the playback stays as it was.
  const uint32_t d = Start(Type6Ref({{1, 1}, {1, 1}}));
  ASSERT_EQ(Pb(d).voice.direct_slot_count, 2u);
  EXPECT_EQ(SoundPlaybackSetParams(manager_, d, request_, 0), 1u);
  SoundHeapSetFailureFilter([](uint32_t size) { return size == 2 * kParamsBytes; });
  EXPECT_EQ(SoundPlaybackSetParams(manager_, d, request_, 0), 0u);
  SoundHeapSetFailureFilter({});
  EXPECT_TRUE(SoundPlaybackIsListed(manager_, d));

  // A playback object takes no records; once a stream has ended the update answers gone.
  EXPECT_EQ(SoundPlaybackUpdateApplyB(manager_, p, 0xABCD), 1u);
  EXPECT_EQ(Pb(p).voice.voice_object, o);
  EXPECT_EQ(DrainStream(o, 1), kType6Frames);
  EXPECT_EQ(SoundPlaybackUpdateApplyA(manager_, p, 0xABCD), 0u);
  EXPECT_FALSE(SoundPlaybackIsListed(manager_, p));
}

TEST_F(SoundPlaybackStartTest, PauseResumeAndTimeFollowWhoPlaysTheVoice) {
  // Played by its silence node: the pause holds the silence voice, the time is the voice's.
  const uint32_t through = Start(NodeRef(8));
  ASSERT_NE(through, kSoundStartFailed);
  const uint32_t voice = GuestRef<SoundSilenceNode>(Pb(through).voice.voice_object).voice;
  ASSERT_NE(voice, 0u);
  SoundMgrInstancePause(manager_, through);
  EXPECT_EQ(GuestRef<SoundSilenceVoice>(voice).stage.hold_state, kSoundOutHeld);
  EXPECT_EQ(Pb(through).voice.paused, 1u);
  SoundSilenceVoiceSetPosition(voice, SoundTimeToInt(0.125f));
  EXPECT_EQ(SoundPlaybackCurrentTime(manager_, through), 0.125f);
  SoundMgrInstanceResume(manager_, through);
  EXPECT_EQ(GuestRef<SoundSilenceVoice>(voice).stage.hold_state, kSoundOutFlowing);
  EXPECT_EQ(Pb(through).voice.paused, 0u);

  const uint32_t direct = Start(Type6Ref({{1, 1}, {1, 1}}));
  SoundMgrInstancePause(manager_, direct);
  EXPECT_EQ(GuestRef<SoundOutVoiceRequest>(Pb(direct).request).held, 1u);
  EXPECT_EQ(SoundPlaybackCurrentTime(manager_, direct), kSoundUnsetMarker);  // not voiced yet
  SoundMgrInstanceResume(manager_, direct);
  EXPECT_EQ(GuestRef<SoundOutVoiceRequest>(Pb(direct).request).held, 0u);

  // A mixed two-track sound plays by its multi-track mix node: held, its output gives silence and
  // its time stands still; unheld, both tracks sound again.
  P(request_).pitch = 0x10000;
  P(request_).pan = 64;
  P(request_).flags = kSoundPlayDirect;
  const uint32_t mixed = Start(Type6Ref({{1, 0, 0x2000}, {1, 0, 0x1000}}));
  ASSERT_NE(mixed, kSoundStartFailed);
  const uint32_t node = Pb(mixed).voice.voice_object;
  ASSERT_EQ(GuestRef<be<uint32_t>>(node), g_sound_track_mix_node_table.address());
  const auto loudest = [](const std::vector<int16_t>& v) {
    int32_t m = 0;
    for (const int16_t s : v) m = std::max<int32_t>(m, std::abs(int32_t(s)));
    return m;
  };
  for (int i = 0; i < 4; ++i) PullSamples(node, 0);
  const int32_t playing = loudest(PullSamples(node, 0));
  EXPECT_GT(playing, 0x800);
  const float before = SoundPlaybackCurrentTime(manager_, mixed);
  EXPECT_GT(before, 0.0f);
  SoundMgrInstancePause(manager_, mixed);
  for (int i = 0; i < 4; ++i) PullSamples(node, 0);
  EXPECT_EQ(loudest(PullSamples(node, 0)), 0) << "held";
  EXPECT_EQ(SoundPlaybackCurrentTime(manager_, mixed), before);
  SoundMgrInstanceResume(manager_, mixed);
  for (int i = 0; i < 4; ++i) PullSamples(node, 0);
  EXPECT_EQ(loudest(PullSamples(node, 0)), playing) << "unheld";
  EXPECT_GT(SoundPlaybackCurrentTime(manager_, mixed), before);

  M().started = 0;
  EXPECT_EQ(SoundPlaybackCurrentTime(manager_, through), kSoundUnsetMarker);
  M().started = 1;
}

// From the play entry to the device: a silence of one second is mixed in as silence for about its
// length (the mixer reads a little ahead of the tap) and the playback's update then ends it.
TEST_F(SoundPlaybackStartTest, ASilenceStartedThroughThePlayEntryIsSilentForItsLengthAndEndsByItself) {
  tarn::test::SoundDeviceFeed feed;
  ASSERT_TRUE(feed.Start());
  const uint32_t node = NodeOf(NodeRef(kSoundMgrNodeNoSegment));
  GuestRef<SoundMgrNodeType8>(node).length = 1.0f;
  uint64_t started_at = 0;
  orvix::console::AudioTapClear();  // what earlier tests left in it
  orvix::console::AudioTapRead(&started_at);
  const uint32_t p = SoundMgrVoiceStart(node, request_, 0, 0, 0);
  ASSERT_NE(p, kSoundStartFailed);
  ASSERT_EQ(Pb(p).request, kSoundPlaybackNoRequest) << "played by its object alone";
  const uint32_t pair = Pair(-1);
  bool ended = false;
  float loudest = 0.0f;
  uint64_t ended_at = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!ended && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    for (const float sample : orvix::console::AudioTapRead(&ended_at)) loudest = std::max(loudest, std::fabs(sample));
    ended = SoundPlaybackUpdate(manager_, p, pair) == 0;
  }
  ASSERT_TRUE(ended) << "the silence did not end within the bound";
  EXPECT_FALSE(SoundPlaybackIsListed(manager_, p));
  EXPECT_EQ(loudest, 0.0f);
  const uint64_t frames = (ended_at - started_at) * orvix::console::kAudioPassFrames;
  EXPECT_GE(frames, 24000u) << "ended after " << frames << " frames of a 48000-frame silence";
  EXPECT_LE(frames, 2 * 48000u);
  SoundMgrOutputStop(manager_);
  feed.Stop();
}

// From the play entry to the device: a two-track sound is played by the multi-track mix node the
// node factory builds over its stream, in the manager's mixer. Each track is heard at its level and
// both together are their sum; the playback ends by itself about when its data has been heard.
TEST_F(SoundPlaybackStartTest, ATwoTrackSoundStartedThroughThePlayEntryIsHeardAndEndsByItself) {
  tarn::test::SoundDeviceFeed feed;
  ASSERT_TRUE(feed.Start());
  P(request_).pitch = 0x10000;
  P(request_).pan = 64;
  P(request_).flags = kSoundPlayDirect;  // mixed: played by its object alone
  P(request_).owner = -1;
  constexpr uint32_t kFrames = 9600;  // 200 ms
  struct Case {
    const char* name;
    int16_t first, second;
    float left = 0, right = 0;
    uint64_t frames = 0;
  };
  Case cases[] = {{"the first track alone", 0x2000, 0}, {"the second alone", 0, 0x1000}, {"both", 0x2000, 0x1000}};
  const uint32_t pair = Pair(-1);
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t node = NodeOf(Type6Ref({{1, 0, c.first}, {1, 0, c.second}}, 0, kFrames));
    orvix::console::AudioTapClear();
    uint64_t started_at = 0, ended_at = 0;
    orvix::console::AudioTapRead(&started_at);
    const uint32_t p = SoundMgrVoiceStart(node, request_, 0, 0, 0);
    ASSERT_NE(p, kSoundStartFailed);
    ASSERT_EQ(Pb(p).request, kSoundPlaybackNoRequest) << "played by its object alone";
    ASSERT_NE(Pb(p).voice.voice_object, 0u);
    EXPECT_EQ(GuestRef<be<uint32_t>>(Pb(p).voice.voice_object), g_sound_track_mix_node_table.address());
    bool ended = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!ended && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      const std::vector<float> tap = orvix::console::AudioTapRead(&ended_at);
      for (size_t i = 0; i + 1 < tap.size(); i += orvix::console::kAudioChannels) {
        c.left = std::max(c.left, std::fabs(tap[i]));
        c.right = std::max(c.right, std::fabs(tap[i + 1]));
      }
      ended = SoundPlaybackUpdate(manager_, p, pair) == 0;
    }
    ASSERT_TRUE(ended) << "the sound did not end within the bound";
    EXPECT_FALSE(SoundPlaybackIsListed(manager_, p));
    c.frames = (ended_at - started_at) * orvix::console::kAudioPassFrames;
    EXPECT_GE(c.frames, kFrames / 2) << "ended after " << c.frames << " frames";
    EXPECT_LE(c.frames, 2 * kFrames) << "ended after " << c.frames << " frames";
    // What the mixer read ahead is still being heard: the next case starts once it is silent.
    bool silent = false;
    for (int i = 0; i < 400 && !silent; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      const std::vector<float> tap = orvix::console::AudioTapRead();
      silent = !tap.empty() && std::all_of(tap.begin(), tap.end(), [](float v) { return v == 0.0f; });
    }
    EXPECT_TRUE(silent) << "silent after its end";
  }
  EXPECT_GT(cases[0].left, 0.05f);
  EXPECT_NEAR(cases[0].right, cases[0].left, 0.05f * cases[0].left) << "a mono track in the centre";
  EXPECT_NEAR(cases[1].left, cases[0].left / 2, 0.05f * cases[0].left) << "each track at its level";
  EXPECT_NEAR(cases[2].left, cases[0].left + cases[1].left, 0.05f * cases[2].left) << "both heard";
  EXPECT_NEAR(cases[2].right, cases[0].right + cases[1].right, 0.05f * cases[2].right);
  SoundMgrOutputStop(manager_);
  feed.Stop();
}

TEST_F(SoundPlaybackStartTest, TheEntryFunctionsHandTheManagerToTheirRoutines) {
  // Nodes handed over by value.
  const uint32_t group = SoundMgrVoiceStart(NodeOf(NodeRef(8)), request_, 0, 0, 0);
  ASSERT_NE(group, kSoundStartFailed);
  const uint32_t multi = SoundMgrVoiceStartPair(NodeOf(NodeRef(5)), NodeOf(NodeRef(8)), 0, request_, 0, 0, 3, 0);
  ASSERT_NE(multi, kSoundStartFailed);
  EXPECT_EQ(GuestRef<SoundOutVoiceBase>(Pb(multi).voice.voice_object).vtable, g_sound_out_seq_table.address());

  // A table entry, called as the engine's data calls it.
  EXPECT_EQ(bridge::GuestInvoke<uint32_t>(TARN_GUEST_ADDRESS(SoundMgrPlaybackUpdateEntry), multi, Pair(-1)), 1u);
  const uint32_t p = StartMixedTimeline();
  EXPECT_EQ(SoundMgrTimelineAdvanceNow(p, Pair(-1)), 1u);  // no parameter block: nothing runs
  EXPECT_EQ(RunCalls(), 0u);
  EXPECT_EQ(SoundMgrTimelineAdvanceNow(p, Pair(0)), 1u);
  SoundMgrVoiceStop(group);
  EXPECT_FALSE(SoundPlaybackIsListed(manager_, group));

  const uint32_t list = Alloc(sizeof(SoundKeyWordList));
  SoundKeyWordListStore(list, 1, 3);
  SoundMgrPairFree(list);
  EXPECT_EQ(GuestRef<SoundKeyWordList>(list).data, 0u);
  EXPECT_EQ(GuestRef<SoundKeyWordList>(list).count, 0);
}

TEST_F(SoundPlaybackStartTest, TheDeviceAndListenerEntriesActOnlyWhileTheManagerIsStarted) {
  SoundListenerListInit();
  const uint32_t description = Alloc(kSoundListenerDescriptionWords * 4);
  const uint32_t moved = Alloc(kSoundListenerDescriptionWords * 4);
  for (uint32_t k = 0; k < kSoundListenerDescriptionWords; ++k) {
    GuestRef<be<float>>(description + k * 4) = float(k);
    GuestRef<be<float>>(moved + k * 4) = float(k) + 100.0f;
  }
  const uint32_t p = Start(NodeRef(5));
  ASSERT_NE(p, kSoundStartFailed);

  // Started: each entry reaches the device, the voices or the output layer.
  SoundMgrFacadeA(0x90000);
  EXPECT_EQ(SoundOutputDefaultLevel(), 9.0f) << "the device's default level";
  EXPECT_EQ(SoundMgrFacadeD(5), kSoundOutputConstA);
  const uint32_t listener = SoundMgrListenerCreate(description);
  ASSERT_NE(listener, kSoundListenerNotAdded);
  // The device's listener: the description's position with its third component negated.
  EXPECT_EQ(float(g_sound_out_listener->position.x), 0.0f);
  EXPECT_EQ(float(g_sound_out_listener->position.z), -2.0f);
  SoundMgrFacadeB(listener, moved);
  EXPECT_EQ(GuestRef<SoundManagerListener>(listener).position[0], 100.0f);
  EXPECT_EQ(GuestRef<SoundManagerListener>(listener).top[2], 111.0f);
  EXPECT_EQ(float(g_sound_out_listener->position.x), 100.0f);
  SoundMgrUpdate();
  SoundMgrRegisterCallbackA(0xA1);
  SoundMgrRegisterCallbackB(0xB2);
  EXPECT_EQ(SoundOutputWordA(), 0xA1u);
  EXPECT_EQ(SoundOutputWordB(), 0xB2u);

  // A listener the list does not hold takes no description.
  const uint32_t stray = Alloc(sizeof(SoundManagerListener));
  SoundMgrFacadeB(stray, moved);
  EXPECT_EQ(GuestRef<SoundManagerListener>(stray).position[0], 0.0f);

  // Not started: nothing reaches anything, the query answers 0 and a new listener is made but
  // not added.
  SoundMgrVoiceStop(p);
  SoundMgrOutputStop(manager_);
  EXPECT_EQ(SoundMgrFacadeD(5), 0u);
  SoundMgrFacadeA(4);
  SoundMgrUpdate();  // no device and no pass: nothing to reach
  SoundMgrRegisterCallbackA(0xA3);
  EXPECT_EQ(SoundOutputWordA(), 0xA1u);
  EXPECT_EQ(SoundMgrListenerCreate(0), kSoundListenerNotAdded);
  EXPECT_EQ(g_sound_manager_listeners->count, 2u);
  while (g_sound_manager_listeners->first != 0) SoundMgrListenerDestroy(g_sound_manager_listeners->first);
}

}  // namespace

struct SoundNotifiedVoice {
  uint32_t object, a, b, c;
};
std::vector<SoundNotifiedVoice> g_sound_notified;
void SoundNotifyTestSeek(uint32_t object, uint32_t a, uint32_t b, uint32_t c) {
  g_sound_notified.push_back({object, a, b, c});
}
TARN_GUEST_FUNCTION(SoundNotifyTestSeek);

namespace {

// The stream voices' notification reaches the voice object of every listed playback, through
// its play-position slot; objects without one, and a manager that has stopped, are passed over.
TEST_F(SoundPlaybackStartTest, TheVoiceNotificationReachesEveryListedVoiceObjectThatTakesAPosition) {
  const uint32_t first = StartMixedTimeline();
  const uint32_t second = StartMixedTimeline();
  const uint32_t third = StartMixedTimeline();
  ASSERT_NE(first, 0u);
  ASSERT_NE(second, 0u);
  ASSERT_NE(third, 0u);
  // Stand-in voice objects: two that take a position, one whose class leaves the slot empty.
  const uint32_t taking = Alloc(sizeof(SoundOutClassTable));
  GuestRef<SoundOutClassTable>(taking).slots[kSoundOutVoiceSlotSeek] = TARN_GUEST_ADDRESS(SoundNotifyTestSeek);
  const uint32_t empty = Alloc(sizeof(SoundOutClassTable));
  std::vector<uint32_t> stand_ins;
  for (const uint32_t table : {taking, empty, taking}) {
    stand_ins.push_back(Alloc(16));
    GuestRef<be<uint32_t>>(stand_ins.back()) = table;
  }
  const uint32_t playbacks[] = {first, second, third};
  std::vector<uint32_t> real;
  for (uint32_t i = 0; i < 3; ++i) {
    real.push_back(Pb(playbacks[i]).voice.voice_object);
    Pb(playbacks[i]).voice.voice_object = stand_ins[i];
  }
  g_sound_notified.clear();
  SoundMgrForwardC(7, 0x20, 0x300);
  ASSERT_EQ(g_sound_notified.size(), 2u);
  EXPECT_EQ(g_sound_notified[0].object, stand_ins[0]);
  EXPECT_EQ(g_sound_notified[1].object, stand_ins[2]);
  for (const SoundNotifiedVoice& v : g_sound_notified) {
    EXPECT_EQ(v.a, 7u);
    EXPECT_EQ(v.b, 0x20u);
    EXPECT_EQ(v.c, 0x300u);
  }
  for (uint32_t i = 0; i < 3; ++i) Pb(playbacks[i]).voice.voice_object = real[i];

  SoundMgrOutputStop(manager_);
  g_sound_notified.clear();
  for (uint32_t i = 0; i < 3; ++i) Pb(playbacks[i]).voice.voice_object = stand_ins[i];
  SoundMgrForwardC(1, 2, 3);
  EXPECT_TRUE(g_sound_notified.empty()) << "a stopped manager tells no voice";
  for (uint32_t i = 0; i < 3; ++i) Pb(playbacks[i]).voice.voice_object = real[i];
}

// A listener that goes is gone at the device too: both releases, the manager's entry and the
// core's listener release at its teardown, leave the device with its default listener.
TEST_F(SoundPlaybackStartTest, AReleasedListenerLeavesTheDeviceWithItsDefaultListener) {
  const uint32_t description = Alloc(4 * kSoundListenerDescriptionWords);
  for (uint32_t k = 0; k < kSoundListenerDescriptionWords; ++k) {
    GuestRef<be<float>>(description + k * 4) = float(k) + 1.0f;
  }
  struct Case {
    const char* name;
    uint32_t (*make)(uint32_t description);
    void (*release)(uint32_t listener);
  };
  const Case cases[] = {
      {"the manager's entry", [](uint32_t d) { return SoundMgrListenerCreate(d); },
       [](uint32_t l) { SoundMgrListenerDestroy(l); }},
      {"the core's listener",
       [](uint32_t d) {
         const uint32_t node = SoundCoreListenerCreate();
         const uint32_t l = node == kSoundNoCoreListener ? 0 : uint32_t(GuestRef<SoundCoreListNode>(node).payload);
         if (l != 0) SoundMgrFacadeB(l, d);
         return l;
       },
       [](uint32_t) { SoundCoreListenerDestroyAll(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t before = g_sound_manager_listeners->listeners;
    const uint32_t listener = c.make(description);
    ASSERT_NE(listener, 0u);
    ASSERT_NE(listener, kSoundListenerNotAdded);
    EXPECT_EQ(float(g_sound_out_listener->position.x), 1.0f) << "the device hears through it";
    c.release(listener);
    EXPECT_EQ(g_sound_manager_listeners->listeners, before);
    EXPECT_EQ(float(g_sound_out_listener->position.x), 0.0f);
    EXPECT_EQ(float(g_sound_out_listener->front.x), 1.0f) << "the default listener";
  }
}

}  // namespace
}  // namespace tarn::sound::test
