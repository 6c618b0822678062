// The intro-and-loop player and the multi-stream loop player on guest records: what their segment
// nodes deliver pass after pass, their positions, the frequency-ratio limit of their settings and
// the nodes they refuse; the heap back at its start once every player is gone.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <vector>

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/api_a/sound_param_quads.h"
#include "game/sound/manager/sound_voice_services.h"
#include "game/sound/output/sound_intro_loop_player.h"
#include "game/sound/output/sound_multi_loop_player.h"
#include "game/sound/output/sound_out_converter.h"
#include "game/sound/output/sound_out_pan.h"
#include "game/sound/output/sound_out_stage.h"
#include "game/sound/output/sound_output_device.h"
#include "game/sound/output/sound_segment_node.h"
#include "game/sound/output/sound_segment_records.h"
#include "game/sound/sound_engine_globals.h"
#include "game/sound/voices/sound_block_adpcm.h"
#include "game/sound/voices/sound_codec_stage.h"
#include "game/sound/voices/sound_data_source.h"
#include "game/sound/voices/sound_gain_stage.h"
#include "game/sound/voices/sound_ima_adpcm.h"
#include "game/sound/voices/sound_pcm_stage.h"
#include "game/sound/voices/sound_single_voice.h"
#include "game/sound/voices/sound_stage_factory.h"
#include "game/sound/voices/sound_mem_buffer.h"
#include "game/sound/voices/sound_buffer_pool.h"
#include "game/sound/voices/sound_packet_queue.h"
#include "game/sound/voices/sound_track_demux.h"
#include "game/sound/voices/sound_track_output_node.h"
#include "game/sound/voices/sound_vorbis_voice.h"
#include "tests/game/guest_kernel_fixture.h"
#include "tools/sound_streams/multi_track_stream.h"
#include "tools/sound_streams/sound_stream_writer.h"

