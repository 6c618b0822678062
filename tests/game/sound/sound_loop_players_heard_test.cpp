// The loop players heard from the output device: their segment nodes on the manager's mixer,
// pulled by the output thread through the converter and the ring. The multi-stream player's
// tracks, each through its own output of the multi-track output node, sound together at their
// own levels and sides, looping until the sound is stopped.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/api_a/sound_param_quads.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/manager/sound_voice_services.h"
#include "game/sound/manager/sound_engine_manager.h"
#include "game/sound/core/sound_play_params.h"
#include "game/sound/manager/sound_manager_entries.h"
#include "game/sound/manager/sound_playback.h"
#include "game/sound/manager/sound_playback_start.h"
#include "game/sound/manager/sound_mgr_bindings.h"
#include "game/sound/manager/sound_playback_update.h"
#include "game/sound/manager/sound_playback_voice.h"
#include "game/sound/output/sound_out_requests.h"
#include "game/sound/output/sound_intro_loop_player.h"
#include "game/sound/output/sound_multi_loop_player.h"
#include "game/sound/output/sound_output_device.h"
#include "orvix/audio/sdl_audio_sink.h"
#include "game/sound/output/sound_output_ops.h"
#include "game/sound/core/sound_param_routines.h"
#include "game/sound/manager/sound_manager_services.h"
#include "game/sound/output/sound_pcm_stream.h"
#include "game/sound/output/sound_segment_node.h"
#include "game/sound/sound_engine_globals.h"
#include "game/sound/output/sound_out_converter.h"
#include "game/sound/output/sound_out_pan.h"
#include "game/sound/output/sound_out_stage.h"
#include "game/sound/voices/sound_block_adpcm.h"
#include "game/sound/voices/sound_codec_stage.h"
#include "game/sound/voices/sound_data_source.h"
#include "game/sound/voices/sound_gain_stage.h"
#include "game/sound/voices/sound_ima_adpcm.h"
#include "game/sound/voices/sound_pcm_stage.h"
#include "game/sound/voices/sound_single_voice.h"
#include "game/sound/voices/sound_stage_factory.h"
#include "game/sound/voices/sound_buffer_pool.h"
#include "game/sound/voices/sound_mem_buffer.h"
#include "game/sound/voices/sound_packet_queue.h"
#include "game/sound/voices/sound_track_demux.h"
#include "game/sound/voices/sound_track_output_node.h"
#include "game/sound/voices/sound_vorbis_voice.h"
#include "orvix/audio/sdl_audio_system.h"
#include "orvix/console/audio.h"
#include "tests/game/guest_kernel_fixture.h"
#include "tests/game/sound/sound_engine_frame.h"
#include "tests/game/sound/sound_image_constants.h"
#include "tests/game/sound/sound_manager_heard_fixture.h"
#include "tests/game/sound/sound_output_device_fixture.h"
#include "tests/support/sound_engine_base.h"
#include "tools/sound_streams/multi_track_stream.h"

