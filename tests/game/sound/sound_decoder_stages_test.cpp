// The data sources and decoding stages on real guest records, driven through their class-table
// slots: release through slots, the codec stage base, the memory source's statuses and seeks, the
// little-endian PCM stage, the IMA ADPCM voice over tool-written streams in every chunking, the
// console buffer source and the decoder stage factory.
#include <gtest/gtest.h>

#include <vector>

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "game/core/guest_ref.h"
#include "game/sound/manager/sound_voice_services.h"
#include "game/sound/output/sound_output_device.h"
#include "game/sound/sound_engine_globals.h"
#include "game/sound/voices/sound_block_adpcm.h"
#include "game/sound/voices/sound_buffer_source.h"
#include "game/sound/voices/sound_codec_stage.h"
#include "game/sound/voices/sound_data_source.h"
#include "game/sound/voices/sound_ima_adpcm.h"
#include "game/sound/voices/sound_pcm_stage.h"
#include "game/sound/voices/sound_stage_factory.h"
#include "game/sound/voices/sound_vorbis_voice.h"
#include "tests/game/guest_kernel_fixture.h"
#include "tests/game/sound/fuzz/sound_ima_adpcm_input.h"
#include "tests/game/sound/fuzz/sound_scripted_source.h"
#include "tests/support/fuzz_seeds.h"
#include "tools/sound_streams/sound_stream_writer.h"

namespace tarn::sound {
namespace {

using core::GuestRef;
using test::Scripted;

// Builds sources and decoding stages in guest memory, connects them and pulls data through their
// class-table slots. Bytes come from a memory source or from the scripted source, whose one global
// script sets what is delivered and records what was asked. Stage joins a decoder to its input,
// Read pulls frames from it into out_, and the samples are compared with those of the stream
// writer. The class tables must be filled before any object is made. Storage comes from the engine
// heap, so TearDown also checks that each test gave everything back.
class SoundDecoderStagesTest : public tarn::test::GuestKernelTest {
 protected:
  void SetUp() override {
    GuestKernelTest::SetUp();
    *g_sound_heap_bytes = 0;
    SoundOutNodeTablesStaticInit();
    SoundCodecStageTableStaticInit();
    SoundPcm16LeStageTableStaticInit();
    SoundAdpcmVoiceTableStaticInit();
    SoundVorbisVoiceTableStaticInit();
    SoundAdpcmStageTableStaticInit();
    SoundDataSourceTablesStaticInit();
    SoundBufferSourceTableStaticInit();
    // The script is global and shared by all scripted sources, so it would carry one test's bytes
    // and recorded requests into the next. Tests that loop over several streams reset it
    // themselves in each pass.
    Scripted() = test::ScriptedByteSource{};
    work_ = Block(256);
    out_ = Block(0x10000);
  }
  void TearDown() override {
    // The order matters. Slots lie inside blocks_, so their objects are released while that memory
    // still exists, and before the scripted sources that they may have as inputs. The blocks go
    // last, and only then can the heap counter be zero.
    for (const uint32_t s : slots_) SoundReleaseObjectRef(s);
    for (const uint32_t s : scripted_) test::ScriptedSourceDestroy(s);
    for (const uint32_t b : blocks_) SoundHeapFree(b);
    EXPECT_EQ(*g_sound_heap_bytes, 0u) << "the engine heap is not back at its start";
    GuestKernelTest::TearDown();
  }
  uint32_t Block(uint32_t bytes) {
    const uint32_t b = SoundHeapAlloc(bytes);
    // The memory is cleared because a zero word means an empty slot, which SoundReleaseObjectRef
    // leaves alone. A slot whose creation failed therefore does no harm in TearDown.
    for (uint32_t i = 0; i < bytes; ++i) GuestRef<uint8_t>(b + i) = 0;
    blocks_.push_back(b);
    return b;
  }
  // A slot released at the end of the test.
  uint32_t Slot() {
    const uint32_t s = Block(4);
    slots_.push_back(s);
    return s;
  }
  uint32_t Bytes(const std::vector<uint8_t>& bytes) {
    // The extra byte keeps the allocation above zero when the vector is empty.
    const uint32_t b = Block(uint32_t(bytes.size()) + 1);
    for (size_t i = 0; i < bytes.size(); ++i) GuestRef<uint8_t>(b + uint32_t(i)) = bytes[i];
    return b;
  }
  uint32_t Format(uint32_t channels, uint32_t rate = 22050) {
    const uint32_t f = Block(sizeof(SoundOutFormat));
    GuestRef<SoundOutFormat>(f) = SoundOutFormat{kSoundFormatSoundData, 16, channels, rate};
    return f;
  }
  uint32_t MemorySource(uint32_t data, uint32_t length, uint32_t block_size = 0) {
    const uint32_t request = Block(sizeof(SoundSourceRequest));
    GuestRef<SoundSourceRequest>(request) = SoundSourceRequest{0, data, 0, block_size, length, 0};
    const uint32_t slot = Slot();
    // This is EXPECT and not ASSERT because a fatal assertion can only be used in a function that
    // returns void. After a failure the helper goes on and returns whatever the slot holds.
    EXPECT_EQ(SoundMemorySourceCreate(slot, request, Block(4)), 0);
    return GuestRef<be<uint32_t>>(slot);
  }
  uint32_t ScriptedSource(uint32_t channels) {
    const uint32_t s = test::ScriptedSourceCreate(channels, 22050);
    scripted_.push_back(s);
    return s;
  }
  uint32_t Stage(uint32_t kind, uint32_t channels, uint32_t input) {
    const uint32_t slot = Slot();
    const uint32_t description = Block(4);
    // The value is an arbitrary marker. Finding it again in the node's word_a shows that the
    // factory passed on the word the description points to.
    GuestRef<be<uint32_t>>(description) = 0x1234;
    EXPECT_EQ(SoundDecoderStageCreate(slot, Format(channels), kind, description), 0);
    const uint32_t stage = GuestRef<be<uint32_t>>(slot);
    EXPECT_EQ(GuestRef<SoundOutNode>(stage).word_a, 0x1234u);
    // An input of 0 leaves the stage unconnected.
    if (input != 0) {
      EXPECT_EQ(SoundOutCallAddSource(stage, input), 0);
    }
    return stage;
  }
  int32_t ReadBytes(uint32_t source, uint32_t count, uint32_t* got) {
    // The request is 8 bytes long, so the word after it, at work_ + 8, receives the number of
    // bytes delivered.
    GuestRef<SoundByteRequest>(work_) = SoundByteRequest{count, out_};
    const int32_t status = SoundOutCallReadBytes(source, work_, work_ + 8, 0);
    *got = GuestRef<be<uint32_t>>(work_ + 8);
    return status;
  }
  // One Read; the samples it produced appended to samples.
  int32_t Read(uint32_t stage, uint32_t frames, uint32_t channels, std::vector<int16_t>& samples, uint32_t* got = nullptr) {
    GuestRef<SoundOutPullRequest>(work_ + 16) = SoundOutPullRequest{frames, out_};
    const int32_t status = SoundOutCallPull(stage, work_ + 16, work_ + 24, 0);
    // The count isn't cleared before the call. A stage that produces nothing therefore has to
    // write 0 itself, or the previous call's count would be taken for new samples.
    const uint32_t n = GuestRef<be<uint32_t>>(work_ + 24);
    EXPECT_LE(n, frames);
    if (got) *got = n;
    // Samples are big endian in guest memory whatever order the stream had. Only the frames
    // reported are copied, so old data further on in out_ isn't seen.
    for (uint32_t i = 0; i < n * channels; ++i) samples.push_back(GuestRef<be<int16_t>>(out_ + 2 * i));
    return status;
  }
  // Reads in requests of the given sizes (used in turn) until the end; the statuses seen.
  std::vector<int32_t> ReadAll(uint32_t stage, const std::vector<uint32_t>& sizes, uint32_t channels,
                               std::vector<int16_t>& samples) {
    std::vector<int32_t> statuses;
    // The bound stops a stage that never ends. Other statuses don't break the loop, so a source
    // with nothing to give yet is simply asked again; callers check the last status to see how it
    // ended.
    for (size_t i = 0; i < 100000; ++i) {
      const int32_t s = Read(stage, sizes[i % sizes.size()], channels, samples);
      statuses.push_back(s);
      if (s == kSoundSourceEndOfData || s == kSoundOutPullError || s == kSoundOutPullEnded) break;
    }
    return statuses;
  }