namespace tarn::sound {

// A stand-in inner voice: it keeps the last seek position and answers a set time.
int32_t g_loop_test_seek = 0;
float g_loop_test_time = 0.0f;
void SoundLoopTestInnerSeek(uint32_t, int32_t position) { g_loop_test_seek = position; }
float SoundLoopTestInnerTime(uint32_t) { return g_loop_test_time; }
TARN_GUEST_FUNCTION(SoundLoopTestInnerSeek);
TARN_GUEST_FUNCTION(SoundLoopTestInnerTime);

namespace {

using core::GuestRef;

constexpr uint32_t kRate = 22050;

class SoundLoopPlayersTest : public tarn::test::GuestKernelTest {
 protected:
  void SetUp() override {
    GuestKernelTest::SetUp();
    *g_sound_heap_bytes = 0;
    SoundReportTablesInit();
    SoundOutNodeTablesStaticInit();
    SoundOutBaseTablesStaticInit();
    SoundOutConverterTablesStaticInit();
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
    GuestRef<SoundEngineManager>(SoundEngineManagerRecordAddress()).speaker_mode_aux = 0;
    slot_ = Block(4);
    format_ = Block(2 * sizeof(SoundOutFormat));
    GuestRef<SoundOutFormat>(format_) = SoundOutFormat{kSoundOutFormatPcm16, 16, 1, kRate};
    GuestRef<SoundOutFormat>(format_ + 16) = SoundOutFormat{kSoundOutFormatPcm16, 16, 1, kRate};
    settings_ = Block(2 * sizeof(SoundPlayParams));
    SoundOutSettingsDefaults(settings_);
    SoundOutSettingsDefaults(settings_ + sizeof(SoundPlayParams));
  }
  void TearDown() override {
    for (const uint32_t b : blocks_) SoundHeapFree(b);
    EXPECT_EQ(*g_sound_heap_bytes, 0u) << "the engine heap is not back at its start";
    GuestKernelTest::TearDown();
  }
  uint32_t Block(uint32_t bytes) {
    const uint32_t b = SoundHeapAlloc(bytes);
    for (uint32_t i = 0; i < bytes; ++i) GuestRef<uint8_t>(b + i) = 0;
    blocks_.push_back(b);
    return b;
  }
  uint32_t Bytes(const std::vector<uint8_t>& bytes) {
    const uint32_t b = Block(uint32_t(bytes.size()) + 1);
    for (size_t i = 0; i < bytes.size(); ++i) GuestRef<uint8_t>(b + uint32_t(i)) = bytes[i];
    return b;
  }
  uint32_t Slot(uint32_t node) {
    const uint32_t s = Block(4);
    GuestRef<be<uint32_t>>(s) = node;
    return s;
  }
  // A type 1 node whose memory data is the samples as little-endian PCM, its intro the first
  // intro_frames of them.
  uint32_t Type1(const std::vector<int16_t>& samples, uint32_t intro_frames, uint32_t stream_word = 0) {
    const std::vector<uint8_t> data = tools::WritePcm16LeStream(samples);
    const uint32_t d = Block(sizeof(SoundMgrNodeType1));
    SoundMgrNodeType1& n = GuestRef<SoundMgrNodeType1>(d);
    n.h.id = 0x7101;
    n.h.type = kSoundMgrNodeSegmentType1;
    n.h.payload = 1;
    n.setting = kSoundDecoderPcm16Le;
    n.channels = 1;
    n.frame_rate = kRate;
    n.intro_bytes = intro_frames * 2;
    n.intro_frames = intro_frames;
    n.segment = SoundOutSegmentRecord{stream_word, Bytes(data), 0, 0, uint32_t(data.size()), uint32_t(samples.size())};
    return Slot(d);
  }
  // A type 6 node of two mono tracks, each with an output of its own, over a multi-track stream
  // in memory whose blocks hold 64 frames of each track (little-endian PCM).
  uint32_t Type6(const std::vector<int16_t>& first, const std::vector<int16_t>& second, uint32_t limit = 0) {
    tools::MultiTrackStreamSpec plan;
    for (const std::vector<int16_t>* track : {&first, &second}) {
      plan.setup.emplace_back();
      plan.data.push_back(tools::WritePcm16LeStream(*track));
      plan.bytes_per_block.push_back(128);
    }
    const tools::MultiTrackStream stream = tools::WriteMultiTrackStream(plan);
    const uint32_t entries = Block(2 * uint32_t(sizeof(SoundTrackEntry)));
    for (uint32_t i = 0; i < 2; ++i) {
      SoundTrackEntry& e = GuestRef<SoundTrackEntry>(entries + i * uint32_t(sizeof(SoundTrackEntry)));
      e.sample_rate = kRate;
      e.bits = 16;
      e.channels = 1;
      e.setting = kSoundDecoderPcm16Le;
      e.separate_output = 1;
    }
    const uint32_t d = Block(sizeof(SoundMgrNodeType6));
    SoundMgrNodeType6& n = GuestRef<SoundMgrNodeType6>(d);
    n.h.id = 0x7601;
    n.h.type = kSoundMgrNodeMultiStream;
    n.h.payload = 1;
    n.stream_count = 2;
    n.segment = SoundOutSegmentRecord{0, Bytes(stream.bytes), 0, 0, uint32_t(stream.bytes.size()), 0};
    n.item_count = limit;  // the limit word
    n.entries = entries;
    n.entry_count = 2;
    return Slot(d);
  }
  // Frames pulled from the node in requests of `chunk` frames, until `frames` came or it stopped.
  std::vector<int16_t> Pull(uint32_t node, uint32_t frames, uint32_t chunk = 256) {
    const uint32_t out = Block(chunk * 2);
    const uint32_t request = Block(12);
    std::vector<int16_t> got;
    while (got.size() < frames) {
      GuestRef<SoundOutPullRequest>(request) = SoundOutPullRequest{std::min<uint32_t>(chunk, frames - uint32_t(got.size())), out};
      const int32_t status = SoundOutCallPull(node, request, request + 8, 0);
      const uint32_t n = GuestRef<be<uint32_t>>(request + 8);
      for (uint32_t i = 0; i < n; ++i) got.push_back(GuestRef<be<int16_t>>(out + 2 * i));
      if (n == 0 || status == kSoundOutPullEnded || status == kSoundOutPullError) break;
    }
    return got;
  }
  uint32_t Held(uint32_t slot) { return GuestRef<be<uint32_t>>(slot); }