namespace tarn::sound {
namespace {

using core::GuestRef;
namespace console = orvix::console;

// The mean of each channel over the tap's last pass, once `passes` more were mixed.
bool HeardChannels(uint64_t passes, std::array<float, console::kAudioChannels>* means) {
  const std::vector<float> tap = tarn::test::SoundTapAfterPasses(passes, 1, std::chrono::milliseconds(20));
  if (tap.empty()) return false;
  *means = tarn::test::SoundTapMeans(tap);
  return true;
}

// The mean of the first two channels over the tap's last pass, once `passes` more were mixed.
bool HeardLevels(uint64_t passes, float* left, float* right) {
  std::array<float, console::kAudioChannels> means{};
  if (!HeardChannels(passes, &means)) return false;
  *left = means[0];
  *right = means[1];
  return true;
}

class SoundLoopPlayersHeardTest : public tarn::test::GuestKernelTest {
 protected:
  void SetUp() override {
    GuestKernelTest::SetUp();
    if (HasFatalFailure()) return;
    manager_ = SoundEngineManagerRecordAddress();
    *g_sound_heap_bytes = 0;
    tarn::test::SoundEngineBaseStart();
    SoundOutPanTableStaticInit();
    SoundChannelGainTableStaticInit();
    SoundOutStageTableStaticInit();
    SoundCodecStageTableStaticInit();
    SoundPcm16LeStageTableStaticInit();
    SoundAdpcmVoiceTableStaticInit();
    SoundVorbisVoiceTableStaticInit();
    SoundAdpcmStageTableStaticInit();
    SoundDataSourceTablesStaticInit();
    SoundSingleVoiceTableStaticInit();
    SoundMemBufferTableStaticInit();
    SoundBufferPoolTablesStaticInit();
    SoundPacketQueueTableStaticInit();
    SoundTrackDemuxTableStaticInit();
    SoundMultiTrackOutTableStaticInit();
    SoundOutSegmentNodeTableStaticInit();
    SoundOutLoopPlayerTableStaticInit();
    SoundOutMultiPlayerTableStaticInit();
    SoundOutPcmStreamTablesStaticInit();
    format_ = SoundHeapAlloc(sizeof(SoundOutFormat));
    GuestRef<SoundOutFormat>(format_) = SoundOutFormat{1, 16, 2, 48000};
    params_ = SoundOutputParamsNew();
  }
  void TearDown() override {
    if (g_sound_lock_state->mutex_b != 0) SoundMgrOutputStop(manager_);
    SoundHeapFree(format_);
    SoundHeapFree(params_);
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
  // A start's parameters at pitch 1.0 and the centre, without owner, with the flags.
  uint32_t PlayRequest(uint32_t flags) {
    const uint32_t request = Block(sizeof(SoundPlayParams));
    SoundPlayParams& r = GuestRef<SoundPlayParams>(request);
    r.pitch = 0x10000;
    r.pan = 64;
    r.flags = flags;
    r.owner = -1;
    return request;
  }

  uint32_t manager_ = 0, format_ = 0, params_ = 0;
  std::vector<uint32_t> blocks_;
};

// A type-6 sound that the stream players play, started through the manager's play entry: its
// voice is the multi-stream loop player, whose tracks sound together at their own levels and
// sides, pass after pass of their data with no frame missing at a loop, until the sound is
// stopped.
TEST_F(SoundLoopPlayersHeardTest, BothTracksOfALoopedMultiTrackSoundLoopWithoutAGapUntilItIsStopped) {
  ASSERT_EQ(SoundMgrOutputCreate(manager_, format_, params_), 0);
  // Two stereo tracks of 100 ms, little-endian: the first on the left at 0.25, the second on the
  // right at 0.125, each with an output of its own.
  constexpr uint32_t kFrames = 4800;
  tools::MultiTrackStreamSpec plan;
  for (const auto& [side, value] : {std::pair<uint32_t, int16_t>{0, 8192}, {1, 4096}}) {
    std::vector<uint8_t> pcm(kFrames * 4, 0);
    for (uint32_t i = 0; i < kFrames; ++i) {
      pcm[4 * i + 2 * side] = uint8_t(uint16_t(value) & 0xFF);
      pcm[4 * i + 2 * side + 1] = uint8_t(uint16_t(value) >> 8);
    }
    plan.setup.emplace_back();
    plan.data.push_back(std::move(pcm));
    plan.bytes_per_block.push_back(4096);
  }
  const tools::MultiTrackStream stream = tools::WriteMultiTrackStream(plan);
  const uint32_t data = Block(uint32_t(stream.bytes.size()));
  std::copy(stream.bytes.begin(), stream.bytes.end(), &GuestRef<uint8_t>(data));
  const uint32_t entries = Block(2 * uint32_t(sizeof(SoundTrackEntry)));
  for (uint32_t i = 0; i < 2; ++i) {
    SoundTrackEntry& e = GuestRef<SoundTrackEntry>(entries + i * uint32_t(sizeof(SoundTrackEntry)));
    e.sample_rate = 48000;
    e.bits = 16;
    e.channels = 2;
    e.setting = kSoundDecoderPcm16Le;
    e.separate_output = 1;
  }
  const uint32_t node = Block(sizeof(SoundMgrNodeType6));
  SoundMgrNodeType6& n = GuestRef<SoundMgrNodeType6>(node);
  n.h.id = 0x7101;
  n.h.type = kSoundMgrNodeMultiStream;
  n.h.payload = 1;
  n.kind = 1;  // the stream players play it
  n.stream_count = 2;
  n.segment = SoundOutSegmentRecord{0, data, 0, 0, uint32_t(stream.bytes.size()), 0};
  n.entries = entries;
  n.entry_count = 2;
  const uint32_t request = PlayRequest(kSoundPlayDirect);
  const uint32_t p = SoundMgrVoiceStart(node, request, 0, 0, 0);
  ASSERT_NE(p, kSoundStartFailed);
  {
    const SoundLockBScope lock;
    const SoundPlayback& pb = GuestRef<SoundPlayback>(p);
    ASSERT_NE(pb.voice.voice_object, 0u);
    ASSERT_EQ(GuestRef<SoundOutVoiceBase>(pb.voice.voice_object).vtable, g_sound_out_multi_player_table.address())
        << "the multi-stream loop player";
    EXPECT_EQ(pb.voice.state, 1u) << "both tracks are on the mixer";
  }
  test::HeardRecorder heard;
  tarn::test::SoundDeviceFeed feed;
  ASSERT_TRUE(feed.Start());
  // Six passes of the data and more.
  ASSERT_TRUE(heard.Wait(6 * kFrames / console::kAudioPassFrames + 20));
  ASSERT_FALSE(heard.Lost());
  const std::vector<float>& left = heard.Left();
  const std::vector<float>& right = heard.Right();
  const auto first = std::find_if(left.begin(), left.end(), [](float x) { return x > 0.2f; });
  ASSERT_NE(first, left.end()) << "heard";
  const size_t from = size_t(first - left.begin());
  ASSERT_GT(left.size() - from, size_t(5 * kFrames)) << "past its data's length";
  size_t quiet = 0;
  for (size_t i = from; i < left.size(); ++i) {
    if (std::abs(left[i] - 0.25f) > 0.02f || std::abs(right[i] - 0.125f) > 0.01f) ++quiet;
  }
  EXPECT_EQ(quiet, 0u) << "frames off either track's level, of " << left.size() - from;
  {
    const SoundLockBScope lock;
    const SoundOutMultiLoopPlayer& player = GuestRef<SoundOutMultiLoopPlayer>(GuestRef<SoundPlayback>(p).voice.voice_object);
    for (uint32_t t = 0; t < 2; ++t) EXPECT_EQ(GuestRef<be<uint32_t>>(player.looped + 4 * t), 1u) << t;
  }
  SoundMgrVoiceStop(p);
  EXPECT_EQ(M().playbacks.count, 0u);
  float l = 0, rr = 0;
  ASSERT_TRUE(HeardLevels(10, &l, &rr));
  EXPECT_LT(std::abs(l), 0.005f) << "stopped";
  EXPECT_LT(std::abs(rr), 0.005f);
  SoundMgrOutputStop(manager_);
  feed.Stop();
}

// A type 1 sound whose intro sounds on the left and whose loop on the right: long after the intro
// would have ended, only the loop is heard, and the position counts the intro once.
TEST_F(SoundLoopPlayersHeardTest, TheIntroIsHeardOnceAndThenOnlyTheLoop) {
  ASSERT_EQ(SoundMgrOutputCreate(manager_, format_, params_), 0);
  // 50 ms of intro at 0.25 on the left, then 50 ms of loop at 0.25 on the right, little-endian.
  constexpr uint32_t kIntro = 2400, kLoop = 2400;
  const uint32_t data = Block((kIntro + kLoop) * 4);
  for (uint32_t i = 0; i < kIntro + kLoop; ++i) {
    // 8192 as the little-endian bytes 00 20.
    GuestRef<uint8_t>(data + 4 * i + (i < kIntro ? 1 : 3)) = 0x20;
  }
  const uint32_t node = Block(sizeof(SoundMgrNodeType1));
  SoundMgrNodeType1& n = GuestRef<SoundMgrNodeType1>(node);
  n.h.id = 0x7102;
  n.h.type = kSoundMgrNodeSegmentType1;
  n.h.payload = 1;
  n.setting = kSoundDecoderPcm16Le;
  n.channels = 2;
  n.frame_rate = 48000;
  n.intro_bytes = kIntro * 4;
  n.intro_frames = kIntro;
  n.segment = SoundOutSegmentRecord{0, data, 0, 0, (kIntro + kLoop) * 4, kIntro + kLoop};
  const uint32_t slots = Block(8);
  GuestRef<be<uint32_t>>(slots + 4) = node;
  const uint32_t settings = Block(sizeof(SoundPlayParams));
  SoundOutSettingsDefaults(settings);
  uint32_t player = 0;
  {
    const SoundLockBScope lock;
    ASSERT_EQ(SoundOutLargeCreate(slots, format_, slots + 4, settings), 0);
    player = GuestRef<be<uint32_t>>(slots);
    ASSERT_GE(SoundOutCallAddSource(M().mixer, SoundOutVoiceCallGetSource(player, 0)), 0);
  }
  tarn::test::SoundDeviceFeed feed;
  ASSERT_TRUE(feed.Start());
  float left = 0, right = 0;
  ASSERT_TRUE(HeardLevels(40, &left, &right));
  ASSERT_TRUE(HeardLevels(80, &left, &right)) << "later, after many passes of the loop";
  EXPECT_GT(right, 0.02f) << "the loop still sounds";
  EXPECT_LT(left, 0.1f * right) << "the intro is not heard again";
  {
    const SoundLockBScope lock;
    const SoundOutLoopPlayer& p = GuestRef<SoundOutLoopPlayer>(player);
    EXPECT_EQ(p.looped, 1u);
    const float inner = SoundOutVoiceCall<float>(p.inner, kSoundOutVoiceSlotPosition);
    if (inner != kSoundUnsetMarker && inner != kSoundEndMarker) {
      EXPECT_FLOAT_EQ(SoundOutVoiceCall<float>(player, kSoundOutVoiceSlotPosition), inner + 0.05f);
    }
  }
  SoundMgrOutputStop(manager_);
  SoundOutVoiceCallDelete(player, kSoundOutDeleteFree);
  feed.Stop();
}

// A bound type-1 sound started through the manager's play entry: its node voice, built by the
// binding build and connected to the manager's mixer, is heard at the front left; held it is
// silent, and its stop takes the voice away.
TEST_F(SoundLoopPlayersHeardTest, ABoundSoundStartedThroughThePlayEntryIsHeardThroughItsNodeVoice) {
  ASSERT_EQ(SoundMgrOutputCreate(manager_, format_, params_), 0);
  // Five seconds at 0.25 on the left, little-endian: longer than the passes below take on a loaded
  // machine, so that the sound is still playing when it is heard again after its hold.
  constexpr uint32_t kFrames = 5 * 48000;
  const uint32_t data = Block(kFrames * 4);
  for (uint32_t i = 0; i < kFrames; ++i) GuestRef<uint8_t>(data + 4 * i + 1) = 0x20;
  const uint32_t node = Block(sizeof(SoundMgrNodeType1));
  SoundMgrNodeType1& n = GuestRef<SoundMgrNodeType1>(node);
  n.h.id = 0x7103;
  n.h.type = kSoundMgrNodeSegmentType1;
  n.h.payload = 1;
  n.setting = kSoundDecoderPcm16Le;
  n.channels = 2;
  n.frame_rate = 48000;
  n.playable = 1;  // also the manager's voice-part word: the sound is bound
  n.segment = SoundOutSegmentRecord{0, data, 0, 0, kFrames * 4, kFrames};
  const uint32_t request = PlayRequest(kSoundPlayDirect);  // mixed: played by its object alone
  const uint32_t p = SoundMgrVoiceStart(node, request, 0, 0, 0);
  ASSERT_NE(p, kSoundStartFailed);
  {
    const SoundLockBScope lock;
    const SoundPlayback& pb = GuestRef<SoundPlayback>(p);
    ASSERT_EQ(pb.has_voice_part, 1u);
    EXPECT_EQ(pb.request, kSoundPlaybackNoRequest) << "no slot goes to the scheduler";
    EXPECT_EQ(pb.voice.state, 1u) << "ready: its element is connected";
    ASSERT_NE(pb.voice.voice_object, 0u);
    EXPECT_NE(SoundOutSlotTarget(pb.voice.voice_object, kSoundOutVoiceSlotPosition), 0u) << "an output object";
  }
  tarn::test::SoundDeviceFeed feed;
  ASSERT_TRUE(feed.Start());
  float left = 0, right = 0;
  ASSERT_TRUE(HeardLevels(20, &left, &right));
  EXPECT_GT(left, 0.02f) << "the node voice is heard";
  EXPECT_LT(std::abs(right), 0.1f * left);
  EXPECT_GT(SoundMgrPlaybackTimeEntry(p), 0.0f);

  SoundMgrInstancePause(manager_, p);
  ASSERT_TRUE(HeardLevels(10, &left, &right));
  EXPECT_LT(std::abs(left), 0.005f) << "held";
  SoundMgrInstanceResume(manager_, p);
  ASSERT_TRUE(HeardLevels(10, &left, &right));
  EXPECT_GT(left, 0.02f) << "unheld";

  SoundMgrVoiceStop(p);
  EXPECT_EQ(M().playbacks.count, 0u);
  ASSERT_TRUE(HeardLevels(10, &left, &right));
  EXPECT_LT(std::abs(left), 0.005f) << "stopped";
  SoundMgrOutputStop(manager_);
  feed.Stop();
}

// A bound sound played by its node voice alone ends by itself once its data has been heard: the
// playback's update finds a stream of its object ended and takes the playback away.
TEST_F(SoundLoopPlayersHeardTest, ABoundSoundEndsByItselfWhenItsDataEnds) {
  ASSERT_EQ(SoundMgrOutputCreate(manager_, format_, params_), 0);
  constexpr uint32_t kFrames = 24000;  // half a second at 0.25 on the left
  const uint32_t data = Block(kFrames * 4);
  for (uint32_t i = 0; i < kFrames; ++i) GuestRef<uint8_t>(data + 4 * i + 1) = 0x20;
  const uint32_t node = Block(sizeof(SoundMgrNodeType1));
  SoundMgrNodeType1& n = GuestRef<SoundMgrNodeType1>(node);
  n.h.id = 0x7105;
  n.h.type = kSoundMgrNodeSegmentType1;
  n.h.payload = 1;
  n.setting = kSoundDecoderPcm16Le;
  n.channels = 2;
  n.frame_rate = 48000;
  n.playable = 1;
  n.segment = SoundOutSegmentRecord{0, data, 0, 0, kFrames * 4, kFrames};
  const uint32_t request = PlayRequest(kSoundPlayDirect);
  const uint32_t pair = Block(sizeof(SoundRequestPair));
  GuestRef<SoundRequestPair>(pair).block_selector = -1;
  const uint32_t p = SoundMgrVoiceStart(node, request, 0, 0, 0);
  ASSERT_NE(p, kSoundStartFailed);
  EXPECT_EQ(SoundPlaybackUpdate(manager_, p, pair), 1u) << "nothing heard yet";
  tarn::test::SoundDeviceFeed feed;
  ASSERT_TRUE(feed.Start());
  // The mixer reads ahead of what the tap has heard: the end is seen once its data is consumed,
  // and the output falls silent once what was read has been heard.
  float left = 0, right = 0, loudest = 0;
  uint32_t alive = 1;
  for (int pass = 0; pass < 500 && alive != 0; ++pass) {
    ASSERT_TRUE(HeardLevels(1, &left, &right));
    loudest = std::max(loudest, left);
    alive = SoundPlaybackUpdate(manager_, p, pair);
  }
  EXPECT_EQ(alive, 0u) << "ended by itself";
  EXPECT_EQ(M().playbacks.count, 0u);
  for (int pass = 0; pass < 100 && std::abs(left) >= 0.005f; ++pass) {
    ASSERT_TRUE(HeardLevels(1, &left, &right));
    loudest = std::max(loudest, left);
  }
  EXPECT_GT(loudest, 0.02f) << "heard";
  EXPECT_LT(std::abs(left), 0.005f) << "silent after its end";
  ASSERT_TRUE(HeardLevels(5, &left, &right));
  EXPECT_LT(std::abs(left), 0.005f) << "and it stays silent";
  SoundMgrOutputStop(manager_);
  feed.Stop();
}

// A bound sound whose slot the device plays, once the scheduler's pass has voiced its request,
// feeds the device's PCM stream, whose voice loops over its ring of chunks: the manager's update of
// each frame refills the chunks played, round after round (a voice that stopped after one round
// would leave the write cursor where it was), and the tap hears the stream's samples at their
// level from the first pass on. The stream's voice is a 3D voice: ahead of the listener it sounds
// in the centre speaker alone, not in the front pair.
TEST_F(SoundLoopPlayersHeardTest, ABoundSoundWithADirectSlotKeepsItsDeviceStreamLooping) {
  ASSERT_EQ(SoundMgrOutputCreate(manager_, format_, params_), 0);
  // Ten seconds of mono at 0.25 (a 3D voice's emitter has one channel): the 40 passes below take
  // well over a second on a loaded machine, and the sound must not end before they do.
  constexpr uint32_t kFrames = 10 * 48000;
  const uint32_t data = Block(kFrames * 2);
  for (uint32_t i = 0; i < kFrames; ++i) GuestRef<uint8_t>(data + 2 * i + 1) = 0x20;
  const uint32_t node = Block(sizeof(SoundMgrNodeType1));
  SoundMgrNodeType1& n = GuestRef<SoundMgrNodeType1>(node);
  n.h.id = 0x7106;
  n.h.type = kSoundMgrNodeSegmentType1;
  n.h.payload = 1;
  n.setting = kSoundDecoderPcm16Le;
  n.channels = 1;
  n.frame_rate = 48000;
  n.playable = 1;
  n.segment = SoundOutSegmentRecord{0, data, 0, 0, kFrames * 2, kFrames};
  const uint32_t request = PlayRequest(0);
  GuestRef<SoundPlayParams>(request).position[0] = 1.0f;  // a metre ahead of the default listener
  SoundOutputSetListener(0, 0);
  // The engine's roll-off as 12 / distance - 12 dB: full level at a metre.
  SoundImageConstantsSet();
  const uint32_t p = SoundMgrVoiceStart(node, request, 0, 0, 0);
  ASSERT_NE(p, kSoundStartFailed);
  ASSERT_EQ(GuestRef<SoundPlayback>(p).voice.direct_slot_count, 1u);
  tarn::test::SoundDeviceFeed feed;
  ASSERT_TRUE(feed.Start());
  uint32_t wraps = 0, previous = 0;
  for (int pass = 0; pass < 40; ++pass) {
    SoundEngineFrame();
    std::array<float, console::kAudioChannels> heard{};
    ASSERT_TRUE(HeardChannels(1, &heard));
    // Straight ahead at full level: the centre speaker alone carries the stream's 0.25 from the
    // first pass heard on (the voice starts on a filled ring), pass after pass.
    if (pass >= 1) {
      SCOPED_TRACE(pass);
      EXPECT_NEAR(heard[2], 0.25f, 0.25f * 0.01f) << "centre";
      for (const uint32_t c : {0u, 1u, 3u, 4u, 5u}) EXPECT_NEAR(heard[c], 0.0f, 1e-6f) << c;
    }
    const SoundLockBScope lock;
    const uint32_t stream = GuestRef<SoundSlotRoute>(GuestRef<SoundPlayback>(p).voice.routes).handle;
    ASSERT_NE(stream, kSoundMgrNoPlatformVoice);
    const SoundOutPcmStream& s = GuestRef<SoundOutPcmStream>(stream);
    EXPECT_NE(s.settings.flags & kSoundOutSettingsLooping, 0u) << "the stream's voice loops";
    ASSERT_EQ(s.base.state, kSoundOutStreamPlaying);
    if (s.base.write_cursor < previous) ++wraps;
    previous = s.base.write_cursor;
  }
  EXPECT_GE(wraps, 2u) << "the ring is refilled round after round";
  {
    const SoundLockBScope lock;
    const SoundOutVoiceRequest& q = GuestRef<SoundOutVoiceRequest>(GuestRef<SoundPlayback>(p).request);
    EXPECT_EQ(GuestRef<SoundPlayParams>(q.entries).flags & kSoundOutSettingsLooping, 0u)
        << "the request's own block is left as it is";
  }
  SoundMgrVoiceStop(p);
  EXPECT_EQ(M().scheduler.requests.count, 0u);
  SoundMgrOutputStop(manager_);
  feed.Stop();
}

// The same sound with a slot the device plays: its request is voiced by the scheduler's pass,
// whose creation callback connects the node voice's stream to a PCM stream of the device; its
// stop takes the request and the sound along.
TEST_F(SoundLoopPlayersHeardTest, ABoundSoundWithADirectSlotIsConnectedWhenItsRequestIsVoiced) {
  ASSERT_EQ(SoundMgrOutputCreate(manager_, format_, params_), 0);
  // Longer than the stream's ring, which its first pass fills: the sound is still playing after it.
  constexpr uint32_t kFrames = 19200;
  const uint32_t data = Block(kFrames * 4);
  const uint32_t node = Block(sizeof(SoundMgrNodeType1));
  SoundMgrNodeType1& n = GuestRef<SoundMgrNodeType1>(node);
  n.h.id = 0x7104;
  n.h.type = kSoundMgrNodeSegmentType1;
  n.h.payload = 1;
  n.setting = kSoundDecoderPcm16Le;
  n.channels = 2;
  n.frame_rate = 48000;
  n.playable = 1;
  n.segment = SoundOutSegmentRecord{0, data, 0, 0, kFrames * 4, kFrames};
  const uint32_t request = PlayRequest(0);
  const uint32_t p = SoundMgrVoiceStart(node, request, 0, 0, 0);
  ASSERT_NE(p, kSoundStartFailed);
  const SoundPlayback& pb = GuestRef<SoundPlayback>(p);
  ASSERT_EQ(pb.voice.direct_slot_count, 1u) << "the device plays the slot";
  ASSERT_NE(pb.request, kSoundPlaybackNoRequest);
  EXPECT_EQ(GuestRef<SoundSlotRoute>(pb.voice.routes).handle, kSoundRouteNoSend) << "not connected yet";
  SoundEngineFrame();
  const SoundOutVoiceRequest& q = GuestRef<SoundOutVoiceRequest>(pb.request);
  EXPECT_EQ(q.state, uint32_t(kSoundOutRequestVoiced));
  EXPECT_EQ(q.voice, p) << "a bound sound is its own voice";
  EXPECT_EQ(pb.voice.state, 1u) << "ready";
  const uint32_t stream = GuestRef<SoundSlotRoute>(pb.voice.routes).handle;
  ASSERT_NE(stream, kSoundMgrNoPlatformVoice);
  EXPECT_EQ(GuestRef<SoundOutStreamBase>(stream).manager_node, node) << "the request's description";
  EXPECT_EQ(SoundPlaybackUpdate(manager_, p, [&] {
              const uint32_t pair = Block(sizeof(SoundRequestPair));
              GuestRef<SoundRequestPair>(pair).block_selector = -1;
              return pair;
            }()),
            1u);
  SoundMgrVoiceStop(p);
  EXPECT_EQ(M().playbacks.count, 0u);
  EXPECT_EQ(M().scheduler.requests.count, 0u);
  SoundMgrOutputStop(manager_);
}

}  // namespace
}  // namespace tarn::sound
