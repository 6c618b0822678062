// Sequences and chain sounds started through the manager's play entry and heard from the output
// device: a sequence of three wave nodes plays them back to back through its sequence player (the
// joins hold the concatenated samples) and ends by itself; a type-9 sound plays through its voice
// chain at its level; the chain sound's creation frees all it made when it fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <numeric>
#include <thread>
#include <vector>

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/api_a/sound_param_quads.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/core/sound_play_params.h"
#include "game/sound/manager/sound_container_records.h"
#include "game/sound/manager/sound_engine_manager.h"
#include "game/sound/manager/sound_manager_entries.h"
#include "game/sound/manager/sound_mgr_bindings.h"
#include "game/sound/manager/sound_mgr_chain_sound.h"
#include "game/sound/manager/sound_mgr_sequence_sound.h"
#include "game/sound/manager/sound_playback.h"
#include "game/sound/manager/sound_playback_start.h"
#include "game/sound/manager/sound_playback_update.h"
#include "game/sound/manager/sound_playback_voice.h"
#include "game/sound/output/sound_output_device.h"
#include "orvix/audio/sdl_audio_sink.h"
#include "game/sound/output/sound_out_requests.h"
#include "game/sound/output/sound_pcm_stream.h"
#include "game/sound/output/sound_platform_services.h"
#include "game/sound/output/sound_seq_player.h"
#include "game/sound/output/sound_submix_bus.h"
#include "game/sound/output/sound_voice_chain.h"
#include "game/sound/sound_engine_globals.h"
#include "game/sound/voices/sound_codec_stage.h"
#include "game/sound/voices/sound_data_source.h"
#include "game/sound/voices/sound_pcm_stage.h"
#include "game/sound/voices/sound_send_nodes.h"
#include "game/sound/voices/sound_single_voice.h"
#include "game/sound/voices/sound_stage_factory.h"
#include "orvix/audio/sdl_audio_system.h"
#include "orvix/console/audio.h"
#include "tests/game/guest_kernel_fixture.h"
#include "tests/game/sound/sound_engine_frame.h"
#include "tests/game/sound/sound_output_device_fixture.h"
#include "tests/support/sound_engine_base.h"