  uint32_t slot_ = 0, format_ = 0, settings_ = 0;
  std::vector<uint32_t> blocks_;
};

std::vector<int16_t> Ramp(uint32_t frames, int16_t first, int16_t step) {
  std::vector<int16_t> v(frames);
  for (uint32_t i = 0; i < frames; ++i) v[i] = int16_t(first + step * int32_t(i));
  return v;
}

std::vector<int16_t> Repeat(std::vector<int16_t> head, const std::vector<int16_t>& part, uint32_t times) {
  for (uint32_t i = 0; i < times; ++i) head.insert(head.end(), part.begin(), part.end());
  return head;
}

// The intro plays once, then the loop part again and again, joined without a gap; the position
// counts the intro once the first pass has ended.
TEST_F(SoundLoopPlayersTest, TheIntroPlaysOnceThenTheLoopRepeatsWithThePositionPastTheIntro) {
  struct Case {
    const char* what;
    uint32_t intro;
  } cases[] = {{"an intro of 300 frames", 300}, {"no intro: the loop is the whole record", 0}};
  const std::vector<int16_t> samples = Ramp(1000, 1, 7);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(SoundOutLargeCreate(slot_, format_, Type1(samples, c.intro), settings_), 0);
    const uint32_t player = Held(slot_);
    const SoundOutLoopPlayer& p = GuestRef<SoundOutLoopPlayer>(player);
    EXPECT_FLOAT_EQ(p.intro_seconds, float(c.intro) / float(kRate));
    const uint32_t node = SoundOutVoiceCallGetSource(player, 0);
    ASSERT_EQ(node, uint32_t(p.segment_node));
    const float before = SoundOutVoiceCall<float>(player, kSoundOutVoiceSlotPosition);
    EXPECT_EQ(before, SoundOutVoiceCall<float>(p.inner, kSoundOutVoiceSlotPosition)) << "before the first loop";
    const std::vector<int16_t> loop(samples.begin() + c.intro, samples.end());
    const std::vector<int16_t> expected =
        Repeat(std::vector<int16_t>(samples.begin(), samples.begin() + c.intro), loop, 3);
    const std::vector<int16_t> got = Pull(node, uint32_t(expected.size()), 256);
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], expected[i]) << "frame " << i;
    EXPECT_EQ(p.looped, 1u);
    const float inner = SoundOutVoiceCall<float>(p.inner, kSoundOutVoiceSlotPosition);
    if (inner != kSoundUnsetMarker && inner != kSoundEndMarker) {
      EXPECT_FLOAT_EQ(SoundOutVoiceCall<float>(player, kSoundOutVoiceSlotPosition), inner + float(p.intro_seconds));
    }
    SoundOutVoiceCallDelete(player, kSoundOutDeleteFree);
  }
}

