// PCM stream instances over the console audio stand-in: their chunk geometry and format refusals,
// free chunks from the voice's real play position, the service pass's silence table, draining,
// the ring wrap and a failing slot; the stream list's service (a failing stream ends the pass,
// released streams are freed with or without a stop) and the release list of busy voices; and a
// listed stream heard through the tap until its release silences it.
#include "game/sound/output/sound_pcm_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/core/sound_param_routines.h"
#include "game/sound/manager/sound_manager_services.h"
#include "game/sound/output/sound_output_start.h"
#include "game/sound/output/sound_output_streams.h"
#include "tests/game/sound/sound_platform_voice_fixture.h"

namespace tarn::sound {

// A source node that writes `value` into each of `deliver` frames at most and answers `code`.
struct TestStreamSource {
  SoundOutNode base;
  be<int32_t> value;
  be<uint32_t> deliver;
  be<int32_t> code;
  be<uint32_t> pulls;
};

int32_t TestStreamSourcePull(uint32_t node, uint32_t request, uint32_t produced, uint32_t /*requester*/) {
  TestStreamSource& s = core::GuestRef<TestStreamSource>(node);
  const SoundOutPullRequest& r = core::GuestRef<SoundOutPullRequest>(request);
  s.pulls = s.pulls + 1;
  const uint32_t frames = std::min<uint32_t>(s.deliver, r.frames);
  for (uint32_t i = 0; i < frames * s.base.format.channels; ++i)
    core::GuestRef<be<int16_t>>(r.destination + 2 * i) = int16_t(int32_t(s.value));
  core::GuestRef<be<uint32_t>>(produced) = frames;
  return s.code;
}
TARN_GUEST_FUNCTION(TestStreamSourcePull);

// The chunk count and the before-chunk answer of the test class.
uint32_t g_test_stream_chunks = 0;
uint32_t g_test_stream_before = 1;
uint32_t TestStreamChunks(uint32_t /*instance*/) { return g_test_stream_chunks; }
uint32_t TestStreamBefore(uint32_t /*instance*/) { return g_test_stream_before; }
TARN_GUEST_FUNCTION(TestStreamChunks);
TARN_GUEST_FUNCTION(TestStreamBefore);

namespace {

using core::GuestRef;

constexpr uint32_t kValue = 1000;

class SoundPcmStreamTest : public test::SoundPlatformVoiceFixture {
 protected:
  void SetUp() override {
    SoundPlatformVoiceFixture::SetUp();
    SoundOutPcmStreamTablesStaticInit();
    *g_sound_output_globals = SoundOutputGlobals{};
    source_table_ = Block(sizeof(SoundOutClassTable));
    GuestRef<SoundOutClassTable>(source_table_).slots[kSoundOutSlotPull] = TARN_GUEST_ADDRESS(TestStreamSourcePull);
    // The stream class with its chunk count and before-chunk answer under the test's control.
    test_table_ = Block(sizeof(SoundOutClassTable));
    SoundOutClassTable& t = GuestRef<SoundOutClassTable>(test_table_);
    t = *g_sound_out_pcm_stream_table;
    t.slots[kSoundOutStreamSlotPlayingChunks] = TARN_GUEST_ADDRESS(TestStreamChunks);
    t.slots[kSoundOutStreamSlotOtherChunks] = TARN_GUEST_ADDRESS(TestStreamChunks);
    t.slots[kSoundOutStreamSlotBeforeChunk] = TARN_GUEST_ADDRESS(TestStreamBefore);
    g_test_stream_chunks = 0;
    g_test_stream_before = 1;
    // Stream voices are 3D voices, at full level 1 m ahead of the listener: the engine's roll-off
    // as 12 / distance - 12 dB, the listener at the origin facing +z, its top +y.
    const uint32_t l = Block(sizeof(orvix::console::Audio3DListener));
    GuestRef<orvix::console::Audio3DListener>(l) = {{0, 0, 1}, {0, 1, 0}, {0, 0, 0}, {0, 0, 0}};
    SoundOutListenerSet(l);
    SoundLevelTables& levels = *g_sound_level_tables;
    for (uint32_t r = 0; r < kSoundLevelRows; ++r) levels.bounds[r] = 0;
    levels.multipliers[3] = 0;
    levels.offsets[3] = 128 << 16;
    levels.multiplier_above = 12 << 16;
    levels.offset_above = -12 << 16;
    *g_sound_default_params = SoundParamRecord{{0x8000, -1, -1, -1}};
  }
  void TearDown() override {
    SoundHeapSetFailureFilter({});
    SoundOutStreamListFreeAll();
    SoundOutReleaseListFreeAll();
    for (const uint32_t s : streams_) {
      SoundOutPcmStreamDtor(s);
      SoundHeapFree(s);
    }
    SoundPlatformVoiceFixture::TearDown();
  }
  uint32_t Source(uint32_t channels = 2, uint32_t rate = 48000, uint32_t bits = 16, uint32_t code = 1,
                  int32_t status = 0, uint32_t deliver = ~0u) {
    const uint32_t s = Block(sizeof(TestStreamSource));
    TestStreamSource& t = GuestRef<TestStreamSource>(s);
    t.base.vtable = source_table_;
    t.base.format = SoundOutFormat{code, bits, channels, rate};
    t.value = int32_t(kValue);
    t.deliver = deliver;
    t.code = status;
    return s;
  }
  TestStreamSource& Src(uint32_t s) { return GuestRef<TestStreamSource>(s); }
  // A constructed instance, destroyed at the end unless a list takes it.
  uint32_t Instance() {
    const uint32_t s = SoundHeapAlloc(sizeof(SoundOutPcmStream));
    SoundOutPcmStreamCtor(s);
    streams_.push_back(s);
    return s;
  }
  uint32_t Opened(uint32_t source) {
    const uint32_t s = Instance();
    EXPECT_EQ(SoundOutPcmStreamOpen(s, source, node_, 7), s);
    return s;
  }
  SoundOutPcmStream& S(uint32_t s) { return GuestRef<SoundOutPcmStream>(s); }
  uint8_t Byte(uint32_t s, uint32_t at) { return GuestRef<uint8_t>(S(s).buffer + at); }
  void FillBuffer(uint32_t s, uint8_t b) { SoundMemFill(S(s).buffer, b, S(s).base.buffer_size); }
  uint32_t StreamList() { return g_sound_output_globals.address() + uint32_t(offsetof(SoundOutputGlobals, stream_list)); }
  uint32_t Listed() { return g_sound_output_globals->stream_list.count; }
  // The manager's settings for a stream: its voice loops over the ring.
  uint32_t Unity() { return Settings(kSoundOutRatioUnity, 0, 64, kSoundOutSettingsLooping, {0, 0, -1}); }

