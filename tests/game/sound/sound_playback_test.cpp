// Playback records over a started manager: the playback list's links, each slot's route from the
// device's answers, the slot parameter fill with its overrides and distance models, route
// releases, key word lists, the voice part's poll and the output callbacks, with stale playbacks.
#include "game/sound/manager/sound_playback.h"

#include <gtest/gtest.h>

#include "game/sound/manager/sound_mgr_bindings.h"
#include "game/sound/manager/sound_playback_start.h"
#include "game/sound/manager/sound_playback_voice.h"
#include "game/sound/manager/sound_slot_params.h"
#include "game/sound/output/sound_out_node.h"
#include "game/sound/output/sound_out_requests.h"
#include "game/sound/output/sound_out_stage.h"
#include "game/sound/output/sound_output_streams.h"
#include "game/sound/output/sound_pcm_stream.h"
#include "game/sound/output/sound_seq_player.h"
#include "game/sound/output/sound_voice_chain.h"
#include "game/sound/voices/sound_voice_least.h"
#include "tests/game/sound/sound_playback_fixture.h"

namespace tarn::sound::test {
namespace {

TEST_F(SoundPlaybackTest, TheListKeepsItsLinksAsRecordsComeAndGo) {
  const uint32_t a = Create(NodeRef(8)), b = Create(NodeRef(8)), c = Create(NodeRef(2));
  ASSERT_NE(a, 0u);
  ASSERT_NE(c, 0u);
  EXPECT_EQ(M().playbacks.count, 3u);
  Destroy(b);
  EXPECT_EQ(M().playbacks.head, a);
  EXPECT_EQ(M().playbacks.tail, c);
  EXPECT_EQ(M().playbacks.count, 2u);
  EXPECT_EQ(Pb(a).next, c);
  EXPECT_EQ(Pb(c).previous, a);
  EXPECT_EQ(Pb(a).previous, 0u);
  EXPECT_EQ(Pb(c).next, 0u);
  Destroy(a);
  EXPECT_EQ(M().playbacks.head, c);
  Destroy(c);
  EXPECT_EQ(M().playbacks.head, 0u);
  EXPECT_EQ(M().playbacks.tail, 0u);
  EXPECT_EQ(M().playbacks.count, 0u);
}

TEST_F(SoundPlaybackTest, ANewRecordStartsIdleWithItsGroupWordClearAndZeroMixCaches) {
  const uint32_t p = Create(Type6Ref({{1, 1}, {1, 1}}));
  ASSERT_NE(p, 0u);
  EXPECT_EQ(Pb(p).request, kSoundPlaybackNoRequest);
  EXPECT_EQ(Pb(p).group, 0u);
  EXPECT_EQ(Pb(p).timeline_position, 0);
  EXPECT_EQ(Pb(p).voice.state, kSoundVoicePartIdle);
  EXPECT_EQ(Pb(p).voice.voice_object, 0u);
  const uint8_t* mix = &GuestRef<uint8_t>(Pb(p).voice.mix_records);
  for (uint32_t i = 0; i < 2 * sizeof(SoundSlotMixRecord); ++i) ASSERT_EQ(mix[i], 0) << i;
}

TEST_F(SoundPlaybackTest, EachSlotIsRoutedByWhatTheDeviceCanPlay) {
  struct Case {
    const char* name;
    std::vector<SlotSpec> slots;  // empty: a type-8 node
    bool device_unavailable;
    uint32_t slot_count, direct;
    std::vector<uint32_t> through_voice;
  };
  const Case cases[] = {
      {"type 8 has one slot", {}, false, 1, 0, {1}},
      {"type 6 without marked slots has one slot", {{1, 0}, {1, 0}, {1, 0}}, false, 1, 1, {0}},
      {"every slot playable", {{1, 1}, {1, 1}, {1, 1}}, false, 3, 3, {0, 0, 0}},
      {"a stereo slot goes through the voice", {{1, 1}, {2, 1}, {1, 1}}, false, 3, 2, {0, 1, 0}},
      {"no device takes voices", {{1, 1}, {1, 1}}, true, 2, 0, {1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SoundOutputDeviceFaults faults;
    faults.unavailable = c.device_unavailable;
    SoundOutputDeviceSetFaults(faults);
    const uint32_t p = Create(c.slots.empty() ? NodeRef(8) : Type6Ref(c.slots));
    ASSERT_NE(p, 0u);
    ASSERT_EQ(Pb(p).voice.slot_count, c.slot_count);
    EXPECT_EQ(Pb(p).voice.direct_slot_count, c.direct);
    for (uint32_t i = 0; i < c.slot_count; ++i) {
      EXPECT_EQ(Route(p, i).through_voice, c.through_voice[i]) << i;
      EXPECT_EQ(Route(p, i).handle, c.through_voice[i] != 0 ? kSoundRouteNoHandle : kSoundRouteNoSend) << i;
    }
    Destroy(p);
  }
}

TEST_F(SoundPlaybackTest, ACreateWithoutMemoryLeavesTheListAndTheHeapAsTheyWere) {
  const uint32_t ref = Type6Ref({{1, 1}, {1, 1}});
  const uint32_t bytes = *g_sound_heap_bytes;
  for (const uint32_t fail_size : {uint32_t(sizeof(SoundPlayback)), uint32_t(2 * sizeof(SoundSlotRoute)),
                                   uint32_t(2 * sizeof(SoundSlotMixRecord))}) {
    SCOPED_TRACE(fail_size);
    SoundHeapSetFailureFilter([fail_size](uint32_t size) { return size == fail_size; });
    EXPECT_EQ(Create(ref), 0u);
    SoundHeapSetFailureFilter({});
    EXPECT_EQ(M().playbacks.count, 0u);
    EXPECT_EQ(M().playbacks.head, 0u);
    EXPECT_EQ(*g_sound_heap_bytes, bytes);
  }
}

TEST_F(SoundPlaybackTest, TheBroadcastLeavesPlaybackObjectsAsTheyAre) {
  // A sequence's player: the words a voice object took notifications in are its notification id
  // and its segment node.
  const uint32_t p = SoundPlaybackCreateWithVoice(manager_, NodeRef(5), request_, 0);
  ASSERT_NE(p, 0u);
  ASSERT_NE(Silence(), 0u);
  const SoundOutSequencePlayer& player = GuestRef<SoundOutSequencePlayer>(Pb(p).voice.voice_object);
  const uint32_t id = player.notify_id, segment = player.segment_node;
  for (const uint32_t started : {1u, 0u}) {
    M().started = started;
    SoundPlaybackBroadcast(manager_, 11, 2, 33, 44, 55);
    EXPECT_EQ(player.notify_id, id);
    EXPECT_EQ(player.segment_node, segment);
  }
  M().started = 1;
}

TEST_F(SoundPlaybackTest, TheSlotRecordsCarryEachSlotsOverrides) {
  const uint32_t ref = Type6Ref({{1, 1}, {1, 0}});
  SoundPlayParams& r = P(request_);
  r.pitch = 0x10000;
  r.level = 5;
  r.word_override_count = 2;
  r.word_overrides[0] = {{{0x20000, 7, 0x40000000}}, 1};
  r.word_overrides[1] = {{{0x30000, 9, 0x50000000}}, 0};
  r.mix_override_count = 1;
  r.mix_overrides[0].slot = 0;
  r.mix_overrides[0].mix.group_count = 2;
  const uint32_t p = Create(ref);
  ASSERT_EQ(Pb(p).voice.slot_count, 2u);
  const uint32_t records = SoundPlayParamsBuild(manager_, request_, p);
  ASSERT_NE(records, 0u);
  const SoundPlayParams& s0 = P(records);
  const SoundPlayParams& s1 = P(records + kParamsBytes);
  EXPECT_EQ(s0.pitch, 0x30000);  // the first entry for slot 0, not the first entry
  EXPECT_EQ(s0.level, 9);
  EXPECT_EQ(s0.pan, 0x50);
  EXPECT_EQ(s0.mix.group_count, 2u);
  EXPECT_EQ(s0.flags, kSoundParamsMarkedSlots);
  EXPECT_EQ(s1.pitch, 0x10000);  // an unmarked slot takes no override and plays whole
  EXPECT_EQ(s1.flags, kSoundParamsMarkedSlots | kSoundPlayDirect);
  SoundHeapFree(records);

  // Whole-voice parameters take no slot override.
  r.flags = kSoundPlayDirect;
  const uint32_t direct = SoundPlayParamsBuild(manager_, request_, p);
  EXPECT_EQ(P(direct).pitch, 0x10000);
  EXPECT_EQ(P(direct).flags, kSoundParamsMarkedSlots | kSoundPlayDirect);
  SoundHeapFree(direct);

  // Nodes other than type 6 get the request itself.
  const uint32_t other = Params();
  SoundParamBlockFill(0, request_, NodeOf(NodeRef(8)), 0, other);
  EXPECT_EQ(std::memcmp(&P(other), &r, kParamsBytes), 0);
}

TEST_F(SoundPlaybackTest, TheSlotsOwnModelWinsWordByWordAndMinusTwoTakesTheDefault) {
  const uint32_t ref = Type6Ref({{1, 1}});
  SoundNodeSlot& s = SlotOf(NodeOf(ref), 0);
  s.model_flag = 1;
  const int32_t own[4] = {-1, 70, -2, -1};
  for (uint32_t k = 0; k < 4; ++k) s.distance_model[k] = uint32_t(own[k]);
  SoundPlayParams& r = P(request_);
  r.flags = kSoundPlayOwnModel;
  r.distance_override_count = 1;
  r.distance_overrides[0].slot = 0;
  for (uint32_t k = 0; k < 4; ++k) r.distance_overrides[0].model.words[k] = int32_t(10 + k);
  r.distance_overrides[0].model.words[3] = -2;
  for (uint32_t k = 0; k < 4; ++k) g_sound_default_params->words[k] = int32_t(100 + k);
  const uint32_t out = Params();
  SoundParamBlockFill(0, request_, NodeOf(ref), 0, out);
  EXPECT_EQ(P(out).distance.words[0], 10);   // -1: the override's word stays
  EXPECT_EQ(P(out).distance.words[1], 70);   // the slot's own word wins
  EXPECT_EQ(P(out).distance.words[2], 102);  // the slot's -2 takes the default
  EXPECT_EQ(P(out).distance.words[3], 103);  // the override's -2 as well
}

TEST_F(SoundPlaybackTest, OverrideCountsPastTheTablesAreHeldToThem) {
  const uint32_t ref = Type6Ref({{1, 1}, {1, 1}});
  SoundPlayParams& r = P(request_);
  r.pitch = 1;
  r.word_override_count = 0xFFFFFFFF;  // entries past the table are never read
  r.mix_override_count = 0x7FFFFFFF;
  r.distance_override_count = 1000;
  r.flags = kSoundPlayOwnModel;
  r.word_overrides[kSoundSlotOverrideEntries - 1] = {{{0x55, 0, 0}}, 1};
  const uint32_t out = Params();
  SoundParamBlockFill(0, request_, NodeOf(ref), 1, out);
  EXPECT_EQ(P(out).pitch, 0x55);
  SoundParamBlockFill(0, request_, NodeOf(ref), 5, out);  // a slot past the node's table
  EXPECT_EQ(P(out).pitch, 1);
  EXPECT_EQ(P(out).flags, kSoundPlayOwnModel | kSoundParamsMarkedSlots | kSoundPlayDirect);
}

TEST_F(SoundPlaybackTest, AFailedRouteReleaseStopsTheLaterReleasesButEveryHandleIsReset) {
  const uint32_t p = Create(Type6Ref({{1, 1}, {2, 1}, {1, 1}}));
  // The mixed slot's handle is a real input of the manager's mixer, which lets it go.
  SoundOutStageTableStaticInit();
  const uint32_t stage_slot = Alloc(4);
  const uint32_t format = manager_ + uint32_t(offsetof(SoundEngineManager, output_format));
  ASSERT_EQ(SoundOutOutputStageCreate(stage_slot, format), 0);
  const uint32_t stage = GuestRef<be<uint32_t>>(stage_slot);
  const int32_t input = SoundOutCallAddSource(M().mixer, stage);
  ASSERT_GE(input, 0);
  // The device slots' handles are streams the device made, pulling from stages of their own.
  const uint32_t device = GuestRef<be<uint32_t>>(SoundOutputDeviceSlotAddress());
  uint32_t streamed[2] = {};
  uint32_t streams[2] = {};
  for (uint32_t k = 0; k < 2; ++k) {
    const uint32_t slot = Alloc(4);
    ASSERT_EQ(SoundOutOutputStageCreate(slot, format), 0);
    streamed[k] = GuestRef<be<uint32_t>>(slot);
    streams[k] = SoundOutputStreamCreate(device, streamed[k], NodeOf(Type6Ref({{1, 1}})), 0);
    ASSERT_NE(streams[k], kSoundOutStreamRefused);
  }
  uint32_t handles[3] = {streams[0], uint32_t(input), streams[1]};
  for (uint32_t i = 0; i < 3; ++i) Route(p, i).handle = handles[i];
  EXPECT_EQ(SoundPlaybackRoutesRelease(manager_, VoicePart(p)), 1u);
  EXPECT_EQ(SoundOutputDeviceSendsReleased(), 2u) << "the device held both streams and lets them go";
  EXPECT_EQ(SoundOutCallRemoveSource(M().mixer, uint32_t(input)), 0u) << "already removed";
  SoundOutCallDelete(stage, kSoundOutDeleteFree);
  // A handle the device does not hold is not released.
  Route(p, 0).handle = 4;
  EXPECT_EQ(SoundPlaybackRoutesRelease(manager_, VoicePart(p)), 0u);
  EXPECT_EQ(SoundOutputDeviceSendsReleased(), 2u);

  for (uint32_t i = 0; i < 3; ++i) Route(p, i).handle = handles[i];
  SoundOutputDeviceFaults faults;
  faults.refuse_release = true;
  SoundOutputDeviceSetFaults(faults);
  EXPECT_EQ(SoundPlaybackRoutesRelease(manager_, VoicePart(p)), 0u);
  SoundOutputDeviceSetFaults({});
  EXPECT_EQ(SoundOutputDeviceSendsReleased(), 2u);
  EXPECT_EQ(Route(p, 0).handle, kSoundRouteNoSend);
  for (const uint32_t s : streamed) SoundOutCallDelete(s, kSoundOutDeleteFree);
  EXPECT_EQ(Route(p, 1).handle, kSoundRouteNoHandle);
  EXPECT_EQ(Route(p, 2).handle, kSoundRouteNoSend);
}

TEST_F(SoundPlaybackTest, KeyWordListsGrowToThePositionAndKeepTheirWordsWhenTheyCannot) {
  const uint32_t list = Alloc(sizeof(SoundKeyWordList));
  SoundKeyWordList& l = GuestRef<SoundKeyWordList>(list);
  SoundKeyWordListStore(list, 0xAB, 5);
  ASSERT_EQ(l.count, 6);
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(GuestRef<be<uint32_t>>(l.data + 4 * i), 0u) << i;
  EXPECT_EQ(GuestRef<be<uint32_t>>(l.data + 20), 0xABu);
  SoundKeyWordListStore(list, 0xCD, 2);
  EXPECT_EQ(l.count, 6);
  EXPECT_EQ(GuestRef<be<uint32_t>>(l.data + 8), 0xCDu);

  const uint32_t data = l.data;
  SoundHeapSetFailureFilter([](uint32_t) { return true; });
  SoundKeyWordListStore(list, 1, 9);
  SoundHeapSetFailureFilter({});
  EXPECT_EQ(l.count, 6);
  EXPECT_EQ(l.data, data);
  EXPECT_EQ(GuestRef<be<uint32_t>>(l.data + 20), 0xABu);

  for (const int32_t refused : {-1, kSoundKeyWordsLimit, INT32_MAX}) {
    SoundKeyWordListStore(list, 2, refused);
    EXPECT_EQ(l.count, 6) << refused;
  }
  SoundKeyWordListStore(list, 3, 9);
  EXPECT_EQ(l.count, 10);
  EXPECT_EQ(GuestRef<be<uint32_t>>(l.data + 20), 0xABu);  // the old words moved along
  SoundHeapFree(l.data);

  // The manager empties a list only while started.
  l.data = 0x1234;
  l.count = 3;
  M().started = 0;
  SoundEngineManagerKeyWordsInit(manager_, list);
  M().started = 1;
  EXPECT_EQ(l.count, 3);
  SoundEngineManagerKeyWordsInit(manager_, list);
  EXPECT_EQ(l.data, 0u);
  EXPECT_EQ(l.count, 0);
}

TEST_F(SoundPlaybackTest, APollKeepsOnlyAnActiveUnfinishedVoice) {
  struct Case {
    const char* name;
    uint32_t state;
    bool object, finished;
    uint32_t alive;
  };
  const Case cases[] = {
      {"idle with a playing object", kSoundVoicePartIdle, true, false, 0},
      {"started and playing", kSoundVoicePartStarted, true, false, 1},
      {"stopping and playing", kSoundVoicePartFinished, true, false, 1},
      {"started but finished", kSoundVoicePartStarted, true, true, 0},
      {"started without an object", kSoundVoicePartStarted, false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t p = c.object ? Silence() : Create(NodeRef(8));
    if (c.finished) EndSilence(p);
    Pb(p).voice.state = c.state;
    const uint32_t object = Pb(p).voice.voice_object;
    EXPECT_EQ(SoundPlaybackVoicePoll(manager_, VoicePart(p)), c.alive);
    if (c.alive != 0) {
      EXPECT_EQ(Pb(p).voice.voice_object, object);
      EXPECT_EQ(Pb(p).voice.state, c.state);
    } else {
      EXPECT_EQ(Pb(p).voice.voice_object, 0u);
      // Only a part with an object has anything to release; without one its state stays.
      EXPECT_EQ(Pb(p).voice.state, c.object ? kSoundVoicePartIdle : c.state);
    }
    Destroy(p);
  }
}

// A playback object has no parts to halt or reset: a control leaves a playing one playing and ends
// the playback once a stream of its object has ended.
TEST_F(SoundPlaybackTest, AControlEndsAPlaybackOnlyOnceItsObjectHasEnded) {
  const uint32_t ref = Type6Ref({{2, 1}, {2, 1}}, 0, 1024);
  const uint32_t p = SoundPlaybackCreateWithVoice(manager_, ref, request_, 0);
  ASSERT_NE(p, 0u);
  ASSERT_EQ(SoundPlaybackVoiceStart(manager_, VoicePart(p), ref, 0, 0), 1u);
  const uint32_t object = Pb(p).voice.voice_object;
  for (uint32_t control : {0u, 1u, 2u, 7u}) EXPECT_EQ(SoundPlaybackVoiceControl(manager_, p, control), 1u) << control;
  EXPECT_TRUE(SoundPlaybackIsListed(manager_, p));
  EXPECT_EQ(DrainStream(object, 0), 1024u);
  EXPECT_EQ(SoundPlaybackVoiceControl(manager_, p, 0), 0u);
  EXPECT_FALSE(SoundPlaybackIsListed(manager_, p));
}

// A type-6 sound with active entries plays through the multi-track output node, one track per slot:
// the mono marked slots in their entries' format on device voices, the stereo one in the mixing
// format in the manager's mixer. The update callback polls it until a stream has ended.
TEST_F(SoundPlaybackTest, TheUpdateCallbackPollsABoundType6SoundUntilAStreamHasEnded) {
  const uint32_t ref = Type6Ref({{1, 1}, {2, 1}, {1, 1}}, 0, 1024);  // routes {0, 1, 0}
  const uint32_t p = SoundPlaybackCreateWithVoice(manager_, ref, request_, 0);
  ASSERT_NE(p, 0u);
  const uint32_t object = Pb(p).voice.voice_object;
  ASSERT_NE(object, 0u);
  EXPECT_EQ(GuestRef<be<uint32_t>>(object), g_sound_multi_track_out_table.address());
  const uint32_t channels[] = {1, 2, 1};
  for (uint32_t i = 0; i < 3; ++i) {
    const SoundOutFormat& f = GuestRef<SoundOutNode>(SoundOutVoiceCallGetSource(object, i)).format;
    EXPECT_EQ(f.channels, channels[i]) << i;
    EXPECT_EQ(f.rate, kType6Rate) << i;
  }
  // Voiced as the scheduler's ops entry 0 does it: one settings block per direct slot.
  const uint32_t settings = Alloc(2 * sizeof(SoundPlayParams));
  SoundOutSettingsDefaults(settings);
  SoundOutSettingsDefaults(settings + sizeof(SoundPlayParams));
  ASSERT_EQ(SoundMgrOpsCreate(p, ref, settings, 0, 0, 0), p);
  EXPECT_EQ(Pb(p).voice.state, kSoundVoicePartStarted);
  EXPECT_NE(Route(p, 0).handle, kSoundRouteNoSend);
  EXPECT_NE(Route(p, 1).handle, kSoundRouteNoHandle);
  EXPECT_NE(Route(p, 2).handle, kSoundRouteNoSend);
  EXPECT_EQ(SoundCbSlotParams(p, p, 0, 0), 1u);
  // A playback object took its settings at its build: the slot records do not reach its mix.
  const uint32_t one = Params();
  P(one).level = -0x30000;
  EXPECT_EQ(SoundPlaybackSlotApply(manager_, VoicePart(p), one, 1), 1u);
  const uint8_t* mix = &GuestRef<uint8_t>(Pb(p).voice.mix_records);
  for (uint32_t i = 0; i < 3 * sizeof(SoundSlotMixRecord); ++i) ASSERT_EQ(mix[i], 0) << i;

  // Once a stream has given all its frames the update answers gone and the part is released.
  EXPECT_EQ(DrainStream(object, 1), 1024u);
  EXPECT_EQ(SoundCbSlotParams(p, p, 0, 0), 0u);
  EXPECT_EQ(Pb(p).voice.voice_object, 0u);
  EXPECT_EQ(Route(p, 0).handle, kSoundRouteNoSend);
  EXPECT_EQ(Route(p, 1).handle, kSoundRouteNoHandle);
}

// The node factory makes a type-6 node whose tracks ask for outputs of their own into the
// multi-track output node: every track is read through its own item and ends in its own stage,
// which gives that track's samples only.
TEST_F(SoundPlaybackTest, TracksWithOutputsOfTheirOwnGetTheMultiTrackOutputNode) {
  const uint32_t ref = Type6Ref({{1, 1, 0x0800}, {1, 0, 0x0400}});
  const uint32_t formats = Alloc(2 * sizeof(SoundOutFormat));
  for (uint32_t i = 0; i < 2; ++i) {
    GuestRef<SoundOutFormat>(formats + i * uint32_t(sizeof(SoundOutFormat))) = M().output_format;
  }
  const uint32_t settings = Alloc(2 * sizeof(SoundPlayParams));
  SoundOutSettingsDefaults(settings);
  SoundOutSettingsDefaults(settings + sizeof(SoundPlayParams));
  const uint32_t slot = Alloc(4);
  ASSERT_EQ(SoundOutVoiceCreateForNode(slot, SoundMgrNodeSegment(NodeOf(ref)), formats, ref, settings), 0);
  const uint32_t node = GuestRef<be<uint32_t>>(slot);
  ASSERT_EQ(GuestRef<be<uint32_t>>(node), g_sound_multi_track_out_table.address());
  const int16_t values[] = {0x0800, 0x0400};
  for (uint32_t track = 0; track < 2; ++track) {
    SCOPED_TRACE(track);
    std::vector<int16_t> heard;
    for (int i = 0; i < 8 && heard.size() < 512; ++i) {
      const std::vector<int16_t> part = PullSamples(node, track);
      heard.insert(heard.end(), part.begin(), part.end());
    }
    ASSERT_GE(heard.size(), 512u);
    // Past the ramp stage's start, the track's own samples at their level.
    for (size_t i = 256; i < heard.size(); ++i) ASSERT_EQ(heard[i], values[track]) << i;
  }
  bridge::GuestInvoke<uint32_t>(SoundOutSlotTarget(node, kSoundNodeSlotDestroy), node, kSoundOutDeleteFree);
}

// Kind 1 (the node's kind flag): the stream players. A node with active entries takes the
// multi-stream player, each direct slot's stream in its entry's format; one without takes the
// intro-and-loop player over the multi-track mix node. Kind 0 without active entries is the mix
// node itself.
TEST_F(SoundPlaybackTest, Type6PlaybackObjectsFollowTheKindFlagAndTheActiveEntries) {
  const uint32_t multi_ref = Type6Ref({{1, 1}, {1, 1}}, 1);
  GuestRef<SoundTrackEntry>(GuestRef<SoundMgrNodeType6>(NodeOf(multi_ref)).entries + sizeof(SoundTrackEntry))
      .sample_rate = 24000;
  const uint32_t multi = SoundPlaybackCreateWithVoice(manager_, multi_ref, request_, 0);
  ASSERT_NE(multi, 0u);
  EXPECT_EQ(Pb(multi).voice.kind, 1u);
  EXPECT_EQ(Pb(multi).voice.direct_slot_count, 2u);
  const uint32_t player = Pb(multi).voice.voice_object;
  ASSERT_NE(player, 0u);
  ASSERT_EQ(GuestRef<be<uint32_t>>(player), g_sound_out_multi_player_table.address());
  const SoundOutMultiLoopPlayer& m = GuestRef<SoundOutMultiLoopPlayer>(player);
  ASSERT_EQ(m.stream_count, 2u);
  const uint32_t rates[] = {kType6Rate, 24000};
  for (uint32_t i = 0; i < 2; ++i) {
    const SoundOutFormat& f = GuestRef<SoundOutFormat>(m.formats + i * uint32_t(sizeof(SoundOutFormat)));
    EXPECT_EQ(f.code, kSoundOutFormatPcm16) << i;
    EXPECT_EQ(f.bits, 16u) << i;
    EXPECT_EQ(f.channels, 1u) << i;
    EXPECT_EQ(f.rate, rates[i]) << i;
  }

  const uint32_t loop = SoundPlaybackCreateWithVoice(manager_, Type6Ref({{1, 0}, {1, 0}, {1, 0}}, 1), request_, 0);
  ASSERT_NE(loop, 0u);
  EXPECT_EQ(Pb(loop).voice.kind, 1u);
  const uint32_t looper = Pb(loop).voice.voice_object;
  ASSERT_NE(looper, 0u);
  ASSERT_EQ(GuestRef<be<uint32_t>>(looper), g_sound_out_loop_player_table.address());
  const uint32_t inner = GuestRef<SoundOutLoopPlayer>(looper).inner;
  ASSERT_NE(inner, 0u);
  EXPECT_EQ(GuestRef<be<uint32_t>>(inner), g_sound_track_mix_node_table.address());

  const uint32_t mixed = SoundPlaybackCreateWithVoice(manager_, Type6Ref({{1, 0}, {1, 0}}), request_, 0);
  ASSERT_NE(mixed, 0u);
  EXPECT_EQ(Pb(mixed).voice.kind, 0u);
  ASSERT_NE(Pb(mixed).voice.voice_object, 0u);
  EXPECT_EQ(GuestRef<be<uint32_t>>(Pb(mixed).voice.voice_object), g_sound_track_mix_node_table.address());
}

// The slot count is the node's stream count (the u16 at +32), so no slot can lie past the streams
// its playback object offers: each slot is connected.
TEST_F(SoundPlaybackTest, AType6SoundTakesOneSlotForEachStreamOfItsNode) {
  const uint32_t ref = Type6Ref({{2, 1}, {2, 1}});  // stereo: both mixed
  const uint32_t p = SoundPlaybackCreateWithVoice(manager_, ref, request_, 0);
  ASSERT_NE(p, 0u);
  ASSERT_EQ(Pb(p).voice.slot_count, 2u);
  ASSERT_EQ(Pb(p).voice.direct_slot_count, 0u);
  const SoundOutMixer& mixer = GuestRef<SoundOutMixer>(M().mixer);
  const uint32_t inputs = mixer.count;
  EXPECT_EQ(SoundPlaybackVoiceStart(manager_, VoicePart(p), ref, 0, 0), 1u);
  for (uint32_t i = 0; i < 2; ++i) EXPECT_NE(Route(p, i).handle, kSoundRouteNoHandle) << i;
  EXPECT_EQ(mixer.count, inputs + 2);
}

TEST_F(SoundPlaybackTest, AStopWithoutReleaseKeepsATypeNineSoundsChain) {
  const uint32_t ref = NodeRef(9);
  const uint32_t p = SoundPlaybackCreateWithVoice(manager_, ref, request_, 0);
  ASSERT_NE(p, 0u);
  ASSERT_EQ(Pb(p).voice.kind, 3u);
  const uint32_t o = Pb(p).voice.voice_object;
  ASSERT_EQ(GuestRef<SoundOutVoiceBase>(o).vtable, g_sound_out_voice_chain_table.address());
  SoundCbVoiceStop(p, p, 0);
  EXPECT_EQ(GuestRef<SoundOutVoiceBase>(o).sound_ref, NodeOf(ref)) << "the chain is not written as another object";
  EXPECT_EQ(Pb(p).voice.state, kSoundVoicePartFinished);
  EXPECT_EQ(Pb(p).voice.voice_object, o);
  EXPECT_EQ(SoundMgrInstanceIsDone(manager_, p), 1u);
  SoundCbVoiceStop(p, p, 1);
  EXPECT_EQ(Pb(p).voice.voice_object, 0u);
  SoundCbVoiceStop(kSoundOutNoVoice, 0, 1);  // no sound and no platform voice: nothing
}

TEST_F(SoundPlaybackTest, CallbacksForAPlaybackOffTheListAnswerNotAlive) {
  const uint32_t p = Silence();
  const uint32_t o = Pb(p).voice.voice_object;
  EXPECT_EQ(SoundCbVoiceIsPlaying(p, p), 1u);
  // A record that looks alive but is not the manager's: left untouched.
  const uint32_t foreign = Alloc(sizeof(SoundPlayback));
  std::memcpy(&GuestRef<uint8_t>(foreign), &GuestRef<uint8_t>(p), sizeof(SoundPlayback));
  EXPECT_EQ(SoundCbVoiceIsPlaying(foreign, foreign), 0u);
  EXPECT_EQ(SoundCbSlotParams(foreign, foreign, 0, 0), 0u);
  SoundCbVoiceStop(foreign, foreign, 1);
  EXPECT_EQ(Pb(foreign).voice.voice_object, o);
  EXPECT_EQ(Pb(p).voice.voice_object, o);
  Destroy(p);
  EXPECT_EQ(SoundCbVoiceIsPlaying(p, p), 0u);
}

}  // namespace
}  // namespace tarn::sound::test