namespace tarn::sound {

// A stereo source that plays one sample value on both channels, for ever.
struct TestChainSoundSource {
  SoundOutNode base;
  be<int16_t> value;
  be<uint16_t> pad;
};

int32_t TestChainSoundSourcePull(uint32_t node, uint32_t request, uint32_t produced, uint32_t) {
  const TestChainSoundSource& s = core::GuestRef<TestChainSoundSource>(node);
  const SoundOutPullRequest& r = core::GuestRef<SoundOutPullRequest>(request);
  for (uint32_t i = 0; i < r.frames * 2; ++i) core::GuestRef<be<int16_t>>(r.destination + 2 * i) = s.value;
  core::GuestRef<be<uint32_t>>(produced) = r.frames;
  return kSoundOutPullData;
}
uint32_t TestChainSoundSourceFinished(uint32_t) { return 0; }
TARN_GUEST_FUNCTION(TestChainSoundSourcePull);
TARN_GUEST_FUNCTION(TestChainSoundSourceFinished);

namespace {

using core::GuestRef;
namespace console = orvix::console;

constexpr uint32_t kNodeFrames = 2000;
constexpr int16_t kStep = 5;  // the sequence's left samples count up by this, across the joins

// Every frame of the tap's front left channel, oldest first.
std::vector<float> TapLeft() {
  const std::vector<float> all = console::AudioTapRead();
  std::vector<float> left;
  for (size_t i = 0; i < all.size(); i += console::kAudioChannels) left.push_back(all[i]);
  return left;
}

// The mean of the front left channel over the last pass, once `passes` more were mixed.
bool HeardLeft(uint64_t passes, float* left) {
  const std::vector<float> tap = tarn::test::SoundTapAfterPasses(passes, 1);
  if (tap.empty()) return false;
  *left = tarn::test::SoundTapMeans(tap)[0];
  return true;
}

// The loudest mean of the front left channel among the last `passes` passes, once they were mixed:
// a busy machine may starve the output for a pass or two, which sounding must not hinge on.
bool LoudestLeft(uint64_t passes, float* left) {
  if (!tarn::test::SoundWaitPasses(passes)) return false;
  const std::vector<float> l = TapLeft();
  const size_t whole = l.size() / console::kAudioPassFrames;
  if (whole == 0) return false;
  const size_t base = l.size() - whole * console::kAudioPassFrames;  // the oldest whole pass
  float loudest = 0;
  for (size_t pass = whole > passes ? whole - passes : 0; pass < whole; ++pass) {
    const auto begin = l.begin() + ptrdiff_t(base + pass * console::kAudioPassFrames);
    const double sum = std::accumulate(begin, begin + console::kAudioPassFrames, 0.0);
    loudest = std::max(loudest, float(std::abs(sum / console::kAudioPassFrames)));
  }
  *left = loudest;
  return true;
}

class SoundSeqChainSoundsTest : public test::GuestKernelTest {
 protected:
  void SetUp() override {
    GuestKernelTest::SetUp();
    if (HasFatalFailure()) return;
    manager_ = SoundEngineManagerRecordAddress();
    *g_sound_heap_bytes = 0;
    tarn::test::SoundEngineBaseStart();
    SoundCodecStageTableStaticInit();
    SoundPcm16LeStageTableStaticInit();
    SoundDataSourceTablesStaticInit();
    SoundSingleVoiceTableStaticInit();
    SoundSendNodeTablesStaticInit();
    SoundOutPcmStreamTablesStaticInit();
    format_ = Block(sizeof(SoundOutFormat));
    GuestRef<SoundOutFormat>(format_) = SoundOutFormat{1, 16, 2, 48000};
    params_ = Block(sizeof(SoundOutputParams));
    GuestRef<SoundOutputParams>(params_) = SoundOutputParams{0, 0, 0, 0};
  }
  void TearDown() override {
    SoundHeapSetFailureFilter({});
    if (g_sound_lock_state->mutex_b != 0 && M().started != 0) SoundMgrOutputStop(manager_);
    for (const uint32_t b : blocks_) SoundHeapFree(b);
    EXPECT_EQ(*g_sound_heap_bytes, 0u);
    if (g_sound_lock_state->initialised != 0) SoundLocksDestroy();
    GuestKernelTest::TearDown();
  }
  uint32_t Block(uint32_t bytes) {
    const uint32_t b = SoundHeapAlloc(bytes);
    for (uint32_t i = 0; i < bytes; ++i) GuestRef<uint8_t>(b + i) = 0;
    blocks_.push_back(b);
    return b;
  }
  SoundEngineManager& M() { return GuestRef<SoundEngineManager>(manager_); }
  SoundPlayback& Pb(uint32_t p) { return GuestRef<SoundPlayback>(p); }