  uint32_t source_table_ = 0, test_table_ = 0;
  uint32_t node_ = 0;  // no manager node: the voice stays out of the sends
  std::vector<uint32_t> streams_;
};

TEST_F(SoundPcmStreamTest, OpeningSetsTheChunkGeometryOfFortyMilliseconds) {
  struct Case {
    uint32_t rate, channels, frame, chunk;
  } cases[] = {{48000, 2, 4, 7680}, {22050, 1, 2, 1764}, {44100, 2, 4, 7056}, {48000, 1, 2, 3840}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate * 10 + c.channels);
    const uint32_t s = Opened(Source(c.channels, c.rate));
    const SoundOutStreamBase& b = S(s).base;
    EXPECT_EQ(b.state, kSoundOutStreamOpened);
    EXPECT_EQ(b.frame_size, c.frame);
    EXPECT_EQ(b.chunk_size, c.chunk);
    EXPECT_EQ(b.buffer_size, 5 * c.chunk);
    EXPECT_EQ(b.bits, 16u);
    EXPECT_EQ(b.owner_arg, 7u);
    EXPECT_NE(S(s).voice, 0u);
    EXPECT_NE(S(s).buffer, 0u);
    EXPECT_EQ(SoundHeapBlockSize(S(s).buffer), 5 * c.chunk);
    EXPECT_NEAR(float(b.chunk_time), 40.0f, 0.01f) << "a chunk lasts 40 ms";
    EXPECT_NEAR(float(b.buffer_time), 200.0f, 0.05f);
  }
}

TEST_F(SoundPcmStreamTest, SourcesThatAreNotSixteenBitMonoOrStereoPcmAreRefused) {
  struct Case {
    uint32_t code, bits, channels;
  } cases[] = {{1, 8, 1}, {1, 16, 3}, {2, 16, 2}, {1, 16, 0}, {0, 16, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code * 100 + c.bits + c.channels * 1000);
    const uint32_t s = Instance();
    EXPECT_EQ(SoundOutPcmStreamOpen(s, Source(c.channels, 48000, c.bits, c.code), node_, 0), kSoundOutStreamRefused);
    EXPECT_EQ(S(s).base.source, 0u);
    EXPECT_EQ(S(s).base.state, kSoundOutStreamClosed);
    EXPECT_EQ(S(s).voice, 0u);
  }
  const uint32_t s = Opened(Source());
  EXPECT_EQ(SoundOutPcmStreamOpen(s, Source(), node_, 0), kSoundOutStreamRefused) << "a second open";
  EXPECT_EQ(SoundOutPcmStreamOpen(Instance(), 0, node_, 0), kSoundOutStreamRefused);
}

TEST_F(SoundPcmStreamTest, AVoiceOrBufferThatCannotBeHadLeavesNothingBuilt) {
  for (const uint32_t refused : {uint32_t(kSoundOutPlatformVoiceBytes), 38400u}) {
    SoundHeapSetFailureFilter([refused](uint32_t size) { return size == refused; });
    const uint32_t s = Instance();
    EXPECT_EQ(SoundOutPcmStreamOpen(s, Source(), node_, 0), kSoundOutStreamRefused) << refused;
    EXPECT_EQ(S(s).voice, 0u);
    EXPECT_EQ(S(s).buffer, 0u);
  }
}

// The voice plays 1,024 bytes of a 48 kHz stereo ring per pass.
TEST_F(SoundPcmStreamTest, FreeChunksCountOnlyWhatThePlayPositionIsPastByMoreThanAChunk) {
  struct Case {
    uint32_t passes, cursor, chunks;
    const char* name;
  } cases[] = {
      {8, 8192, 0, "position at the cursor"},
      {8, 512, 0, "exactly one chunk past the cursor"},
      {8, 508, 1, "just over one chunk"},
      {6, 30000, 1, "behind the cursor: wraps"},
      {31, 0, 4, "four whole chunks"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t s = Opened(Source());
    ASSERT_EQ(SoundOutPcmStreamSetParams(s, Unity()), 1u);
    ASSERT_EQ(SoundOutPcmStreamStart(s), 1u);
    for (uint32_t p = 0; p < c.passes; ++p) orvix::console::AudioRunPass();
    S(s).base.write_cursor = c.cursor;
    EXPECT_EQ(SoundOutPcmStreamFreeChunks(s), c.chunks);
    SoundOutPlatformStop(S(s).voice);
  }
}

TEST_F(SoundPcmStreamTest, APullStatusDecidesWhatOfTheChunkIsSilenced) {
  // 48 kHz stereo: 1,920 frames, 7,680 bytes a chunk; the buffer holds 0x55 before the pass.
  struct Case {
    int32_t status;
    uint32_t deliver;
    uint32_t kept;    // bytes of the source's samples
    bool rest_zero;   // the rest of the chunk silenced, else left as it was
  } cases[] = {
      {1, 100, 400, true}, {1, 0, 0, true},    {2, 1920, 7680, true}, {4, 50, 200, true},  {6, 1919, 7676, true},
      {3, 1920, 0, true},  {7, 100, 0, true},  {8, 100, 0, true},     {5, 100, 400, false}, {0, 100, 400, false},
      {-1, 100, 400, true}, {-1, 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "status " << c.status << ", " << c.deliver << " frames");
    const uint32_t src = Source(2, 48000, 16, 1, c.status, c.deliver);
    const uint32_t s = Opened(src);
    S(s).base.vtable = test_table_;
    S(s).base.state = kSoundOutStreamPlaying;
    FillBuffer(s, 0x55);
    g_test_stream_chunks = 1;
    EXPECT_EQ(SoundOutPcmStreamService(s), 1u);
    EXPECT_EQ(Src(src).pulls, 1u);
    if (c.kept != 0) {  // the source's samples stay
      EXPECT_EQ(GuestRef<be<int16_t>>(S(s).buffer), int16_t(kValue));
      EXPECT_EQ(GuestRef<be<int16_t>>(S(s).buffer + c.kept - 2), int16_t(kValue));
    }
    if (c.kept < 7680) {
      EXPECT_EQ(Byte(s, c.kept), c.rest_zero ? 0 : 0x55);
    }
    EXPECT_EQ(Byte(s, 7679), c.kept == 7680 ? uint8_t(kValue & 0xFF) : c.rest_zero ? 0 : 0x55);
    EXPECT_EQ(Byte(s, 7680), 0x55) << "the next chunk is not touched";
    EXPECT_EQ(S(s).base.write_cursor, 7680u);
  }
}

TEST_F(SoundPcmStreamTest, ADrainingStreamWritesOneChunkOfSilenceThenPullsAndIsDoneNextPass) {
  const uint32_t src = Source();
  const uint32_t s = Opened(src);
  S(s).base.vtable = test_table_;
  S(s).base.state = kSoundOutStreamDraining;
  FillBuffer(s, 0x55);
  g_test_stream_chunks = 3;
  EXPECT_EQ(SoundOutPcmStreamService(s), 1u);
  EXPECT_EQ(S(s).base.state, kSoundOutStreamClosed);
  EXPECT_EQ(S(s).base.drained, 7680u);
  EXPECT_EQ(Src(src).pulls, 2u) << "the two further chunks are pulled";
  EXPECT_EQ(Byte(s, 0), 0);
  EXPECT_EQ(Byte(s, 7679), 0);
  EXPECT_EQ(GuestRef<be<int16_t>>(S(s).buffer + 7680), int16_t(kValue));
  EXPECT_EQ(S(s).base.write_cursor, 3 * 7680u);
  EXPECT_EQ(SoundOutPcmStreamService(s), 1u);
  EXPECT_EQ(Src(src).pulls, 2u) << "a closed stream is not serviced";
  EXPECT_EQ(S(s).base.write_cursor, 3 * 7680u);
}

TEST_F(SoundPcmStreamTest, TheCursorWrapsAndAFailingSlotKeepsWhatWasDone) {
  const uint32_t s = Opened(Source());
  S(s).base.vtable = test_table_;
  S(s).base.state = kSoundOutStreamPlaying;
  S(s).base.write_cursor = 30720;
  g_test_stream_chunks = 2;
  EXPECT_EQ(SoundOutPcmStreamService(s), 1u);
  EXPECT_EQ(S(s).base.write_cursor, 7680u);
  g_test_stream_before = 0;
  EXPECT_EQ(SoundOutPcmStreamService(s), 0u);
  EXPECT_EQ(S(s).base.write_cursor, 7680u);
  // Not serviced at all: no source, or a state past the released one.
  g_test_stream_before = 1;
  S(s).base.state = 5;
  EXPECT_EQ(SoundOutPcmStreamService(s), 0u);
}

TEST_F(SoundPcmStreamTest, TheFirstPassStartsTheVoiceAndParametersApplyOnlyWhileOpen) {
  const uint32_t src = Source();
  const uint32_t s = Opened(src);
  EXPECT_EQ(SoundOutPcmStreamSetParams(s, Unity()), 1u);
  EXPECT_EQ(SoundOutPcmStreamService(s), 1u);
  EXPECT_EQ(S(s).base.state, kSoundOutStreamPlaying);
  EXPECT_NE(GuestRef<SoundOutPlatformVoice>(S(s).voice).started, 0u);
  // The voice starts on a full ring, its head first: nothing of the cleared ring is heard.
  EXPECT_EQ(Src(src).pulls, 5u);
  EXPECT_EQ(S(s).base.write_cursor, 0u);
  for (const uint32_t at : {0u, 7680u, 38400u - 2}) EXPECT_EQ(GuestRef<be<int16_t>>(S(s).buffer + at), int16_t(kValue)) << at;
  EXPECT_EQ(SoundOutPcmStreamOtherChunks(s), SoundOutPcmStreamFreeChunks(s)) << "once playing, the free chunks";
  EXPECT_EQ(SoundOutPcmStreamService(s), 1u);
  EXPECT_LE(Src(src).pulls, 6u) << "then only what the voice played past";
  S(s).base.state = kSoundOutStreamClosed;
  const uint32_t half = Settings(kSoundOutRatioUnity / 2, 0, 64, 0);
  EXPECT_EQ(SoundOutPcmStreamSetParams(s, half), 0u) << "stored, not applied";
  EXPECT_EQ(S(s).settings.pitch, kSoundOutRatioUnity / 2);
  EXPECT_EQ(SoundOutPcmStreamSetParams(Instance(), half), 0u) << "no voice";
}

TEST_F(SoundPcmStreamTest, TheListServiceEndsAtAFailingStreamAndFreesReleasedOnes) {
  const uint32_t src_a = Source(), src_b = Source();
  const uint32_t bytes = *g_sound_heap_bytes;
  EXPECT_EQ(SoundOutputStreamCreate(0, 0, 1, 0), kSoundOutStreamRefused);
  EXPECT_EQ(SoundOutputStreamCreate(0, src_a, 0, 0), kSoundOutStreamRefused) << "no manager node";
  EXPECT_EQ(*g_sound_heap_bytes, bytes) << "nothing allocated";
  const uint32_t manager_node = Block(108);
  const uint32_t a = SoundOutputStreamCreate(0, src_a, manager_node, 0);
  const uint32_t b = SoundOutputStreamCreate(0, src_b, manager_node, 0);
  ASSERT_NE(a, kSoundOutStreamRefused);
  ASSERT_NE(b, kSoundOutStreamRefused);
  EXPECT_EQ(Listed(), 2u);
  S(a).base.vtable = test_table_;
  S(b).base.vtable = test_table_;
  g_test_stream_chunks = 1;
  g_test_stream_before = 0;
  EXPECT_EQ(SoundOutStreamListService(0, 0), 0u);
  EXPECT_EQ(Src(src_a).pulls, 0u);
  EXPECT_EQ(S(b).base.state, kSoundOutStreamOpened) << "the later stream is not serviced";
  g_test_stream_before = 1;

  // Released before any pass started it: freed by the next pass without a stop.
  EXPECT_EQ(SoundOutputStreamRelease(0, b), 1u);
  EXPECT_EQ(S(b).base.state, kSoundOutStreamReleased);
  EXPECT_EQ(SoundOutputStreamRelease(0, Block(4)), 0u);
  SoundOutputStreamSetParams(0, a, Unity());
  EXPECT_EQ(SoundOutStreamListService(0, 0), 0u);
  EXPECT_EQ(Listed(), 1u);
  EXPECT_EQ(S(a).base.state, kSoundOutStreamPlaying);

  // Released while playing: drains (one chunk of silence), then is stopped and freed.
  EXPECT_EQ(SoundOutputStreamRelease(0, a), 1u);
  EXPECT_EQ(S(a).base.state, kSoundOutStreamDraining);
  EXPECT_EQ(SoundOutStreamListService(0, 1), 0u);
  EXPECT_EQ(Listed(), 0u);
  EXPECT_EQ(g_sound_output_globals->stream_list.head, 0u);
}

TEST_F(SoundPcmStreamTest, ABusyVoiceStaysOnTheReleaseListUntilIdleOrTheStop) {
  const uint32_t idle = Voice(0);
  voices_.clear();
  SoundOutVoiceReleaseOrDefer(idle);
  EXPECT_EQ(g_sound_output_globals->release_list.count, 0u) << "an idle voice goes at once";
  blocks_.erase(std::find(blocks_.begin(), blocks_.end(), idle));

  const uint32_t busy = Voice(0), stays = Voice(0);
  voices_.clear();
  blocks_.erase(std::find(blocks_.begin(), blocks_.end(), busy));
  blocks_.erase(std::find(blocks_.begin(), blocks_.end(), stays));
  for (const uint32_t v : {busy, stays}) {
    ASSERT_TRUE(orvix::console::AudioVoiceHoldBusy(GuestRef<SoundOutPlatformVoice>(v).library_voice, true));
    SoundOutVoiceReleaseOrDefer(v);
  }
  EXPECT_EQ(g_sound_output_globals->release_list.count, 2u);
  SoundOutReleaseListService();
  EXPECT_EQ(g_sound_output_globals->release_list.count, 2u);
  orvix::console::AudioVoiceHoldBusy(GuestRef<SoundOutPlatformVoice>(busy).library_voice, false);
  SoundOutReleaseListService();
  EXPECT_EQ(g_sound_output_globals->release_list.count, 1u);
  EXPECT_EQ(GuestRef<SoundListNode>(g_sound_output_globals->release_list.head).payload, stays);
  SoundOutReleaseListFreeAll();
  EXPECT_EQ(g_sound_output_globals->release_list.count, 0u);
}

// The mean level of the main channels together over some passes, each followed by a list pass.
double LevelHeard(uint32_t passes) {
  orvix::console::AudioTapClear();
  for (uint32_t i = 0; i < passes; ++i) {
    orvix::console::AudioRunPass();
    SoundOutStreamListService(0, 1);
  }
  const std::vector<float> tap = orvix::console::AudioTapRead();
  double sum = 0;
  for (const float v : tap) sum += std::fabs(v);
  return tap.empty() ? 0 : sum / double(tap.size() / orvix::console::kAudioChannels);
}

TEST_F(SoundPcmStreamTest, AListedStreamIsHeardThroughTheTapUntilItsReleaseSilencesIt) {
  // Mono: a 3D voice's emitter has one channel.
  const uint32_t src = Source(1);
  const uint32_t s = SoundOutputStreamCreate(0, src, Block(108), 0);
  ASSERT_NE(s, kSoundOutStreamRefused);
  ASSERT_EQ(SoundOutputStreamSetParams(0, s, Unity()), 1u);
  SoundOutStreamListService(0, 0);
  ASSERT_EQ(S(s).base.state, kSoundOutStreamPlaying);
  // The ring starts silent; after its five chunks have gone round once the source is heard.
  LevelHeard(48);
  const double level = LevelHeard(32);
  EXPECT_GT(level, 0.5 * kValue / 32768.0) << "the source's samples reach the output";
  EXPECT_GT(Src(src).pulls, 5u);
  // Draining waits for a free chunk, as filling does.
  SoundOutputStreamRelease(0, s);
  for (int pass = 0; pass < 16 && Listed() != 0; ++pass) {
    orvix::console::AudioRunPass();
    SoundOutStreamListService(0, 1);
  }
  EXPECT_EQ(Listed(), 0u) << "drained, stopped and freed";
  EXPECT_EQ(LevelHeard(8), 0.0);
}

}  // namespace
}  // namespace tarn::sound