// The intro in a seek's position units truncates and saturates (NaN to the lowest); positions
// and seeks are translated between the inner voice's time and the sound's.
TEST_F(SoundLoopPlayersTest, PositionsAndSeeksTranslateBetweenTheInnerVoiceAndTheSound) {
  EXPECT_EQ(SoundOutLoopIntroPositionUnits(0.5f), 500);
  EXPECT_EQ(SoundOutLoopIntroPositionUnits(std::numeric_limits<float>::quiet_NaN()), INT32_MIN);
  EXPECT_EQ(SoundOutLoopIntroPositionUnits(1e30f), INT32_MAX);
  EXPECT_EQ(SoundOutLoopIntroPositionUnits(-1e30f), INT32_MIN);
  const uint32_t player = Block(sizeof(SoundOutLoopPlayer));
  const uint32_t status = Block(4);
  SoundOutLoopCtor(player, Type1(Ramp(100, 1, 1), 50), status);
  EXPECT_EQ(GuestRef<be<int32_t>>(status), 0);
  EXPECT_EQ(SoundOutLoopPosition(player), kSoundUnsetMarker) << "no inner voice";
  // Through a stand-in inner voice: before the first loop end everything passes unchanged; after
  // it seeks move back and times move on by the intro (50 of 22050 frames), sentinels excepted.
  const uint32_t table = Block(sizeof(SoundOutClassTable));
  GuestRef<SoundOutClassTable>(table).slots[kSoundOutVoiceSlotSeek] = TARN_GUEST_ADDRESS(SoundLoopTestInnerSeek);
  GuestRef<SoundOutClassTable>(table).slots[kSoundOutVoiceSlotPosition] = TARN_GUEST_ADDRESS(SoundLoopTestInnerTime);
  const uint32_t inner = Block(sizeof(SoundOutVoiceBase));
  GuestRef<be<uint32_t>>(inner) = table;
  SoundOutLoopPlayer& p = GuestRef<SoundOutLoopPlayer>(player);
  p.inner = inner;
  const float intro = 50.0f / float(kRate);
  struct Case {
    uint32_t looped;
    int32_t seek, inner_seek;
    float time, heard;
  } cases[] = {
      {0, 1000, 1000, 0.5f, 0.5f},
      {1, 1000, 1000 - SoundOutLoopIntroPositionUnits(intro), 0.5f, 0.5f + intro},
      {1, 0, -SoundOutLoopIntroPositionUnits(intro), kSoundUnsetMarker, kSoundUnsetMarker},
      {1, 0, -SoundOutLoopIntroPositionUnits(intro), kSoundEndMarker, kSoundEndMarker},
  };
  for (const Case& c : cases) {
    p.looped = c.looped;
    g_loop_test_time = c.time;
    SoundOutLoopSeek(player, c.seek, 0, 0, 0);
    EXPECT_EQ(g_loop_test_seek, c.inner_seek) << c.looped << " " << c.time;
    EXPECT_EQ(SoundOutLoopPosition(player), c.heard) << c.looped << " " << c.time;
  }
  p.inner = 0;
  SoundOutVoiceBaseDtor(player);
}

// A limited node (non-zero limit word) has a ratio above 1.0 held to 1.0; the intro-and-loop
// player leaves lower ratios, the multi-stream player holds every other ratio to 1.0; a node
// without a limit may speed up.
TEST_F(SoundLoopPlayersTest, TheFrequencyRatioIsHeldToOneForLimitedNodesOnly) {
  struct Case {
    uint32_t ratio;
    bool limited;
    uint32_t loop_player;
    uint32_t multi_player;
  } cases[] = {
      {0x10000, true, 0x10000, 0x10000}, {0x10001, true, 0x10000, 0x10000}, {0x8000, true, 0x8000, 0x10000},
      {0x10001, false, 0x10001, 0x10001}, {0x8000, false, 0x8000, 0x8000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.ratio << (c.limited ? " limited" : " free"));
    GuestRef<SoundPlayParams>(settings_).pitch = c.ratio;
    GuestRef<SoundPlayParams>(settings_ + sizeof(SoundPlayParams)).pitch = c.ratio;
    // The loop player's copy, on a player without its parts (a limited type 1 node is streamed).
    const uint32_t player = Block(sizeof(SoundOutLoopPlayer));
    SoundOutLoopCtor(player, Type1(Ramp(100, 1, 1), 10, c.limited ? 1 : 0), Block(4));
    SoundOutLoopApplySettings(player, settings_, 0);
    EXPECT_EQ(GuestRef<SoundOutLoopPlayer>(player).settings.pitch, c.loop_player);
    SoundOutVoiceBaseDtor(player);
    // The multi-stream player built from the blocks: its copies, and the caller's blocks unchanged.
    ASSERT_EQ(SoundOutMultiCreate(slot_, format_, Type6(Ramp(64, 1, 1), Ramp(64, -1, -1), c.limited), settings_), 0);
    const SoundOutMultiLoopPlayer& m = GuestRef<SoundOutMultiLoopPlayer>(Held(slot_));
    for (uint32_t n = 0; n < 2; ++n) {
      EXPECT_EQ(GuestRef<SoundPlayParams>(m.settings + n * sizeof(SoundPlayParams)).pitch, c.multi_player);
      EXPECT_EQ(GuestRef<SoundPlayParams>(settings_ + n * sizeof(SoundPlayParams)).pitch, c.ratio);
    }
    SoundOutVoiceCallDelete(Held(slot_), kSoundOutDeleteFree);
  }
}