  // Mixed into the manager's mixer (played by its object alone), at the level.
  uint32_t Request(int32_t level = 0) {
    const uint32_t request = Block(sizeof(SoundPlayParams));
    SoundPlayParams& r = GuestRef<SoundPlayParams>(request);
    r.pitch = 0x10000;
    r.level = level;
    r.pan = 64;
    r.flags = kSoundPlayDirect;
    r.owner = -1;
    return request;
  }
  // A resident stereo wave node whose left samples are kStep * (first + 1 + i), right silent.
  uint32_t WaveNode(uint32_t first) {
    const uint32_t data = Block(kNodeFrames * 4);
    for (uint32_t i = 0; i < kNodeFrames; ++i) {
      const uint16_t v = uint16_t(kStep * int32_t(first + 1 + i));
      GuestRef<uint8_t>(data + 4 * i) = uint8_t(v & 0xFF);
      GuestRef<uint8_t>(data + 4 * i + 1) = uint8_t(v >> 8);
    }
    const uint32_t node = Block(sizeof(SoundMgrNodeType1));
    SoundMgrNodeType1& n = GuestRef<SoundMgrNodeType1>(node);
    n.h.id = 0x7200 + first;
    n.h.type = kSoundMgrNodeSegmentType1;
    n.h.payload = 1;
    n.setting = kSoundDecoderPcm16Le;
    n.channels = 2;
    n.frame_rate = 48000;
    n.playable = 1;
    n.segment = SoundOutSegmentRecord{0, data, 0, 0, kNodeFrames * 4, kNodeFrames};
    return node;
  }
  // A type-5 node over the nodes, in order.
  uint32_t SequenceNode(const std::vector<uint32_t>& nodes) {
    const uint32_t table = Block(uint32_t(nodes.size() * sizeof(SoundPlaylistEntry)));
    for (size_t i = 0; i < nodes.size(); ++i) {
      GuestRef<SoundPlaylistEntry>(table + uint32_t(i * sizeof(SoundPlaylistEntry))).node = nodes[i];
    }
    const uint32_t node = Block(sizeof(SoundPlaylistNode));
    SoundPlaylistNode& n = GuestRef<SoundPlaylistNode>(node);
    n.def.h.id = 0x7300;
    n.def.h.type = kSoundMgrNodeSequence;
    n.table = table;
    n.count = uint32_t(nodes.size());
    return node;
  }
  // A type-9 node: the chain's descriptor, stereo.
  uint32_t ChainNode() {
    const uint32_t node = Block(sizeof(SoundBankNode));
    GuestRef<SoundBankNode>(node).word(2) = kSoundMgrNodeChainType;
    SoundOutVoiceChainDescriptor& d = GuestRef<SoundOutVoiceChainDescriptor>(node);
    d.bits = 16;
    d.channels = 2;
    d.rate = 48000;
    return node;
  }
  uint32_t Ref(uint32_t node) {
    const uint32_t ref = Block(4);
    GuestRef<be<uint32_t>>(ref) = node;
    return ref;
  }
  // Puts a constant source of the value on the chain's bus.
  void FeedChain(uint32_t chain, int16_t value) {
    const uint32_t table = Block(sizeof(SoundOutClassTable)), source = Block(sizeof(TestChainSoundSource));
    GuestRef<SoundOutClassTable>(table).slots[kSoundOutSlotPull] = TARN_GUEST_ADDRESS(TestChainSoundSourcePull);
    GuestRef<SoundOutClassTable>(table).slots[kSoundOutSlotFinished] = TARN_GUEST_ADDRESS(TestChainSoundSourceFinished);
    TestChainSoundSource& s = GuestRef<TestChainSoundSource>(source);
    s.base.vtable = table;
    s.base.format = SoundOutFormat{kSoundOutFormatPcm16, 16, 2, 48000};
    s.value = value;
    const SoundLockBScope lock;
    EXPECT_GT(SoundOutBusAttach(GuestRef<SoundOutVoiceChain>(chain).bus, source, 1), 0);
  }
  uint32_t manager_ = 0, format_ = 0, params_ = 0;
  std::vector<uint32_t> blocks_;
};

TEST_F(SoundSeqChainSoundsTest, ASequenceOfThreeWavesPlaysBackToBackAndEndsByItself) {
  ASSERT_EQ(SoundMgrOutputCreate(manager_, format_, params_), 0);
  const uint32_t node = SequenceNode({WaveNode(0), WaveNode(kNodeFrames), WaveNode(2 * kNodeFrames)});
  const uint32_t pair = Block(sizeof(SoundRequestPair));
  GuestRef<SoundRequestPair>(pair).block_selector = -1;
  console::AudioTapClear();
  const uint32_t p = SoundMgrVoiceStart(node, Request(), 0, 0, 0);
  ASSERT_NE(p, kSoundStartFailed);
  {
    const SoundLockBScope lock;
    EXPECT_EQ(Pb(p).voice.kind, kSoundMgrBindingSequence);
    EXPECT_EQ(Pb(p).request, kSoundPlaybackNoRequest) << "played by its object alone";
    const uint32_t player = Pb(p).voice.voice_object;
    ASSERT_NE(player, 0u);
    EXPECT_EQ(GuestRef<SoundOutVoiceBase>(player).vtable, g_sound_out_seq_table.address());
  }
  tarn::test::SoundDeviceFeed feed;
  ASSERT_TRUE(feed.Start());
  uint32_t alive = 1;
  for (int pass = 0; pass < 400 && alive != 0; ++pass) {
    ASSERT_TRUE(tarn::test::SoundWaitPasses(1));
    alive = SoundPlaybackUpdate(manager_, p, pair);
  }
  EXPECT_EQ(alive, 0u) << "ended by itself";
  EXPECT_EQ(M().playbacks.count, 0u);
  ASSERT_TRUE(tarn::test::SoundWaitPasses(24));  // what the mixer and the device read ahead is heard
  const std::vector<float> left = TapLeft();
  size_t start = 0;
  while (start < left.size() && left[start] == 0.0f) ++start;
  ASSERT_LE(start + 3 * kNodeFrames, left.size()) << "all three nodes are in the tap";
  // One gain for the whole run: every frame, joins included, is the next step of the count.
  const double gain = left[start + kNodeFrames / 2] / (kStep * (kNodeFrames / 2 + 1) / 32768.0);
  ASSERT_GT(gain, 0.1);
  uint32_t wrong = 0;
  for (uint32_t f = 0; f < 3 * kNodeFrames; ++f) {
    const double expected = gain * kStep * (f + 1) / 32768.0;
    if (std::abs(left[start + f] - expected) > 2e-4 + 1e-3 * expected) {
      if (wrong++ < 5) ADD_FAILURE() << "frame " << f << ": " << left[start + f] << " for " << expected;
    }
  }
  EXPECT_EQ(wrong, 0u);
  EXPECT_LT(std::abs(left.back()), 1e-4f) << "silent after its end";
  SoundMgrOutputStop(manager_);
  feed.Stop();
}

// Hold, resume, time and stop of a sequence go to its player: held it is silent and its time
// stands, resumed it sounds on, and the stop takes the player and its cursor along.
TEST_F(SoundSeqChainSoundsTest, ASequenceIsHeldResumedTimedAndStoppedThroughItsPlayer) {
  ASSERT_EQ(SoundMgrOutputCreate(manager_, format_, params_), 0);
  std::vector<uint32_t> waves;
  for (uint32_t i = 0; i < 48; ++i) waves.push_back(WaveNode(0));  // two seconds
  const uint32_t node = SequenceNode(waves);
  const uint32_t p = SoundMgrVoiceStart(node, Request(), 0, 0, 0);
  ASSERT_NE(p, kSoundStartFailed);
  tarn::test::SoundDeviceFeed feed;
  ASSERT_TRUE(feed.Start());
  float left = 0;
  ASSERT_TRUE(LoudestLeft(20, &left));
  EXPECT_GT(left, 0.005f) << "heard";
  SoundMgrInstancePause(manager_, p);
  EXPECT_EQ(Pb(p).voice.paused, 1u);
  ASSERT_TRUE(HeardLeft(30, &left));
  EXPECT_LT(std::abs(left), 1e-4f) << "held";
  const float held_at = SoundMgrPlaybackTimeEntry(p);
  EXPECT_GT(held_at, 0.0f);
  ASSERT_TRUE(tarn::test::SoundWaitPasses(4));
  EXPECT_EQ(SoundMgrPlaybackTimeEntry(p), held_at) << "the time stands while held";
  SoundMgrInstanceResume(manager_, p);
  EXPECT_EQ(Pb(p).voice.paused, 0u);
  ASSERT_TRUE(LoudestLeft(20, &left));
  EXPECT_GT(left, 0.005f) << "resumed";
  SoundMgrVoiceStop(p);
  EXPECT_EQ(M().playbacks.count, 0u);
  ASSERT_TRUE(HeardLeft(30, &left));
  EXPECT_LT(std::abs(left), 1e-4f) << "stopped";
  SoundMgrOutputStop(manager_);  // the teardown finds the player and its cursor freed
  feed.Stop();
}

// The segment notification runs on the output thread after its fill, with the player's cursor:
// it hands the player the entries after those it has, in order and no further than the node's
// table, and a cursor no live sequence posts under (a stopped one's, or none at all) is not read.
TEST_F(SoundSeqChainSoundsTest, TheSegmentNotificationHandsOnTheEntriesOnlyToALiveSequence) {
  ASSERT_EQ(SoundMgrOutputCreate(manager_, format_, params_), 0);
  const std::vector<uint32_t> waves = {WaveNode(0), WaveNode(1), WaveNode(2), WaveNode(3)};
  const uint32_t p = SoundMgrVoiceStart(SequenceNode(waves), Request(), 0, 0, 0);
  ASSERT_NE(p, kSoundStartFailed);
  const SoundLockBScope lock;
  SoundOutSequencePlayer& player = GuestRef<SoundOutSequencePlayer>(Pb(p).voice.voice_object);
  EXPECT_EQ(player.current, waves[0]);
  EXPECT_EQ(player.next, waves[1]);
  const uint32_t cursor = player.notify_id;
  ASSERT_NE(cursor, 0u);
  EXPECT_EQ(GuestRef<SoundMgrSequenceCursor>(cursor).sound, p);
  EXPECT_EQ(*g_sound_out_segment_notify_routine, TARN_GUEST_ADDRESS(SoundMgrSequenceOnSegment));
  // As after the prepare event that posts it: the entry waits behind the next node.
  player.prepared = 1;
  SoundMgrSequenceOnSegment(cursor);
  EXPECT_EQ(player.pending, waves[2]);
  SoundMgrSequenceOnSegment(cursor);
  EXPECT_EQ(player.pending, waves[3]) << "a later entry replaces the pending one";
  SoundMgrSequenceOnSegment(cursor);
  EXPECT_EQ(player.pending, waves[3]) << "nothing past the table";
  EXPECT_EQ(GuestRef<SoundMgrSequenceCursor>(cursor).next_entry, 4u);
  EXPECT_EQ(player.next, waves[1]);

  SoundMgrSequenceOnSegment(0x1234);  // no sequence posts under it
  SoundMgrVoiceStop(p);
  EXPECT_EQ(M().playbacks.count, 0u);
  SoundMgrSequenceOnSegment(cursor);  // freed with its player: not read
}

// The node's start index is the first entry played, and after its loop's last entry the player is
// handed the loop's first one, pass after pass.
TEST_F(SoundSeqChainSoundsTest, ASequenceStartsAtItsStartIndexAndPlaysItsLoopUntilStopped) {
  ASSERT_EQ(SoundMgrOutputCreate(manager_, format_, params_), 0);
  const std::vector<uint32_t> waves = {WaveNode(0), WaveNode(1), WaveNode(2), WaveNode(3), WaveNode(4)};
  const uint32_t node = SequenceNode(waves);
  SoundPlaylistNode& n = GuestRef<SoundPlaylistNode>(node);
  auto entry = [&](uint32_t i) -> SoundPlaylistEntry& {
    return GuestRef<SoundPlaylistEntry>(n.table + i * uint32_t(sizeof(SoundPlaylistEntry)));
  };
  n.def.start_index = 2;
  entry(1).loop_start = 1;
  entry(3).loop_end = 1;
  const uint32_t p = SoundMgrVoiceStart(node, Request(), 0, 0, 0);
  ASSERT_NE(p, kSoundStartFailed);
  const SoundLockBScope lock;
  SoundOutSequencePlayer& player = GuestRef<SoundOutSequencePlayer>(Pb(p).voice.voice_object);
  EXPECT_EQ(player.current, waves[2]) << "the start index";
  EXPECT_EQ(player.next, waves[3]);
  const uint32_t cursor = player.notify_id;
  player.prepared = 1;
  for (const uint32_t expected : {1u, 2u, 3u, 1u, 2u, 3u, 1u}) {
    SoundMgrSequenceOnSegment(cursor);
    EXPECT_EQ(player.pending, waves[expected]) << "entry 4 lies past the loop and is never played";
  }
  SoundMgrVoiceStop(p);

  // A loop of one entry, at the end: that entry again and again.
  entry(1).loop_start = 0;
  entry(3).loop_end = 0;
  entry(4).loop_start = 1;
  entry(4).loop_end = 1;
  n.def.start_index = 3;
  const uint32_t q = SoundMgrVoiceStart(node, Request(), 0, 0, 0);
  ASSERT_NE(q, kSoundStartFailed);
  SoundOutSequencePlayer& second = GuestRef<SoundOutSequencePlayer>(Pb(q).voice.voice_object);
  EXPECT_EQ(second.current, waves[3]);
  EXPECT_EQ(second.next, waves[4]);
  second.prepared = 1;
  for (int k = 0; k < 3; ++k) {
    SoundMgrSequenceOnSegment(second.notify_id);
    EXPECT_EQ(second.pending, waves[4]);
  }
  SoundMgrVoiceStop(q);
}

// A sequence whose slot the device plays takes its first node's format and is connected, its
// segment node on a device stream, when the scheduler voices its request.
TEST_F(SoundSeqChainSoundsTest, ASequenceWithADirectSlotIsConnectedWhenItsRequestIsVoiced) {
  ASSERT_EQ(SoundMgrOutputCreate(manager_, format_, params_), 0);
  const uint32_t request = Request();
  GuestRef<SoundPlayParams>(request).flags = 0;
  const uint32_t p = SoundMgrVoiceStart(SequenceNode({WaveNode(0), WaveNode(1)}), request, 0, 0, 0);
  ASSERT_NE(p, kSoundStartFailed);
  const SoundPlayback& pb = Pb(p);
  ASSERT_EQ(pb.voice.direct_slot_count, 1u);
  ASSERT_NE(pb.request, kSoundPlaybackNoRequest);
  const SoundOutSequencePlayer& player = GuestRef<SoundOutSequencePlayer>(pb.voice.voice_object);
  EXPECT_EQ(player.base.format.bits, 16u);
  EXPECT_EQ(player.base.format.channels, 2u);
  EXPECT_EQ(player.base.format.rate, 48000u);
  EXPECT_EQ(GuestRef<SoundSlotRoute>(pb.voice.routes).handle, kSoundRouteNoSend) << "not connected yet";
  SoundEngineFrame();
  EXPECT_EQ(GuestRef<SoundOutVoiceRequest>(pb.request).state, uint32_t(kSoundOutRequestVoiced));
  EXPECT_EQ(pb.voice.state, 1u) << "ready";
  const uint32_t stream = GuestRef<SoundSlotRoute>(pb.voice.routes).handle;
  ASSERT_NE(stream, kSoundMgrNoPlatformVoice);
  EXPECT_EQ(GuestRef<SoundOutStreamBase>(stream).source, player.segment_node);
  SoundMgrVoiceStop(p);
  EXPECT_EQ(M().playbacks.count, 0u);
  EXPECT_EQ(M().scheduler.requests.count, 0u);
}

TEST_F(SoundSeqChainSoundsTest, AChainSoundIsHeardThroughItsVoiceChainAtItsLevel) {
  ASSERT_EQ(SoundMgrOutputCreate(manager_, format_, params_), 0);
  constexpr int32_t kLower = -6 * 0x10000;
  float levels[2] = {};
  tarn::test::SoundDeviceFeed feed;
  ASSERT_TRUE(feed.Start());
  for (const int32_t level : {0, kLower}) {
    const uint32_t p = SoundMgrVoiceStart(ChainNode(), Request(level), 0, 0, 0);
    ASSERT_NE(p, kSoundStartFailed);
    uint32_t chain = 0;
    {
      const SoundLockBScope lock;
      EXPECT_EQ(Pb(p).voice.kind, kSoundMgrBindingChain);
      EXPECT_EQ(Pb(p).voice.state, 1u) << "its element is connected";
      chain = Pb(p).voice.voice_object;
      ASSERT_NE(chain, 0u);
      EXPECT_EQ(GuestRef<SoundOutVoiceBase>(chain).vtable, g_sound_out_voice_chain_table.address());
    }
    FeedChain(chain, 8192);
    float& heard = levels[level == 0 ? 0 : 1];
    ASSERT_TRUE(HeardLeft(20, &heard));
    EXPECT_GT(heard, 0.02f) << "heard through the chain at level " << level;
    SoundMgrInstancePause(manager_, p);
    float held = 1;
    ASSERT_TRUE(HeardLeft(30, &held));
    EXPECT_LT(std::abs(held), 1e-3f) << "held";
    SoundMgrInstanceResume(manager_, p);
    SoundMgrVoiceStop(p);
    EXPECT_EQ(M().playbacks.count, 0u);
  }
  EXPECT_NEAR(levels[1] / levels[0], SoundOutLevelGain(-6.0f) / SoundOutLevelGain(0.0f), 0.05);
  float after = 1;
  ASSERT_TRUE(HeardLeft(30, &after));
  EXPECT_LT(std::abs(after), 1e-4f) << "stopped";
  SoundMgrOutputStop(manager_);
  feed.Stop();
}

TEST_F(SoundSeqChainSoundsTest, AFailedChainSoundCreationFreesWhatItMade) {
  ASSERT_EQ(SoundMgrOutputCreate(manager_, format_, params_), 0);
  const uint32_t request = Request();
  const uint32_t wave_node = Ref(WaveNode(0)), chain_node = Ref(ChainNode());
  const uint32_t base = *g_sound_heap_bytes;
  {
    const SoundLockBScope lock;
    // Not a chain sound: the sound made for it goes again.
    EXPECT_EQ(SoundMgrChainSoundCreate(manager_, wave_node, request, request), 0u);
  }
  EXPECT_EQ(*g_sound_heap_bytes, base);
  EXPECT_EQ(M().playbacks.count, 0u);
  struct Case {
    const char* what;
    uint32_t size;
  };
  for (const Case c : {Case{"the templates", kSoundMgrSettingsBlockBytes}, Case{"the chain", kSoundOutVoiceChainBytes},
                       Case{"the formats", uint32_t(sizeof(SoundOutFormat))}}) {
    SoundHeapSetFailureFilter([size = c.size](uint32_t bytes) { return bytes == size; });
    {
      const SoundLockBScope lock;
      EXPECT_EQ(SoundMgrChainSoundCreate(manager_, chain_node, request, request), 0u) << c.what;
    }
    SoundHeapSetFailureFilter({});
    EXPECT_EQ(*g_sound_heap_bytes, base) << c.what;
    EXPECT_EQ(M().playbacks.count, 0u) << c.what;
  }
  const SoundLockBScope lock;
  const uint32_t sound = SoundMgrChainSoundCreate(manager_, chain_node, request, request);
  ASSERT_NE(sound, 0u);
  EXPECT_EQ(GuestRef<SoundOutVoiceBase>(Pb(sound).voice.voice_object).vtable, g_sound_out_voice_chain_table.address());
  SoundMgrVoiceStop(sound);
  EXPECT_EQ(*g_sound_heap_bytes, base);
}

}  // namespace
}  // namespace tarn::sound