  // Scratch memory for the calls: a byte request at 0 with its result at 8, and a pull request at
  // 16 with its result at 24.
  uint32_t work_ = 0;
  // Receives what a read delivers. Its 65536 bytes hold 16384 stereo frames, so a test's request
  // has to stay below that.
  uint32_t out_ = 0;
  // Blocks of the engine heap that TearDown frees. Storage that a test frees itself must not be
  // listed here.
  std::vector<uint32_t> blocks_;
  std::vector<uint32_t> slots_;
  std::vector<uint32_t> scripted_;
};

// --- release and the codec stage base ---

TEST_F(SoundDecoderStagesTest, ReleaseDestroysOnceAndLeavesAnEmptySlotAlone) {
  // A plain Block is used because the test releases the slot itself. The heap count is taken after
  // the helpers have allocated, so it changes only with the stage.
  const uint32_t slot = Block(4);
  const uint32_t format = Format(1);
  const uint32_t description = Block(4);
  const uint32_t heap = *g_sound_heap_bytes;
  SoundReleaseObjectRef(slot);
  EXPECT_EQ(*g_sound_heap_bytes, heap) << "an empty slot";
  ASSERT_EQ(SoundPcm16LeStageCreate(slot, format, description), 0);
  EXPECT_GT(*g_sound_heap_bytes, heap);
  SoundReleaseObjectRef(slot);
  EXPECT_EQ(GuestRef<be<uint32_t>>(slot), 0u);
  EXPECT_EQ(*g_sound_heap_bytes, heap);
  SoundReleaseObjectRef(slot);
  EXPECT_EQ(*g_sound_heap_bytes, heap);
}

TEST_F(SoundDecoderStagesTest, CodecBaseHasNoReleaseRoutineAndDestroyWithoutTheFlagKeepsTheStorage) {
  const uint32_t stage = SoundHeapAlloc(sizeof(SoundCodecStage));
  // The junk value proves that the constructor clears the field, which memory that happened to be
  // zero would hide.
  GuestRef<SoundCodecStage>(stage).release_routine = 0xDEAD;
  SoundCodecStageCtor(stage);
  EXPECT_EQ(GuestRef<SoundCodecStage>(stage).release_routine, 0u);
  EXPECT_EQ(GuestRef<SoundOutNode>(stage).vtable, g_sound_codec_stage_table.address());
  const uint32_t heap = *g_sound_heap_bytes;
  // A flag of 0 runs the destructor without freeing the storage. The object's class table is then
  // the base node's, and the test frees the memory by hand.
  EXPECT_EQ(SoundOutCallDelete(stage, 0), stage);
  EXPECT_EQ(*g_sound_heap_bytes, heap);
  EXPECT_EQ(GuestRef<SoundOutNode>(stage).vtable, g_sound_out_node_table.address());
  SoundHeapFree(stage);
}

TEST_F(SoundDecoderStagesTest, DerivedStagesReleaseThroughTheirOwnReleaseRoutine) {
  for (const uint32_t kind : {kSoundDecoderPcm16Le, kSoundDecoderBlockAdpcm, kSoundDecoderImaAdpcm, kSoundDecoderVorbis}) {
    const uint32_t slot = Block(4);
    ASSERT_EQ(SoundDecoderStageCreate(slot, Format(2), kind, Block(4)), 0);
    const uint32_t stage = GuestRef<be<uint32_t>>(slot);
    EXPECT_EQ(GuestRef<SoundCodecStage>(stage).release_routine, TARN_GUEST_ADDRESS(SoundReleaseObjectRef));
    // The field holds a guest address, so it is called through the bridge. It takes the address of
    // the slot, not of the stage, because it also has to empty the slot.
    bridge::GuestInvoke<void>(GuestRef<SoundCodecStage>(stage).release_routine, slot);
    EXPECT_EQ(GuestRef<be<uint32_t>>(slot), 0u);
  }
}

// --- the decoder stage factory ---

TEST_F(SoundDecoderStagesTest, FactoryRefusesKindsWithoutAStageAndLeavesTheSlot) {
  for (const uint32_t kind : {0u, 5u, 0xFFFFFFFFu}) {
    const uint32_t slot = Block(4);
    // The marker shows that an unknown kind returns before the slot is written. The slot must come
    // from Block: one made by Slot would have TearDown release 0x5150 as an object.
    GuestRef<be<uint32_t>>(slot) = 0x5150;
    EXPECT_EQ(SoundDecoderStageCreate(slot, Format(1), kind, Block(4)), -1) << kind;
    EXPECT_EQ(GuestRef<be<uint32_t>>(slot), 0x5150u) << kind;
  }
}

TEST_F(SoundDecoderStagesTest, FactoryCreationFailsForAFormatTheStageRefuses) {
  const uint32_t format = Format(1);
  // The stages take 16-bit formats only. Here the kind is known, so creation begins and then has
  // to be undone, unlike the refusal of an unknown kind.
  GuestRef<SoundOutFormat>(format).bits = 8;
  for (const uint32_t kind : {kSoundDecoderPcm16Le, kSoundDecoderBlockAdpcm, kSoundDecoderImaAdpcm, kSoundDecoderVorbis}) {
    const uint32_t slot = Block(4);
    const uint32_t description = Block(4);
    const uint32_t heap = *g_sound_heap_bytes;
    EXPECT_EQ(SoundDecoderStageCreate(slot, format, kind, description), -1);
    EXPECT_EQ(GuestRef<be<uint32_t>>(slot), 0u);
    EXPECT_EQ(*g_sound_heap_bytes, heap) << "the half-built stage is freed";
  }
}

// --- the memory source ---

TEST_F(SoundDecoderStagesTest, MemorySourceNotifiesOnceAtItsThresholdAndEndsAtTheBlockEnd) {
  const uint32_t data = Block(0x8000);
  const uint32_t source = MemorySource(data, 0x8000, 0x2000);
  // The threshold is half of the block size and is compared with the bytes that remain. After the
  // seventh read 0x8000 - 0x7000 = 0x1000 bytes are left, which gives status 5; the eighth reaches
  // the end and gives 4.
  EXPECT_EQ(GuestRef<SoundMemorySource>(source).threshold, 0x1000u);
  std::vector<int32_t> statuses;
  uint32_t got = 0;
  for (int i = 0; i < 8; ++i) {
    statuses.push_back(ReadBytes(source, 0x1000, &got));
    EXPECT_EQ(got, 0x1000u);
  }
  EXPECT_EQ(statuses, (std::vector<int32_t>{0, 0, 0, 0, 0, 0, 5, 4}));
  EXPECT_EQ(SoundOutCallGetPosition(source, 0), kSoundSourceEndedPosition);
  EXPECT_EQ(ReadBytes(source, 16, &got), kSoundOutPullEnded);
  EXPECT_EQ(got, 0u);
  // Seeking back revives a source that had ended. The read after it leaves only 0x800 bytes, which
  // is under the threshold, yet no second notice comes.
  SoundOutCallSetPosition(source, 0x7000);
  EXPECT_EQ(SoundOutCallGetPosition(source, 0), 0x7000);
  EXPECT_EQ(ReadBytes(source, 0x800, &got), 0) << "notified once only";
}

TEST_F(SoundDecoderStagesTest, MemorySourceShortReadEndsAndSeekPastTheEndChangesNothing) {
  const uint32_t source = MemorySource(Bytes({1, 2, 3, 4, 5}), 5);
  uint32_t got = 0;
  EXPECT_EQ(ReadBytes(source, 3, &got), 0);
  // Position 6 is past the 5 bytes, so the source stays at 3. The next read then delivers the
  // fourth and fifth bytes and reports the end together with them.
  SoundOutCallSetPosition(source, 6);
  EXPECT_EQ(SoundOutCallGetPosition(source, 0), 3);
  EXPECT_EQ(ReadBytes(source, 8, &got), kSoundSourceEndOfData);
  EXPECT_EQ(got, 2u);
  EXPECT_EQ(GuestRef<uint8_t>(out_), 4);
  SoundOutCallSetPosition(source, 6);
  EXPECT_EQ(SoundOutCallGetPosition(source, 0), kSoundSourceEndedPosition);
}

TEST_F(SoundDecoderStagesTest, MemorySourceWithoutDataIsNotMade) {
  const uint32_t request = Block(sizeof(SoundSourceRequest));
  GuestRef<SoundSourceRequest>(request) = SoundSourceRequest{0, 0, 0, 0, 16, 0};
  const uint32_t slot = Block(4);
  const uint32_t description = Block(4);
  const uint32_t heap = *g_sound_heap_bytes;
  EXPECT_EQ(SoundMemorySourceCreate(slot, request, description), -1);
  EXPECT_EQ(GuestRef<be<uint32_t>>(slot), 0u);
  EXPECT_EQ(*g_sound_heap_bytes, heap);
}

// --- the little-endian PCM stage ---

TEST_F(SoundDecoderStagesTest, PcmStageAsksBytesOfTheFramesAndSwapsWhatCame) {
  // Two channels, 10 frames asked: 40 bytes asked, 38 delivered -> 9 frames, 18 samples swapped.
  std::vector<int16_t> samples;
  for (int i = 0; i < 19; ++i) samples.push_back(int16_t(0x0102 * (i + 1) - 30000));
  const std::vector<uint8_t> bytes = tools::WritePcm16LeStream(samples);
  Scripted().bytes = bytes;
  Scripted().end_after_last = true;
  const uint32_t stage = Stage(kSoundDecoderPcm16Le, 2, ScriptedSource(2));
  std::vector<int16_t> read;
  uint32_t got = 0;
  // The 38 bytes make 9 whole frames of 4 bytes, and the last 2 bytes are dropped. With
  // end_after_last the source reports its end on a read of its own, so this one still answers 0.
  EXPECT_EQ(Read(stage, 10, 2, read, &got), 0);
  EXPECT_EQ(Scripted().asked, (std::vector<uint32_t>{40}));
  EXPECT_EQ(got, 9u);
  EXPECT_EQ(read, std::vector<int16_t>(samples.begin(), samples.begin() + 18));
  read.clear();
  EXPECT_EQ(Read(stage, 10, 2, read, &got), kSoundSourceEndOfData);
  EXPECT_EQ(got, 0u) << "0 bytes: nothing exchanged";
  EXPECT_EQ(GuestRef<SoundOutNode>(stage).hold_state, kSoundOutEnded);
  EXPECT_EQ(SoundOutCallTime(stage), kSoundEndMarker);
  // The end of the data is reported once; later pulls get the ended status instead.
  EXPECT_EQ(Read(stage, 10, 2, read, &got), kSoundOutPullEnded);
}

TEST_F(SoundDecoderStagesTest, PcmStageOverAMemorySourceSeeksByTimeAndAnswersItsTime) {
  const std::vector<int16_t> samples = tools::TestSignal(1000, 1, 3);
  const std::vector<uint8_t> bytes = tools::WritePcm16LeStream(samples);
  const uint32_t source = MemorySource(Bytes(bytes), uint32_t(bytes.size()));
  // The rate is set before the stage is connected. At 1000 frames a second the 1000 samples last
  // one second, which makes the seek below easy to follow.
  GuestRef<SoundOutNode>(source).format = SoundOutFormat{kSoundFormatSoundData, 16, 1, 1000};
  const uint32_t stage = Stage(kSoundDecoderPcm16Le, 1, source);
  std::vector<int16_t> read;
  // Three reads of 333 give 999 samples. The fourth brings the last one along with the end status.
  EXPECT_EQ(ReadAll(stage, {333}, 1, read).back(), kSoundSourceEndOfData);
  EXPECT_EQ(read, samples);
  // Positions are in units of 1/65536 second: 0x8000 / 65536 = 0.5 second, times 1000 frames a
  // second is frame 500.
  SoundOutCallSetPosition(stage, 0x8000);  // half a second: frame 500
  // Reading to the end has left the stage in its ended state, and the seek alone isn't relied on
  // to change that. While it lasts, the time would be the end marker.
  GuestRef<SoundOutNode>(stage).hold_state = kSoundOutFlowing;
  EXPECT_FLOAT_EQ(SoundOutCallTime(stage), 0.5f);
  read.clear();
  Read(stage, 4, 1, read);
  EXPECT_EQ(read, std::vector<int16_t>(samples.begin() + 500, samples.begin() + 504));
  // An input's end sentinel passes through as a float.
  GuestRef<SoundOutNode>(source).hold_state = kSoundOutEnded;
  EXPECT_EQ(SoundOutCallTime(stage), float(kSoundSourceEndedPosition));
}

TEST_F(SoundDecoderStagesTest, PcmStageTakesOneInputAndReconnectsBackOnFailure) {
  const uint32_t first = ScriptedSource(1);
  const uint32_t stage = Stage(kSoundDecoderPcm16Le, 1, first);
  EXPECT_EQ(SoundOutCallAddSource(stage, ScriptedSource(1)), -1) << "one input";
  const uint32_t eight_bit = ScriptedSource(1);
  GuestRef<SoundOutNode>(eight_bit).format.bits = 8;
  const uint32_t target = SoundOutSlotTarget(stage, kSoundOutSlotReconnect);
  // Reconnecting returns 0 when the new input is refused, and the old input must then be back in
  // place so that the stage can still be read.
  EXPECT_EQ(bridge::GuestInvoke<uint32_t>(target, stage, eight_bit, 0), 0u);
  EXPECT_EQ(GuestRef<SoundPcm16LeStage>(stage).input, first);
  const uint32_t stereo = ScriptedSource(2);
  EXPECT_EQ(bridge::GuestInvoke<uint32_t>(target, stage, stereo, 0), 1u);
  // A frame of two 16-bit channels is 4 bytes, so frames turn into bytes with a shift by 2: 10
  // frames << 2 = 40 bytes.
  EXPECT_EQ(GuestRef<SoundPcm16LeStage>(stage).channel_shift, 2u);
}

// --- the IMA ADPCM voice ---

tools::ImaStream MakeImaStream(uint32_t channels, uint32_t frames, bool tail, uint32_t seed = 7) {
  tools::ImaStreamSpec layout;
  layout.channels = channels;
  layout.samples = tools::TestSignal(frames, channels, seed);
  // The two channels start from different predictors and step indices, so a decoder that mixed
  // them up would give other samples.
  layout.predictor[0] = 100;
  layout.predictor[1] = -100;
  layout.step_index[0] = 20;
  layout.step_index[1] = 40;
  layout.has_tail = tail;
  layout.tail = -4321;
  return tools::WriteImaAdpcmStream(layout);
}

TEST_F(SoundDecoderStagesTest, ImaFirstReadTakesTheHeaderAndLeadInFrames) {
  for (const uint32_t channels : {1u, 2u}) {
    const tools::ImaStream s = MakeImaStream(channels, 100, false);
    Scripted() = test::ScriptedByteSource{};
    Scripted().bytes = s.bytes;
    const uint32_t voice = Stage(kSoundDecoderImaAdpcm, channels, ScriptedSource(channels));
    std::vector<int16_t> read;
    EXPECT_EQ(Read(voice, 4, channels, read), 0);
    // The first request covers the 28-byte header and the lead-in frames, which are plain 16-bit
    // samples. Four frames make 28 + 8 = 36 bytes in mono and 28 + 16 = 44 in stereo.
    EXPECT_EQ(Scripted().asked, (std::vector<uint32_t>{28 + 4 * 2 * channels}));
    EXPECT_EQ(read, std::vector<int16_t>(s.decoded.begin(), s.decoded.begin() + 4 * channels));
  }
}

struct ImaCase {
  const char* name;
  uint32_t channels;
  uint32_t frames;
  bool tail;
  // Limits on what the source delivers in one read; UINT32_MAX hands over all that was asked for.
  std::vector<uint32_t> chunks;
  // Frames asked for in each Read, used in turn until the stream ends.
  std::vector<uint32_t> requests;
  // The source reports its end on a separate read after the last bytes, not together with them.
  // The voice has to handle both.
  bool end_after_last;
  bool not_yet_between;
};

// Every chunking and request size gives the stream's frames: short deliveries keep their part of
// the header or of a lead-in frame until the rest comes.
TEST_F(SoundDecoderStagesTest, ImaDecodesTheWholeStreamInAnyChunkingAndRequestSize) {
  const ImaCase cases[] = {
      {"mono whole", 1, 500, false, {UINT32_MAX}, {1024}, false, false},
      {"mono in one call ending inside it", 1, 300, true, {UINT32_MAX}, {4096}, false, false},
      {"stereo in one call ending inside it", 2, 300, true, {UINT32_MAX}, {4096}, false, false},
      {"mono odd requests", 1, 501, true, {UINT32_MAX}, {3, 17, 1, 250}, false, false},
      {"mono one byte at a time", 1, 120, true, {1}, {5, 8}, false, false},
      {"stereo one byte at a time", 2, 120, true, {1}, {7}, false, false},
      {"mono chunks of 7", 1, 400, false, {7, 3, 29}, {11, 64}, true, true},
      {"stereo chunks of 5", 2, 400, true, {5, 40}, {13, 100}, true, false},
      {"stereo nothing yet between", 2, 333, false, {64}, {50}, false, true},
      {"only the lead-in", 1, 10, true, {UINT32_MAX}, {4}, false, false},
  };
  for (const ImaCase& c : cases) {
    SCOPED_TRACE(c.name);
    const tools::ImaStream s = MakeImaStream(c.channels, c.frames, c.tail);
    Scripted() = test::ScriptedByteSource{};
    // The decoded samples of the writer are the reference, so the result must not depend on how
    // the bytes were cut up or how many frames were asked for.
    Scripted().bytes = s.bytes;
    Scripted().chunks = c.chunks;
    Scripted().end_after_last = c.end_after_last;
    Scripted().not_yet_between = c.not_yet_between;
    const uint32_t voice = Stage(kSoundDecoderImaAdpcm, c.channels, ScriptedSource(c.channels));
    std::vector<int16_t> read;
    const std::vector<int32_t> statuses = ReadAll(voice, c.requests, c.channels, read);
    EXPECT_EQ(statuses.back(), kSoundSourceEndOfData);
    EXPECT_EQ(read, s.decoded);
    EXPECT_EQ(GuestRef<SoundOutNode>(voice).hold_state, kSoundOutEnded);
    EXPECT_EQ(GuestRef<SoundAdpcmVoice>(voice).frames_delivered, s.frames);
    EXPECT_EQ(SoundOutCallTime(voice), kSoundEndMarker);
  }
}

// A memory source answers 4 on the read that reaches its end: a sound ending inside the first
// request still has its header and lead-in taken as such.
TEST_F(SoundDecoderStagesTest, ImaOverAMemorySourceEndingInsideTheFirstRequest) {
  for (const uint32_t channels : {1u, 2u}) {
    const tools::ImaStream s = MakeImaStream(channels, 61, true);
    // The source holds the whole stream and the request of 1000 frames exceeds its length. Header,
    // lead-in, codes and tail thus all pass through a single Read that also returns the end
    // status.
    const uint32_t source = MemorySource(Bytes(s.bytes), uint32_t(s.bytes.size()));
    GuestRef<SoundOutNode>(source).format = SoundOutFormat{kSoundFormatSoundData, 16, channels, 22050};
    const uint32_t voice = Stage(kSoundDecoderImaAdpcm, channels, source);
    std::vector<int16_t> read;
    EXPECT_EQ(Read(voice, 1000, channels, read), kSoundSourceEndOfData);
    EXPECT_EQ(read, s.decoded);
  }
}

TEST_F(SoundDecoderStagesTest, ImaOddMonoRequestHoldsTheExtraSampleForTheNextCall) {
  const tools::ImaStream s = MakeImaStream(1, 200, false);
  Scripted().bytes = s.bytes;
  const uint32_t voice = Stage(kSoundDecoderImaAdpcm, 1, ScriptedSource(1));
  std::vector<int16_t> read;
  uint32_t got = 0;
  EXPECT_EQ(Read(voice, 15, 1, read, &got), 0);  // 10 lead-in, 5 codes: 3 bytes
  EXPECT_EQ(got, 15u);
  EXPECT_EQ(Scripted().asked.back(), 28u + 20 + 3);
  // Three bytes hold six 4-bit codes and only five were wanted. The sixth is decoded anyway and
  // kept. The next request for 4 frames uses it and needs just 3 more codes, or 2 bytes.
  EXPECT_EQ(GuestRef<SoundAdpcmVoice>(voice).pending_valid, 1u);
  EXPECT_EQ(Read(voice, 4, 1, read, &got), 0);
  EXPECT_EQ(Scripted().asked.back(), 2u) << "the held sample first, then 3 codes in 2 bytes";
  EXPECT_EQ(read, std::vector<int16_t>(s.decoded.begin(), s.decoded.begin() + 19));
}

TEST_F(SoundDecoderStagesTest, ImaEndWithAFullRequestDeliversTheHeldSampleAndTheTailNext) {
  // 10 lead-in frames and 11 coded frames (6 bytes, the last half unused), then a tail.
  const tools::ImaStream s = MakeImaStream(1, 21, true);
  Scripted().bytes = s.bytes;
  const uint32_t voice = Stage(kSoundDecoderImaAdpcm, 1, ScriptedSource(1));
  std::vector<int16_t> read;
  uint32_t got = 0;
  // 21 asked: 10 lead-in and 11 codes (odd: 6 bytes, one sample held back), and the source ends.
  EXPECT_EQ(Read(voice, 21, 1, read, &got), 0);
  EXPECT_EQ(got, 21u);
  // The source has ended, but the held sample and the tail are still to come. The voice notes the
  // end, answers 0 and stays in the flowing state, or the caller would stop reading two samples
  // too early.
  EXPECT_EQ(GuestRef<SoundAdpcmVoice>(voice).end_pending, 1u);
  EXPECT_EQ(GuestRef<SoundOutNode>(voice).hold_state, kSoundOutFlowing);
  EXPECT_EQ(Read(voice, 5, 1, read, &got), kSoundSourceEndOfData);
  EXPECT_EQ(got, 2u) << "the held-back code's sample and the tail";
  EXPECT_EQ(read.back(), -4321);
  EXPECT_EQ(read, s.decoded) << "the unused half of the last code byte plays too";
  EXPECT_EQ(GuestRef<SoundOutNode>(voice).hold_state, kSoundOutEnded);
}

TEST_F(SoundDecoderStagesTest, ImaRefusesAWrongKindOrChannelCountAtTheHeader) {
  struct Case {
    const char* name;
    uint8_t kind;
    uint32_t stream_channels;
    uint32_t voice_channels;
  };
  // Kind 5 is the accepted one, so in the second and third cases the refusal can only come from
  // the channel count.
  for (const Case& c : {Case{"kind 4", 4, 1, 1}, Case{"stereo stream, mono voice", 5, 2, 1},
                        Case{"mono stream, stereo voice", 5, 1, 2}}) {
    SCOPED_TRACE(c.name);
    tools::ImaStreamSpec layout;
    layout.channels = c.stream_channels;
    layout.samples = tools::TestSignal(50, c.stream_channels, 1);
    layout.kind = c.kind;
    Scripted() = test::ScriptedByteSource{};
    Scripted().bytes = tools::WriteImaAdpcmStream(layout).bytes;
    const uint32_t voice = Stage(kSoundDecoderImaAdpcm, c.voice_channels, ScriptedSource(c.voice_channels));
    std::vector<int16_t> read;
    EXPECT_EQ(Read(voice, 20, c.voice_channels, read), kSoundOutPullError);
    EXPECT_TRUE(read.empty());
    EXPECT_EQ(GuestRef<SoundOutNode>(voice).hold_state, kSoundOutEnded);
  }
}

TEST_F(SoundDecoderStagesTest, ImaStepIndicesOfTheHeaderAreHeldToTheTable) {
  tools::ImaStreamSpec layout;
  layout.channels = 2;
  layout.samples = tools::TestSignal(80, 2, 9);
  // Both values lie outside the table, whose last index is 88; as signed bytes they are -56 and
  // -128. They must be brought into range before the first step is looked up, and the writer's
  // decoded samples fix which index is expected.
  layout.step_index[0] = 200;
  layout.step_index[1] = 0x80;
  const tools::ImaStream s = tools::WriteImaAdpcmStream(layout);
  Scripted().bytes = s.bytes;
  const uint32_t voice = Stage(kSoundDecoderImaAdpcm, 2, ScriptedSource(2));
  std::vector<int16_t> read;
  EXPECT_EQ(ReadAll(voice, {64}, 2, read).back(), kSoundSourceEndOfData);
  EXPECT_EQ(read, s.decoded);
}

TEST_F(SoundDecoderStagesTest, ImaCodeStepClampsItsIndexAndPredictor) {
  struct Case {
    int16_t predictor;
    int8_t index;
    uint32_t code;
    int16_t sample;
    int8_t next_index;
  };
  // Bit 3 of a code is the sign and the low bits are the size: diff = ((2 * size + 1) * step) >>
  // 3. In the last case code 12 is minus 4 and the step at index 10 is 19, so the diff is 171 >> 3
  // = 21, the sample 10 - 21 = -11 and the index 10 + 2 = 12.
  const Case cases[] = {
      {32767, 88, 7, 32767, 88},     // predictor held at the top, index at 88
      {-32768, 88, 15, -32768, 88},  // and at the bottom
      {0, 0, 0, 0, 0},               // index held at 0: diff (1 x 7) >> 3 = 0
      {0, 0, 3, 6, 0},               // (7 x 7) >> 3 = 6
      {10, 10, 12, 10 - ((9 * 19) >> 3), 12},
  };
  for (const Case& c : cases) {
    SoundImaChannelState state{c.predictor, c.index, 0};
    EXPECT_EQ(SoundImaDecodeCode(state, c.code), c.sample);
    EXPECT_EQ(state.step_index, c.next_index);
  }
}

TEST_F(SoundDecoderStagesTest, ImaPassesOnTheSourcesFailuresAndEnds) {
  // These are answers other than data, the notice and the end. The voice must return each
  // unchanged, produce no frames and count as ended.
  for (const int32_t status : {-1, 1, 2, 3, 7}) {
    Scripted() = test::ScriptedByteSource{};
    Scripted().answer = status;
    const uint32_t voice = Stage(kSoundDecoderImaAdpcm, 1, ScriptedSource(1));
    std::vector<int16_t> read;
    EXPECT_EQ(Read(voice, 8, 1, read), status);
    EXPECT_TRUE(read.empty());
    EXPECT_EQ(GuestRef<SoundOutNode>(voice).hold_state, kSoundOutEnded) << status;
  }
}

TEST_F(SoundDecoderStagesTest, ImaResetExpectsANewHeader) {
  const tools::ImaStream s = MakeImaStream(1, 40, false);
  Scripted().bytes = s.bytes;
  const uint32_t voice = Stage(kSoundDecoderImaAdpcm, 1, ScriptedSource(1));
  std::vector<int16_t> read;
  // Twelve frames go past the 10 lead-in frames, so the counter has run down to 0 before the reset
  // and its value of 10 afterwards is a real change. The reset also drops the input, which must be
  // added again before further reads.
  Read(voice, 12, 1, read);
  SoundOutCallReset(voice);
  const SoundAdpcmVoice& v = GuestRef<SoundAdpcmVoice>(voice);
  EXPECT_EQ(v.header_read, 0u);
  EXPECT_EQ(v.lead_in_left, 10u);
  EXPECT_EQ(v.input, 0u);
  EXPECT_EQ(v.base.node.source_count, 0u);
  EXPECT_NE(v.buffer, 0u) << "the buffer stays";
}

// The fuzz target's seeds, whole and cut short, and writer streams with random bytes changed.
TEST(SoundImaAdpcmSeedsTest, FuzzSeedsAndDamagedStreamsEndCleanly) {
  const size_t seeds = test::ReplaySeedsAndTheirCuts("sound_ima_adpcm_fuzz", 64, 7, [](const uint8_t* data, size_t size) {
    EXPECT_EQ(test::SoundImaAdpcmInputRun(data, size), "") << size << " bytes";
  });
  // The minimum keeps the test from passing when no seed files are found.
  EXPECT_GE(seeds, 8u);
  uint32_t random = 177;
  for (int round = 0; round < 200; ++round) {
    // The first byte of an input comes before the stream itself and varies with the round. The
    // damage below starts at index 1, so it changes only bytes of the stream.
    std::vector<uint8_t> input(1, uint8_t(round));
    const tools::ImaStream s = MakeImaStream(1 + (round & 1), 40 + uint32_t(round), round % 3 == 0, uint32_t(round));
    input.insert(input.end(), s.bytes.begin(), s.bytes.end());
    for (int c = 0; c < 3; ++c) {
      // The generator starts from a constant and wraps in 32 bits, so each run flips the same bits
      // and a failing round can be repeated.
      random = random * 1664525u + 1013904223u;
      input[1 + (random >> 8) % (input.size() - 1)] ^= uint8_t(1u << ((random >> 4) & 7));
    }
    ASSERT_EQ(test::SoundImaAdpcmInputRun(input.data(), input.size()), "") << "round " << round;
  }
}

// --- the console buffer source ---

TEST_F(SoundDecoderStagesTest, BufferSourceHandsTheLibrarysBufferToTheChain) {
  const uint32_t source = Block(sizeof(SoundBufferSource));
  SoundBufferSourceCtor(source);
  std::vector<int16_t> read;
  GuestRef<SoundOutPullRequest>(work_ + 16) = SoundOutPullRequest{256, out_};
  // The marker shows that a pull without a buffer returns an error and doesn't write the frame
  // count.
  GuestRef<be<uint32_t>>(work_ + 24) = 77;
  EXPECT_EQ(SoundOutCallPull(source, work_ + 16, work_ + 24, 0), kSoundOutPullError);
  EXPECT_EQ(GuestRef<be<uint32_t>>(work_ + 24), 77u) << "untouched before any buffer";
  for (const uint8_t channels : {1, 2, 6}) {
    const uint32_t info = Block(sizeof(SoundConsoleBufferInfo));
    GuestRef<SoundConsoleBufferInfo>(info) = SoundConsoleBufferInfo{0, channels, 0, 48000, 0x40001000};
    EXPECT_EQ(SoundBufferSourceSetBuffer(source, info), 0u);
    EXPECT_EQ(GuestRef<SoundOutNode>(source).format.code, kSoundFormatConsoleFloat) << "any channel count";
    EXPECT_EQ(GuestRef<SoundOutNode>(source).format.bits, channels);
    EXPECT_EQ(SoundOutCallPull(source, work_ + 16, work_ + 24, 0), kSoundOutPullData);
    // The source copies nothing. It replaces the request's destination with the address of the
    // library's buffer, so the caller has to read from there and not from out_.
    EXPECT_EQ(GuestRef<SoundOutPullRequest>(work_ + 16).destination, 0x40001000u);
    EXPECT_EQ(GuestRef<be<uint32_t>>(work_ + 24), 256u);
  }
  EXPECT_EQ(SoundOutCallAddSource(source, ScriptedSource(1)), -1);
  const uint32_t pcm = Format(2);
  GuestRef<SoundOutFormat>(pcm).code = kSoundOutFormatPcm16;
  EXPECT_EQ(SoundOutCallSetFormat(source, pcm), 0u);
  // The object was built in memory from Block, so the flag is 0: the destructor runs and TearDown
  // frees the storage.
  SoundOutCallDelete(source, 0);
}

}  // namespace
}  // namespace tarn::sound