// Each track of a multi-stream node plays through its own segment node, registered on the inner
// node's output of that track: each delivers its own track whole and then again from its start,
// and the player's position is the inner node's until every stream has looped.
TEST_F(SoundLoopPlayersTest, EachTrackOfAMultiStreamNodePlaysThroughItsOwnSegmentNode) {
  const std::vector<int16_t> first = Ramp(300, 1000, 3);
  const std::vector<int16_t> second = Ramp(300, -1000, -3);
  ASSERT_EQ(SoundOutMultiCreate(slot_, format_, Type6(first, second), settings_), 0);
  const uint32_t player = Held(slot_);
  const SoundOutMultiLoopPlayer& m = GuestRef<SoundOutMultiLoopPlayer>(player);
  ASSERT_EQ(GuestRef<be<uint32_t>>(m.inner), g_sound_multi_track_out_table.address());
  EXPECT_EQ(SoundOutVoiceCallGetSource(player, 1), uint32_t(GuestRef<be<uint32_t>>(m.segment_nodes + 4)));
  for (uint32_t n = 0; n < 2; ++n) {
    const SoundOutSegmentNode& seg = GuestRef<SoundOutSegmentNode>(SoundOutVoiceCallGetSource(player, n));
    EXPECT_EQ(uint32_t(seg.source), SoundMultiTrackOutNodeTrackOutput(m.inner, n)) << n;
  }
  const uint32_t a = SoundOutVoiceCallGetSource(player, 0);
  const uint32_t b = SoundOutVoiceCallGetSource(player, 1);
  std::vector<int16_t> got_a, got_b;
  for (int i = 0; i < 5; ++i) {
    for (int16_t s : Pull(a, 100, 100)) got_a.push_back(s);
    for (int16_t s : Pull(b, 100, 100)) got_b.push_back(s);
  }
  // 500 frames of a 300-frame track: the whole track, then its first 200 frames.
  const auto twice = [](const std::vector<int16_t>& track) {
    std::vector<int16_t> out = track;
    out.insert(out.end(), track.begin(), track.begin() + 200);
    return out;
  };
  EXPECT_EQ(got_a, twice(first));
  EXPECT_EQ(got_b, twice(second));
  SoundOutVoiceCallDelete(player, kSoundOutDeleteFree);
}

// The loop steps are the inner node's restart: the first stream's prepare event queues the loop
// (a memory source's data is ready again at once; a request it cannot take is refused and marks
// nothing), the second's only marks itself; the queued loop restarts the node's stream at the
// first segment end, and each stream's end rebuilds its track on it, so that each stream plays
// what it had read ahead, then its track from the start; the position gains the intro once every
// stream has looped.
TEST_F(SoundLoopPlayersTest, TheLoopStepsRestartTheInnerNodesStreamTrackByTrack) {
  const std::vector<int16_t> first = Ramp(300, 1000, 3);
  const std::vector<int16_t> second = Ramp(300, -1000, -3);
  ASSERT_EQ(SoundOutMultiCreate(slot_, format_, Type6(first, second), settings_), 0);
  const uint32_t player = Held(slot_);
  SoundOutMultiLoopPlayer& m = GuestRef<SoundOutMultiLoopPlayer>(player);
  m.intro_seconds = 0.25f;  // the default intro is none: a length makes its addition visible
  auto flag = [](uint32_t array, uint32_t n) { return uint32_t(GuestRef<be<uint32_t>>(array + 4 * n)); };
  const uint32_t contexts[] = {m.contexts, m.contexts + uint32_t(sizeof(SoundOutMultiContext))};
  const std::vector<int16_t>* tracks[] = {&first, &second};
  for (uint32_t n = 0; n < 2; ++n) ASSERT_EQ(Pull(SoundOutVoiceCallGetSource(player, n), 100, 100).size(), 100u);

  SoundMultiTrackOutNode& inner = GuestRef<SoundMultiTrackOutNode>(m.inner);
  const uint32_t data = inner.request.data;
  inner.request.data = 0;
  SoundOutMultiOnPrepare(contexts[0]);
  EXPECT_EQ(m.loop_queued, 0u);
  EXPECT_EQ(flag(m.prepared, 0) + flag(m.prepared, 1), 0u) << "refused: the flags stay as they were";
  inner.request.data = data;
  SoundOutMultiOnPrepare(contexts[0]);
  EXPECT_EQ(m.loop_queued, 1u);
  EXPECT_EQ(flag(m.prepared, 0), 1u);
  SoundOutMultiOnPrepare(contexts[1]);
  EXPECT_EQ(flag(m.prepared, 1), 1u) << "the second stream only marks itself";

  SoundOutMultiOnSegmentEnd(contexts[0]);
  EXPECT_EQ(m.loop_queued, 0u);
  EXPECT_EQ(flag(m.prepared, 0) + flag(m.prepared, 1), 0u) << "cleared for the next pass";
  EXPECT_EQ(flag(m.looped, 0), 1u);
  EXPECT_EQ(flag(m.looped, 1), 0u);
  EXPECT_EQ(SoundOutVoiceCall<float>(player, kSoundOutVoiceSlotPosition),
            SoundOutVoiceCall<float>(m.inner, kSoundOutVoiceSlotPosition));
  SoundOutMultiOnSegmentEnd(contexts[1]);
  EXPECT_EQ(flag(m.looped, 1), 1u);
  EXPECT_FLOAT_EQ(SoundOutVoiceCall<float>(player, kSoundOutVoiceSlotPosition),
                  SoundOutVoiceCall<float>(m.inner, kSoundOutVoiceSlotPosition) + 0.25f);

  for (uint32_t n = 0; n < 2; ++n) {
    SCOPED_TRACE(n);
    const std::vector<int16_t>& track = *tracks[n];
    const std::vector<int16_t> got = Pull(SoundOutVoiceCallGetSource(player, n), 1000, 100);
    // The track's samples are all different: its first one marks where it starts again.
    const size_t ahead = size_t(std::find(got.begin(), got.end(), track[0]) - got.begin());
    ASSERT_LE(100 + ahead, track.size());
    ASSERT_GE(got.size(), ahead + track.size());
    EXPECT_EQ(std::vector<int16_t>(got.begin(), got.begin() + long(ahead)),
              std::vector<int16_t>(track.begin() + 100, track.begin() + 100 + long(ahead)));
    EXPECT_EQ(std::vector<int16_t>(got.begin() + long(ahead), got.begin() + long(ahead + track.size())), track)
        << "the track from its start";
    // Its end loops it by itself from then on.
    const std::vector<int16_t> rest(got.begin() + long(ahead + track.size()), got.end());
    ASSERT_FALSE(rest.empty());
    EXPECT_EQ(rest, std::vector<int16_t>(track.begin(), track.begin() + long(std::min(rest.size(), track.size()))));
  }
  SoundOutVoiceCallDelete(player, kSoundOutDeleteFree);
}

// What the players cannot play is refused with -1 and leaves the result slot and the heap as they
// were.
TEST_F(SoundLoopPlayersTest, NodesThePlayersCannotPlayAreRefusedAndNothingIsKept) {
  GuestRef<be<uint32_t>>(slot_) = 0x5A5A;
  EXPECT_EQ(SoundOutLargeCreate(slot_, format_, Slot(0), settings_), -1) << "no node";
  const uint32_t no_data = Type1(Ramp(100, 1, 1), 10);
  GuestRef<SoundMgrNodeType1>(Held(no_data)).segment.memory = 0;
  EXPECT_EQ(SoundOutLargeCreate(slot_, format_, no_data, settings_), -1) << "neither stream nor memory";
  const uint32_t one_stream = Type6(Ramp(10, 1, 1), Ramp(10, 1, 1));
  GuestRef<SoundMgrNodeType6>(Held(one_stream)).stream_count = 1;
  EXPECT_EQ(SoundOutMultiCreate(slot_, format_, one_stream, settings_), -1) << "one stream";
  EXPECT_EQ(SoundOutMultiCreate(slot_, format_, Slot(0), settings_), -1) << "no node";
  const uint32_t eight_bit = Type6(Ramp(10, 1, 1), Ramp(10, 1, 1));
  GuestRef<SoundOutFormat>(format_ + 16).bits = 8;
  EXPECT_EQ(SoundOutMultiCreate(slot_, format_, eight_bit, settings_), -1) << "a stream's format refused";
  EXPECT_EQ(Held(slot_), 0x5A5Au);
}

}  // namespace
}  // namespace tarn::sound
