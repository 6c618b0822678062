// The block-ADPCM decoders and stream stage: the per-sample decoders' adaptation and bounds, code
// unpacking and block layout, and the stage over tool-written streams through its class-table
// slots, from memory and scripted sources in every chunking: status sequences, refused headers,
// four and six channels, snapshots, seeks and the end.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_files.h"
#include "game/sound/api_a/sound_stream.h"
#include "game/sound/manager/sound_stream_limits.h"
#include "game/sound/sound_async_file.h"
#include "game/sound/manager/sound_voice_services.h"
#include "game/sound/output/sound_output_device.h"
#include "game/sound/sound_engine_globals.h"
#include "game/sound/voices/sound_block_adpcm.h"
#include "game/sound/voices/sound_block_adpcm_decoders.h"
#include "game/sound/voices/sound_codec_stage.h"
#include "game/sound/voices/sound_data_source.h"
#include "game/sound/voices/sound_stage_factory.h"
#include "tests/game/guest_kernel_fixture.h"
#include "tests/game/sound/fuzz/sound_block_adpcm_input.h"
#include "tests/game/sound/fuzz/sound_scripted_source.h"
#include "tests/support/fuzz_seeds.h"
#include "tests/support/game_folder.h"
#include "tools/sound_streams/sound_stream_writer.h"

namespace tarn::sound {
namespace {

using core::GuestRef;
using test::Scripted;

// Every field is zero except the scale, 5. The tests' own decoding and the streams that Spec
// builds both start here; Expected matches the stage only while the two agree.
SoundAdpcmChannelState ResetState() {
  SoundAdpcmChannelState s;
  std::memset(&s, 0, sizeof(s));
  s.scale = 5;
  return s;
}

// The writer keeps a channel state as raw bytes. This copies b.size() bytes and Decoder copies
// sizeof(s) bytes the other way, so the two sizes must be equal; in a stream and in the stage's
// state array one state takes 52 bytes.
tools::BlockAdpcmState Bytes(const SoundAdpcmChannelState& s) {
  tools::BlockAdpcmState b;
  std::memcpy(b.data(), &s, b.size());
  return b;
}

// The writer's decoder: the stage's own, by mode.
std::function<void(uint32_t, tools::BlockAdpcmState&)> Decoder(uint32_t mode) {
  // The lambda copies the state out of the bytes, advances it by one code and copies it back. The
  // sample is dropped, as only the state matters here. Mode is captured by value because the
  // function outlives this call. Mode 1 takes decoder A and any other value, so 2 and 3 alike,
  // takes B.
  return [mode](uint32_t code, tools::BlockAdpcmState& bytes) {
    SoundAdpcmChannelState s;
    std::memcpy(&s, bytes.data(), sizeof(s));
    if (mode == 1) {
      SoundAdpcmDecoderA(code, s);
    } else {
      SoundAdpcmDecoderB(code, s);
    }
    std::memcpy(bytes.data(), &s, sizeof(s));
  };
}

// The code counts cover all channels together: 64 codes per block are 64 mono frames but 32 stereo
// ones. The last block takes final_codes in place of codes_per_block, and 0 there gives an empty
// block. Interval is the number of blocks that share one snapshot.
struct StreamShape {
  uint32_t channels;
  uint32_t mode;
  uint32_t mid_side;
  uint32_t bits;
  uint32_t codes_per_block;
  uint32_t interval;
  uint32_t blocks;
  uint32_t final_codes;
  const char* name;
};

// The seed is taken by value and drives a plain generator, so the same shape and seed give the
// same stream on each run and a failure can be repeated.
tools::BlockAdpcmStreamSpec Spec(const StreamShape& shape, uint32_t seed) {
  tools::BlockAdpcmStreamSpec layout;
  layout.channels = shape.channels;
  layout.mode = shape.mode;
  layout.mid_side = shape.mid_side;
  layout.bits_per_code = shape.bits;
  layout.codes_per_block = shape.codes_per_block;
  layout.snapshot_interval = shape.interval;
  layout.decode = Decoder(shape.mode);
  layout.initial = Bytes(ResetState());
  for (uint32_t b = 0; b < shape.blocks; ++b) {
    std::vector<uint32_t> codes(b + 1 == shape.blocks ? shape.final_codes : shape.codes_per_block);
    for (uint32_t& c : codes) {
      seed = seed * 1664525u + 1013904223u;
      // Codes near the centre mostly, so that the signal wanders rather than saturates.
      const uint32_t centre = shape.mode == 1 ? kSoundAdpcmCentreA : kSoundAdpcmCentreB;
      const uint32_t max = (1u << shape.bits) - 1;
      const int32_t spread = int32_t((seed >> 20) % 7) - 3;
      // The centre is first cut to the largest code, then moved by -3 to 3 and clamped again. With
      // decoder B's centre of 31 and 6 bits the codes run from 28 to 34; with few bits the clamp
      // at both ends keeps a code from spilling into its neighbour's bits.
      c = uint32_t(std::clamp<int32_t>(int32_t(std::min(centre, max)) + spread, 0, int32_t(max)));
    }
    layout.blocks.push_back(codes);
  }
  return layout;
}

// Every frame the stage delivers when it plays the stream through from its start, each block's
// codes decoded from the states carried over from the block before (the writer's initial states
// being the reset ones), laid out as a block is.
std::vector<int16_t> Expected(const tools::BlockAdpcmStreamSpec& layout, const tools::BlockAdpcmStream& stream) {
  std::vector<int16_t> out;
  // Two states are enough, since only mono and stereo are decoded here; other channel counts give
  // silence. The states are never reset between blocks, so a code lost in one block would shift
  // all samples after it.
  SoundAdpcmChannelState st[2] = {ResetState(), ResetState()};
  auto decode = [&](uint32_t code, uint32_t c) {
    return layout.mode == 1 ? SoundAdpcmDecoderA(code, st[c]) : SoundAdpcmDecoderB(code, st[c]);
  };
  for (const std::vector<uint32_t>& codes : stream.codes) {
    const size_t c = codes.size();
    const size_t frames = c / layout.channels;
    if (layout.channels == 1) {
      std::vector<int16_t> block;
      size_t i = 0;
      for (; i + 1 < c; i += 2) {
        // x has to be decoded before y because both advance the same state. Only the order of
        // writing is swapped: codes 1, 2, 3, 4 come out as samples 2, 1, 4, 3.
        const int32_t x = decode(codes[i], 0);
        const int32_t y = decode(codes[i + 1], 0);
        block.push_back(int16_t(y));
        block.push_back(int16_t(x));
      }
      if (i < c) {
        const int16_t z = int16_t(decode(codes[i], 0));
        // A last code without a partner still fills two words: the sign of z, as 0 or -1, and then
        // z itself.
        block.push_back(z < 0 ? -1 : 0);
        block.push_back(z);
      }
      // The block is cut to its frame count. With 33 codes the loop and the odd step give 32 + 2 =
      // 34 words, of which 33 are kept, so the last frame is the sign word and z is not delivered.
      // An even count is kept whole.
      out.insert(out.end(), block.begin(), block.begin() + long(frames));
    } else if (layout.channels == 2) {
      for (size_t j = 0; j < c / 2; ++j) {
        const int32_t a = decode(codes[2 * j], 0);
        const int32_t b = decode(codes[2 * j + 1], 1);
        // The second channel comes first in each frame. With a = 100 and b = 40, mid-side gives 60
        // then 140, and plain stereo gives 40 then 100. Sums are narrowed by the cast and not
        // clamped.
        out.push_back(int16_t(layout.mid_side == 1 ? a - b : b));
        out.push_back(int16_t(layout.mid_side == 1 ? a + b : a));
      }
    } else {
      out.insert(out.end(), frames * layout.channels, 0);
    }
  }
  return out;
}

// Frame indices at which a block starts.
std::vector<size_t> BlockStarts(const tools::BlockAdpcmStream& stream, uint32_t channels) {
  std::vector<size_t> starts;
  size_t f = 0;
  for (const auto& codes : stream.codes) {
    starts.push_back(f);
    f += codes.size() / channels;
  }
  return starts;
}

// got equals want from frame `from` of want, except the first frame of every block, which a
// snapshot's saved values may overwrite.
void ExpectSameFrames(const std::vector<int16_t>& got, const std::vector<int16_t>& want, size_t from,
                      const std::vector<size_t>& starts, uint32_t channels) {
  // The sizes must agree exactly, so a missing or surplus frame at the end fails before any sample
  // is compared. ASSERT in a helper leaves only the helper; the calling test goes on.
  ASSERT_EQ(got.size() + from * channels, want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    // i counts samples and from counts frames. With from = 100 in stereo, i = 5 is channel 1 of
    // frame 102 and is compared with want[205].
    const size_t frame = from + i / channels;
    if (std::find(starts.begin(), starts.end(), frame) != starts.end()) continue;
    ASSERT_EQ(got[i], want[from * channels + i]) << "frame " << frame << " channel " << i % channels;
  }
}

// Writes a big-endian word, with offset counted from byte 8 of the stream. Offset 44, the channel
// count, lands in bytes 52 to 55, right before the first snapshot at byte 56. The vector must
// already hold the header.
void SetHeaderWord(std::vector<uint8_t>& bytes, uint32_t offset, uint32_t value) {
  for (int k = 0; k < 4; ++k) bytes[8 + offset + k] = uint8_t(value >> (24 - 8 * k));
}

class SoundBlockAdpcmTest : public tarn::test::GuestKernelTest {
 protected:
  // The base fixture comes first, as the rest works in guest memory. The heap counter is zeroed
  // before the first Block call so that TearDown can compare it with 0, and the class tables are
  // filled before any test creates a stage or source that is called through them.
  void SetUp() override {
    GuestKernelTest::SetUp();
    *g_sound_heap_bytes = 0;
    SoundOutNodeTablesStaticInit();
    SoundCodecStageTableStaticInit();
    SoundAdpcmStageTableStaticInit();
    SoundDataSourceTablesStaticInit();
    Scripted() = test::ScriptedByteSource{};
    work_ = Block(256);
    out_ = Block(0x10000);
  }
  // The order matters. Slots are words inside blocks_, and the objects they hold still point at
  // request and data blocks, so the blocks go last. Scripted sources have no slot and are
  // destroyed after the stages that use them. A slot that a test has released itself is still
  // listed and passes through here again.
  void TearDown() override {
    for (const uint32_t s : slots_) SoundReleaseObjectRef(s);
    for (const uint32_t s : scripted_) test::ScriptedSourceDestroy(s);
    for (const uint32_t b : blocks_) SoundHeapFree(b);
    EXPECT_EQ(*g_sound_heap_bytes, 0u) << "the engine heap is not back at its start";
    GuestKernelTest::TearDown();
  }
  // Memory from the engine heap, cleared and owned by the fixture until TearDown. Tests rely on
  // the zeros: a new slot holds no object, and a node built by hand has only the fields the test
  // sets.
  uint32_t Block(uint32_t bytes) {
    const uint32_t b = SoundHeapAlloc(bytes);
    for (uint32_t i = 0; i < bytes; ++i) GuestRef<uint8_t>(b + i) = 0;
    blocks_.push_back(b);
    return b;
  }
  // The word is recorded twice: blocks_ frees its memory and slots_ releases the object in it. The
  // newest slot is at the back, and since a source passed as an argument is made before the stage,
  // slots_.back() is the stage's slot right after Stage returns.
  uint32_t Slot() {
    const uint32_t s = Block(4);
    slots_.push_back(s);
    return s;
  }
  uint32_t Data(const std::vector<uint8_t>& bytes) {
    // One byte more than the data, so that an empty vector still asks the heap for a block of
    // non-zero size.
    const uint32_t b = Block(uint32_t(bytes.size()) + 1);
    for (size_t i = 0; i < bytes.size(); ++i) GuestRef<uint8_t>(b + uint32_t(i)) = bytes[i];
    return b;
  }
  uint32_t Format(uint32_t channels, uint32_t rate = 22050) {
    const uint32_t f = Block(sizeof(SoundOutFormat));
    GuestRef<SoundOutFormat>(f) = SoundOutFormat{kSoundFormatSoundData, 16, channels, rate};
    return f;
  }
  // block_size 0: no notification point.
  // The source's format is the stream's, as the chain that makes it sets it.
  uint32_t MemorySource(const std::vector<uint8_t>& bytes, uint32_t channels, uint32_t block_size = 0) {
    const uint32_t request = Block(sizeof(SoundSourceRequest));
    // The first word is 0 for data in memory, where StreamSource passes 1 and a file name. The
    // data address comes next, then the offset, the block size and the length in bytes.
    GuestRef<SoundSourceRequest>(request) = SoundSourceRequest{0, Data(bytes), 0, block_size, uint32_t(bytes.size()), 0};
    const uint32_t slot = Slot();
    EXPECT_EQ(SoundMemorySourceCreate(slot, request, Block(4)), 0);
    const uint32_t source = GuestRef<be<uint32_t>>(slot);
    GuestRef<SoundOutNode>(source).format = SoundOutFormat{kSoundFormatSoundData, 16, channels, 22050};
    return source;
  }
  // Scripted() is one object shared by all scripted sources, so a second source replaces the bytes
  // and chunks of the first. Only those two fields are set here; an answer or flag that a test set
  // beforehand stays. The default chunk of UINT32_MAX puts no limit on a read.
  uint32_t ScriptedSource(const std::vector<uint8_t>& bytes, uint32_t channels, std::vector<uint32_t> chunks = {UINT32_MAX}) {
    Scripted().bytes = bytes;
    Scripted().chunks = std::move(chunks);
    const uint32_t s = test::ScriptedSourceCreate(channels, 22050);
    scripted_.push_back(s);
    return s;
  }
  // Goes through the same factory as the other decoder stages and checks that the description word
  // arrives in word_a. An input of 0 leaves the stage unconnected, for tests that call its inner
  // steps directly.
  uint32_t Stage(uint32_t channels, uint32_t input) {
    const uint32_t slot = Slot();
    const uint32_t description = Block(4);
    GuestRef<be<uint32_t>>(description) = 0x1234;
    EXPECT_EQ(SoundDecoderStageCreate(slot, Format(channels), kSoundDecoderBlockAdpcm, description), 0);
    const uint32_t stage = GuestRef<be<uint32_t>>(slot);
    EXPECT_EQ(GuestRef<SoundOutNode>(stage).word_a, 0x1234u);
    if (input != 0) {
      EXPECT_EQ(SoundOutCallAddSource(stage, input), 0);
    }
    return stage;
  }
  // The request sits at work_ + 16 and the frame count comes back at work_ + 24. Samples are
  // appended, so repeated reads into one vector build up the whole stream. frames times channels
  // must stay within the 32768 samples that out_ holds.
  int32_t Read(uint32_t stage, uint32_t frames, uint32_t channels, std::vector<int16_t>& samples, uint32_t* got = nullptr) {
    GuestRef<SoundOutPullRequest>(work_ + 16) = SoundOutPullRequest{frames, out_};
    const int32_t status = SoundOutCallPull(stage, work_ + 16, work_ + 24, 0);
    const uint32_t n = GuestRef<be<uint32_t>>(work_ + 24);
    EXPECT_LE(n, frames);
    if (got) *got = n;
    for (uint32_t i = 0; i < n * channels; ++i) samples.push_back(GuestRef<be<int16_t>>(out_ + 2 * i));
    return status;
  }
  std::vector<int32_t> ReadAll(uint32_t stage, const std::vector<uint32_t>& sizes, uint32_t channels,
                               std::vector<int16_t>& samples) {
    std::vector<int32_t> statuses;
    // The sizes are used in turn and start over, so {1, 500} asks for 1, 500, 1, 500 and so on;
    // the list must not be empty. The count stops a stage that never ends: the last status is then
    // not an end, and the callers' checks fail.
    for (size_t i = 0; i < 100000; ++i) {
      const int32_t s = Read(stage, sizes[i % sizes.size()], channels, samples);
      statuses.push_back(s);
      if (s == kSoundSourceEndOfData || s == kSoundOutPullError || s == kSoundOutPullEnded) break;
    }
    return statuses;
  }
  static uint32_t StateOf(uint32_t stage) { return GuestRef<SoundOutNode>(stage).hold_state; }

  uint32_t work_ = 0;
  uint32_t out_ = 0;
  std::vector<uint32_t> blocks_;
  std::vector<uint32_t> slots_;
  std::vector<uint32_t> scripted_;
};

// --- the per-sample decoders ---

TEST(SoundAdpcmDecodersTest, CentreCodeGivesNoDifferenceAndTheScaleStillAdapts) {
  SoundAdpcmChannelState s = ResetState();
  s.scale = 1000;
  s.sample1 = 300;
  EXPECT_EQ(SoundAdpcmDecoderB(kSoundAdpcmCentreB, s), 300);
  // The scale keeps 246/256 of itself and gains the table's step over 256. Distance 0 uses entry
  // 0, so even a code with no difference changes it.
  EXPECT_EQ(s.scale, (246 * 1000 + kSoundAdpcmScaleStepB[0]) / 256);
  EXPECT_EQ(s.diff[0], 0);

  SoundAdpcmChannelState a = ResetState();
  a.scale = kSoundAdpcmScaleMin;
  // The outputs start at values that the first call must replace, so an output left unwritten
  // fails the checks below.
  int32_t d = -1;
  uint32_t m = 99;
  SoundAdpcmDequantize(0, kSoundAdpcmQuantA, kSoundAdpcmQuantEntriesA, a, d, m);
  EXPECT_EQ(d, 0);
  EXPECT_EQ(m, 0u);
  // A distance past the table (an 8-bit code) takes its last entry, not a word beyond it.
  SoundAdpcmDequantize(248, kSoundAdpcmQuantA, kSoundAdpcmQuantEntriesA, a, d, m);
  EXPECT_EQ(m, kSoundAdpcmQuantEntriesA - 1);
  int32_t negative = 0;
  SoundAdpcmDequantize(-248, kSoundAdpcmQuantA, kSoundAdpcmQuantEntriesA, a, negative, m);
  // The arithmetic shift rounds a negative difference down.
  EXPECT_TRUE(negative == -d || negative == -d - 1) << negative << " " << d;
}

TEST(SoundAdpcmDecodersTest, DecoderAWithoutPredictionOnlyDecaysThePolesAndZeroCoefficientsStillAdapt) {
  SoundAdpcmChannelState s = ResetState();
  s.scale = kSoundAdpcmScaleMin;
  s.a1 = 512;
  s.a2 = 256;
  // The state has no past samples or differences, so the poles have nothing to multiply and the
  // output is 0 although a1 and a2 are set.
  EXPECT_EQ(SoundAdpcmDecoderA(kSoundAdpcmCentreA, s), 0);
  // One sample takes 1/256 off a1 and 2/256 off a2: 512 becomes 130560 >> 8 = 510, and 256 becomes
  // 65024 >> 8 = 254.
  EXPECT_EQ(s.a1, (255 * 512) >> 8);
  EXPECT_EQ(s.a2, (254 * 256) >> 8);
  // Zero differences count as positive: every zero coefficient moves up by 2048 / 256.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(s.b[i], 8) << i;
  EXPECT_EQ(s.scale, kSoundAdpcmScaleMin);
}

TEST(SoundAdpcmDecodersTest, DecoderBWithEqualDifferencesGrowsByTwiceTheDifference) {
  // Scale 280 with distance 1 is a fixed point of the scale's update (step 2800 = 10 × 280).
  SoundAdpcmChannelState s = ResetState();
  // Traced through the update: (246 × 280 + 2800) / 256 = 71680 / 256 = 280. With the scale at
  // rest, each code gives the same difference d, which makes the growth exact.
  s.scale = 280;
  int32_t d = 0;
  uint32_t m = 0;
  SoundAdpcmDequantize(1, kSoundAdpcmQuantB, kSoundAdpcmQuantEntriesB, s, d, m);
  // With d at 0 the growth checks below would hold for a decoder that does nothing.
  ASSERT_GT(d, 0);
  // Setting the previous difference to d makes the first sample look like a later one, so the step
  // is 2d from the first pass on.
  s.diff[0] = int16_t(d);
  int32_t previous = 0;
  for (int i = 0; i < 6; ++i) {
    const int32_t sample = SoundAdpcmDecoderB(kSoundAdpcmCentreB + 1, s);
    EXPECT_EQ(sample - previous, 2 * d) << i;
    EXPECT_EQ(s.scale, 280);
    previous = sample;
  }
}

// The state is carried through all 20000 codes, so the coefficients have time to drift to their
// limits. The code source changes every 64 samples: random codes, then the highest code, then code
// 0. The masks turn 255 into 15 for decoder A and 63 for B.
TEST(SoundAdpcmDecodersTest, CoefficientsAndScaleStayInTheirBoundsWhateverTheCodes) {
  uint32_t seed = 37;
  for (const uint32_t mode : {1u, 2u}) {
    SoundAdpcmChannelState s = ResetState();
    for (int i = 0; i < 20000; ++i) {
      seed = seed * 1664525u + 1013904223u;
      // Long runs of extreme codes push the predictor hardest.
      const uint32_t code = (i / 64) % 3 == 0 ? (seed >> 24) : ((i / 64) % 3 == 1 ? 255u : 0u);
      if (mode == 1) {
        SoundAdpcmDecoderA(code & 15, s);
        ASSERT_LE(std::abs(int32_t(s.a2)), 768) << i;
        // The room for a1 depends on a2: at a2 = 768 it may reach 192 either way, and at a2 = -768
        // it may reach 1728. Both must be checked after the same code, as a change to a2 moves the
        // limit of a1.
        ASSERT_LE(std::abs(int32_t(s.a1)), 960 - int32_t(s.a2)) << i;
        for (int k = 0; k < 4; ++k) ASSERT_TRUE(s.b[k] >= -128 && s.b[k] <= 127) << i;
      } else {
        SoundAdpcmDecoderB(code & 63, s);
      }
      ASSERT_GE(int32_t(s.scale), kSoundAdpcmScaleMin) << i;
      ASSERT_LE(int32_t(s.scale), kSoundAdpcmScaleMax) << i;
    }
  }
}

TEST(SoundAdpcmDecodersTest, ADamagedSnapshotScaleOnlyClamps) {
  // A snapshot is read from the stream, so its scale can be any 32-bit word, negative ones
  // included. One decoded code, here the highest of 4 and of 6 bits, must already bring it back
  // into range.
  for (const int32_t scale : {INT32_MAX, INT32_MIN, -5, 100000}) {
    SoundAdpcmChannelState a = ResetState();
    a.scale = scale;
    SoundAdpcmDecoderA(15, a);
    EXPECT_TRUE(a.scale >= kSoundAdpcmScaleMin && a.scale <= kSoundAdpcmScaleMax) << scale;
    SoundAdpcmChannelState b = ResetState();
    b.scale = scale;
    SoundAdpcmDecoderB(63, b);
    EXPECT_TRUE(b.scale >= kSoundAdpcmScaleMin && b.scale <= kSoundAdpcmScaleMax) << scale;
  }
}

// --- unpacking and block layout ---

TEST_F(SoundBlockAdpcmTest, CodesUnpackMostSignificantBitFirst) {
  struct Case {
    std::vector<uint8_t> bytes;
    uint32_t bits;
    std::vector<uint32_t> codes;
  };
  // The 6-bit case crosses byte borders: FC 0F C0 is 111111 000000 111111 000000. In the 1-bit
  // case only the upper four bits of B0, 1011, are read, so the count and not the byte length
  // decides where unpacking stops.
  const Case cases[] = {
      {{0x12}, 4, {1, 2}},
      {{0xFC, 0x0F, 0xC0}, 6, {63, 0, 63, 0}},
      {{0xA5, 0x01}, 8, {0xA5, 0x01}},
      {{0xB0}, 1, {1, 0, 1, 1}},
  };
  for (const Case& c : cases) {
    const uint32_t src = Data(c.bytes);
    const uint32_t dst = Block(4 * uint32_t(c.codes.size()));
    EXPECT_EQ(SoundUnpackCodes(src, dst, c.bits, uint32_t(c.codes.size())), 0u);
    for (size_t i = 0; i < c.codes.size(); ++i) EXPECT_EQ(GuestRef<be<uint32_t>>(dst + 4 * uint32_t(i)), c.codes[i]) << c.bits << " " << i;
  }
}

TEST_F(SoundBlockAdpcmTest, DecodeBlockLaysOutMonoPairsSwappedAndStereoMidSide) {
  // Mono, three codes: y, x, then the sign extension of z.
  {
    const uint32_t stage = Stage(1, 0);
    SoundAdpcmParams& p = GuestRef<SoundAdpcmParams>(GuestRef<SoundAdpcmStage>(stage).params);
    // The block size is set before the setup call, and the other fields only after it. The raw
    // buffer, the decoded buffer and the channel states are used from here on only once setup has
    // answered 1.
    p.codesPerBlock = 64;
    ASSERT_EQ(SoundAdpcmStageSetupDecoder(stage), 1u);
    p.channels = 1;
    p.bitsPerCode = 6;
    p.mode = 2;
    p.codesInBlock = 3;
    tools::BlockAdpcmStreamSpec layout;
    layout.blocks = {{40, 20, 10}};
    const auto stream = tools::WriteBlockAdpcmStream(layout);
    const uint32_t raw = GuestRef<SoundAdpcmStage>(stage).blockRequest.data;
    // The stage gets only the packed codes. In a mono stream they start after the 56-byte header
    // and one 52-byte state, so stream byte 108 goes to buffer byte 0.
    for (size_t i = 56 + 52; i < stream.bytes.size(); ++i) GuestRef<uint8_t>(raw + uint32_t(i - 108)) = stream.bytes[i];
    ASSERT_EQ(SoundAdpcmStageDecodeBlock(stage), 1u);
    SoundAdpcmChannelState st = ResetState();
    // The three calls share st and must run in stream order. Initializers in one declaration are
    // evaluated from left to right, so x, y and z see the states that the stage saw.
    const int32_t x = SoundAdpcmDecoderB(40, st), y = SoundAdpcmDecoderB(20, st), z = SoundAdpcmDecoderB(10, st);
    const uint32_t decoded = GuestRef<SoundAdpcmStage>(stage).decoded;
    EXPECT_EQ(GuestRef<be<int16_t>>(decoded), int16_t(y));
    EXPECT_EQ(GuestRef<be<int16_t>>(decoded + 2), int16_t(x));
    EXPECT_EQ(GuestRef<be<int16_t>>(decoded + 4), int16_t(z) < 0 ? -1 : 0);
    EXPECT_EQ(GuestRef<be<int16_t>>(decoded + 6), int16_t(z));
    // The state kept for the next block holds z, the last sample decoded, whatever the order of
    // the words in the buffer.
    EXPECT_EQ(GuestRef<SoundAdpcmChannelState>(GuestRef<SoundAdpcmStage>(stage).channelStates).sample1, int16_t(z));
  }
  // Stereo: centre codes repeat each channel's previous sample, so a = 100 and b = 40 (or -100).
  struct Case {
    int16_t a;
    uint32_t mid_side;
    int16_t first, second;
  };
  // Mid-side gives 100 - 40 = 60 and then 100 + 40 = 140. Plain stereo writes the second channel
  // first, so 40 and then a. The negative case shows that the sign survives in the 16-bit output
  // and in the 32-bit values.
  for (const Case c : {Case{100, 1, 60, 140}, Case{-100, 0, 40, -100}, Case{100, 0, 40, 100}}) {
    const uint32_t stage = Stage(2, 0);
    // A reference and not a copy: the buffer addresses read through s further down have to be the
    // ones present after the setup call.
    const SoundAdpcmStage& s = GuestRef<SoundAdpcmStage>(stage);
    SoundAdpcmParams& p = GuestRef<SoundAdpcmParams>(s.params);
    p.codesPerBlock = 64;
    ASSERT_EQ(SoundAdpcmStageSetupDecoder(stage), 1u);
    p.channels = 2;
    p.bitsPerCode = 6;
    p.mode = 2;
    p.midSide = c.mid_side;
    p.codesInBlock = 2;
    GuestRef<SoundAdpcmChannelState>(s.channelStates).sample1 = c.a;
    GuestRef<SoundAdpcmChannelState>(s.channelStates + 52).sample1 = 40;
    tools::BlockAdpcmStreamSpec layout;
    layout.channels = 2;
    layout.blocks = {{31, 31}};
    const auto stream = tools::WriteBlockAdpcmStream(layout);
    // Two channel states precede the codes in stereo, so the codes start at byte 56 + 104 = 160.
    for (size_t i = 56 + 104; i < stream.bytes.size(); ++i) GuestRef<uint8_t>(s.blockRequest.data + uint32_t(i - 160)) = stream.bytes[i];
    ASSERT_EQ(SoundAdpcmStageDecodeBlock(stage), 1u);
    EXPECT_EQ(GuestRef<be<int16_t>>(s.decoded), c.first) << c.a << " " << c.mid_side;
    EXPECT_EQ(GuestRef<be<int16_t>>(s.decoded + 2), c.second) << c.a << " " << c.mid_side;
    // The values hold a and b as decoded, before mid-side combines them, so they stay 100 and 40
    // where the output is 60 and 140.
    EXPECT_EQ(GuestRef<be<int32_t>>(s.values), c.a);
    EXPECT_EQ(GuestRef<be<int32_t>>(s.values + 4), 40);
  }
}

// --- the stage over streams ---

constexpr StreamShape kShapes[] = {
    {1, 2, 0, 6, 64, 4, 9, 33, "mono B, odd final block"},
    {1, 1, 0, 4, 40, 3, 7, 40, "mono A, 4-bit codes"},
    {2, 1, 0, 6, 64, 2, 6, 30, "stereo A"},
    {2, 3, 1, 6, 128, 4, 5, 66, "stereo B mid-side"},
    {2, 2, 0, 8, 104, 5, 4, 52, "stereo B, 8-bit codes"},
    {1, 2, 0, 6, 64, 4, 3, 0, "mono, an empty final block"},
};

TEST_F(SoundBlockAdpcmTest, PlaysTheWholeStreamInAnyChunkingAndRequestSize) {
  const std::vector<std::vector<uint32_t>> chunkings = {{UINT32_MAX}, {1}, {3, 7}, {13, 1, 50}};
  // Each list needs at least two entries, as the trace names the second. The leading 1 makes the
  // first call deliver a single frame, which leaves the rest of the block waiting for the next
  // one.
  const std::vector<std::vector<uint32_t>> requests = {{1, 500}, {1, 7, 64, 3}, {1, 33}};
  for (const StreamShape& shape : kShapes) {
    const auto layout = Spec(shape, shape.blocks);
    const auto stream = tools::WriteBlockAdpcmStream(layout);
    const auto want = Expected(layout, stream);
    const auto starts = BlockStarts(stream, shape.channels);
    for (size_t k = 0; k < chunkings.size(); ++k) {
      for (const auto& sizes : requests) {
        SCOPED_TRACE(std::string(shape.name) + ", chunking " + std::to_string(k) + ", first request " + std::to_string(sizes[1]));
        // Clears the script of the run before. This has to come before ScriptedSource, which fills
        // in the bytes and chunks, and before the flag below.
        Scripted() = test::ScriptedByteSource{};
        Scripted().not_yet_between = k == 2;
        const uint32_t stage = Stage(shape.channels, ScriptedSource(stream.bytes, shape.channels, chunkings[k]));
        std::vector<int16_t> got;
        const auto statuses = ReadAll(stage, sizes, shape.channels, got);
        EXPECT_EQ(statuses.back(), kSoundSourceEndOfData) << ::testing::PrintToString(statuses);
        EXPECT_EQ(StateOf(stage), kSoundOutEnded);
        ExpectSameFrames(got, want, 0, starts, shape.channels);
        // The first block came in the call that loaded the first snapshot: its first frame holds
        // the saved words (0 in the reset state). With "nothing yet" between reads, the snapshot
        // and the block come in different calls and the block is left as decoded.
        for (uint32_t c = 0; c < shape.channels && !got.empty(); ++c) EXPECT_EQ(got[c], k == 2 ? want[c] : 0);
        EXPECT_EQ(SoundOutCallTime(stage), kSoundEndMarker);
        // Releases this run's stage at once, so the many combinations do not pile up on the engine
        // heap. The scripted sources stay until TearDown.
        SoundReleaseObjectRef(slots_.back());
      }
    }
  }
}

TEST_F(SoundBlockAdpcmTest, FromMemoryTheStatusesAreNotifyDataThenEnd) {
  const StreamShape shape = kShapes[0];
  const auto layout = Spec(shape, 5);
  const auto stream = tools::WriteBlockAdpcmStream(layout);
  // The notification point at half the data.
  const uint32_t stage = Stage(1, MemorySource(stream.bytes, 1, uint32_t(stream.bytes.size())));
  std::vector<int16_t> got;
  const auto statuses = ReadAll(stage, {40}, 1, got);
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), kSoundSourceNotified), 1);
  EXPECT_EQ(statuses.back(), kSoundSourceEndOfData);
  ExpectSameFrames(got, Expected(layout, stream), 0, BlockStarts(stream, 1), 1);
}

// Follows one stage through its answers in order: nothing yet, data, data from frames already
// decoded, an early end and, after that, the ended answer. Each step relies on the state that the
// one before left.
TEST_F(SoundBlockAdpcmTest, ASourceWithNothingYetAnswersSixAndAZeroFrameRequestEnds) {
  const auto layout = Spec(kShapes[2], 9);
  const auto stream = tools::WriteBlockAdpcmStream(layout);
  Scripted().answer = kSoundSourceNotYet;
  const uint32_t stage = Stage(2, ScriptedSource(stream.bytes, 2));
  std::vector<int16_t> got;
  EXPECT_EQ(Read(stage, 10, 2, got), kSoundSourceNotYet);
  // Answering 0 with no bytes does not spin: the call ends as "nothing yet".
  Scripted().answer = 0;
  Scripted().chunks = {0};
  EXPECT_EQ(Read(stage, 10, 2, got), kSoundSourceNotYet);
  EXPECT_EQ(StateOf(stage), kSoundOutFlowing);
  Scripted().chunks = {UINT32_MAX};
  uint32_t n = 0;
  EXPECT_EQ(Read(stage, 10, 2, got, &n), kSoundOutPullData);
  EXPECT_EQ(n, 10u);
  // Waiting frames serve a small request without asking the input.
  const size_t asked = Scripted().asked.size();
  // A block of this shape is 64 codes, so 32 frames. The read before took 10, which leaves at
  // least 22, enough for 5 more.
  EXPECT_EQ(Read(stage, 5, 2, got, &n), kSoundOutPullData);
  EXPECT_EQ(Scripted().asked.size(), asked);
  // A request for 0 frames ends the stage even though decoded frames are still waiting, and the
  // next read delivers none of them.
  EXPECT_EQ(Read(stage, 0, 2, got, &n), kSoundSourceEndOfData);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(StateOf(stage), kSoundOutEnded);
  EXPECT_EQ(Read(stage, 10, 2, got, &n), kSoundOutPullEnded);
}

TEST_F(SoundBlockAdpcmTest, TheEndWithFramesWaitingIsDeliveredOverTheNextCalls) {
  const StreamShape shape{1, 2, 0, 6, 64, 4, 2, 64, "two blocks"};
  const auto layout = Spec(shape, 3);
  const auto stream = tools::WriteBlockAdpcmStream(layout);
  const uint32_t stage = Stage(1, MemorySource(stream.bytes, 1));
  std::vector<int16_t> got;
  uint32_t n = 0;
  // The second block comes with the end of the data; 30 of its frames wait.
  EXPECT_EQ(Read(stage, 98, 1, got, &n), kSoundOutPullData);
  EXPECT_EQ(n, 98u);
  EXPECT_EQ(Read(stage, 20, 1, got, &n), kSoundOutPullData);
  // The stream has 128 frames and 98 + 20 are gone, so this call finds 10. They come together with
  // the end status: a caller has to use the count before it acts on the status.
  EXPECT_EQ(Read(stage, 20, 1, got, &n), kSoundSourceEndOfData);
  EXPECT_EQ(n, 10u);
  EXPECT_EQ(StateOf(stage), kSoundOutEnded);
  ExpectSameFrames(got, Expected(layout, stream), 0, BlockStarts(stream, 1), 1);
}

TEST_F(SoundBlockAdpcmTest, AnInputEndingAfterTheFinalBlockWithoutSayingSoStillEnds) {
  const auto layout = Spec(kShapes[0], 4);
  const auto stream = tools::WriteBlockAdpcmStream(layout);
  // The input runs out without an end status, so the stage has to tell from the stream itself that
  // its last block has been played.
  Scripted().end_after_last = true;
  const uint32_t stage = Stage(1, ScriptedSource(stream.bytes, 1));
  std::vector<int16_t> got;
  const auto statuses = ReadAll(stage, {100}, 1, got);
  EXPECT_EQ(statuses.back(), kSoundSourceEndOfData);
  ExpectSameFrames(got, Expected(layout, stream), 0, BlockStarts(stream, 1), 1);
}

TEST_F(SoundBlockAdpcmTest, SavedWordsOverwriteTheFirstFrameOfBlocksDecodedInTheLoadingCallOnly) {
  // The interval of 8 is above the 6 blocks, so the stream has a single snapshot, at its start.
  // Saved words seen later in the output can therefore come only from that one.
  StreamShape shape{2, 1, 0, 6, 64, 8, 6, 64, "stereo A"};
  auto layout = Spec(shape, 11);
  SoundAdpcmChannelState initial = ResetState();
  initial.zeroEstimate1 = 0x00011234;  // the low half is the sample
  layout.initial = Bytes(initial);
  const auto stream = tools::WriteBlockAdpcmStream(layout);
  const uint32_t stage = Stage(2, MemorySource(stream.bytes, 2));
  std::vector<int16_t> got;
  // 32 frames a block: the first call decodes blocks 1 and 2, the next one block 3.
  EXPECT_EQ(Read(stage, 64, 2, got), kSoundOutPullData);
  EXPECT_EQ(Read(stage, 32, 2, got), kSoundOutPullData);
  ASSERT_EQ(got.size(), 192u);
  for (const size_t frame : {0, 32}) {
    EXPECT_EQ(got[2 * frame], 0x1234) << frame;
    EXPECT_EQ(got[2 * frame + 1], 0x1234) << frame;
  }
  // The loaded states are the snapshot's (zero estimates included), so block 3 is decoded from
  // them and left as it is.
  SoundAdpcmChannelState st[2] = {initial, initial};
  // Expected starts from the reset state and does not fit here, so three blocks are decoded from
  // the changed initial state. Within a frame the second channel is again stored first.
  std::vector<int16_t> want;
  for (size_t b = 0; b < 3; ++b) {
    const auto& codes = stream.codes[b];
    for (size_t j = 0; j < codes.size() / 2; ++j) {
      const int32_t a = SoundAdpcmDecoderA(codes[2 * j], st[0]);
      const int32_t bb = SoundAdpcmDecoderA(codes[2 * j + 1], st[1]);
      want.push_back(int16_t(bb));
      want.push_back(int16_t(a));
    }
  }
  EXPECT_EQ(got[2 * 64], want[2 * 64]);
  EXPECT_EQ(got[2 * 64 + 1], want[2 * 64 + 1]);
  // Starting at 2 leaves out frame 0, and the test inside leaves out frame 32: these hold saved
  // words. All other samples, those of block 3 included, must be as decoded.
  for (size_t i = 2; i < got.size(); ++i) {
    if (i / 2 != 32) {
      ASSERT_EQ(got[i], want[i]) << i;
    }
  }
}

// Each case damages one header word of a playable stream or pairs the header with a format of
// another channel count. A refused header ends the stage for good, so the second read must give
// the same answer as the first.
TEST_F(SoundBlockAdpcmTest, BadHeaderWordsAreRefusedAtTheHeader) {
  struct Case {
    uint32_t offset;
    uint32_t value;
    uint32_t format_channels;
    const char* name;
  };
  const Case cases[] = {
      {0, 7, 1, "tag"},
      {16, 0, 1, "no codes per block"},
      {16, kSoundAdpcmMaxCodesPerBlock + 1, 1, "codes per block past the bound"},
      {20, 0, 1, "no snapshot interval"},
      {36, 0, 1, "0-bit codes"},
      {36, 9, 1, "9-bit codes"},
      {12, 65, 1, "final block above a block"},
      {16, 25, 1, "a snapshot larger than the block buffer"},
      {44, 2, 1, "stereo header behind a mono format"},
      {44, 1, 2, "mono header behind a stereo format"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto layout = Spec(kShapes[0], 1);
    auto stream = tools::WriteBlockAdpcmStream(layout);
    SetHeaderWord(stream.bytes, c.offset, c.value);
    const uint32_t stage = Stage(c.format_channels, MemorySource(stream.bytes, c.format_channels));
    std::vector<int16_t> got;
    // The count starts at 7 so that the check below proves the failing call wrote a 0.
    uint32_t n = 7;
    EXPECT_EQ(Read(stage, 50, c.format_channels, got, &n), kSoundOutPullEnded);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(StateOf(stage), kSoundOutEnded);
    EXPECT_EQ(Read(stage, 50, c.format_channels, got, &n), kSoundOutPullEnded);
  }
}

// These headers are accepted but the channel layout cannot be decoded. Unlike a refused header,
// this gives the error answer and leaves the stage flowing. Four and six channels appear here only
// with mode 2 or with mid-side; with mode 1 and no mid-side they play as silence.
TEST_F(SoundBlockAdpcmTest, UnplayableLayoutsAnswerMinusOneAndLeaveTheStateAlone) {
  struct Case {
    uint32_t channels, mode, mid_side;
  };
  for (const Case c : {Case{3, 1, 0}, Case{4, 2, 0}, Case{6, 1, 1}, Case{5, 1, 0}}) {
    auto layout = Spec(StreamShape{1, c.mode, c.mid_side, 6, 512, 4, 3, 512, ""}, 2);
    auto stream = tools::WriteBlockAdpcmStream(layout);
    SetHeaderWord(stream.bytes, 44, c.channels);
    const uint32_t stage = Stage(c.channels, MemorySource(stream.bytes, c.channels));
    std::vector<int16_t> got;
    uint32_t n = 7;
    EXPECT_EQ(Read(stage, 50, c.channels, got, &n), kSoundOutPullError) << c.channels;
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(StateOf(stage), kSoundOutFlowing) << c.channels;
  }
}

TEST_F(SoundBlockAdpcmTest, FourAndSixChannelsDeliverSilence) {
  for (const uint32_t channels : {4u, 6u}) {
    StreamShape shape{channels, 1, 0, 6, 60 * channels, 2, 5, 30 * channels, ""};
    auto layout = Spec(shape, channels);
    const auto stream = tools::WriteBlockAdpcmStream(layout);
    const uint32_t stage = Stage(channels, MemorySource(stream.bytes, channels));
    // Stale samples would show through a buffer that held something.
    for (uint32_t i = 0; i < 0x10000; i += 2) GuestRef<be<int16_t>>(out_ + i) = 0x5555;
    std::vector<int16_t> got;
    const auto statuses = ReadAll(stage, {1, 37}, channels, got);
    EXPECT_EQ(statuses.back(), kSoundSourceEndOfData);
    // Scaling the code counts by the channels keeps a block at 60 frames and the last at 30, so
    // both cases deliver 270 frames: 1080 samples for four channels and 1620 for six.
    EXPECT_EQ(got.size(), size_t(4 * 60 + 30) * channels);
    EXPECT_EQ(std::count(got.begin(), got.end(), 0), long(got.size())) << channels;
  }
}

TEST_F(SoundBlockAdpcmTest, SeeksStartAtTheTargetsGroupAndDropTheFramesBeforeIt) {
  // Snapshot-loading modes reproduce the stream from any group.
  const StreamShape shape{2, 3, 0, 6, 64, 3, 10, 40, "stereo B with snapshots"};
  const auto layout = Spec(shape, 21);
  const auto stream = tools::WriteBlockAdpcmStream(layout);
  const auto want = Expected(layout, stream);
  const auto starts = BlockStarts(stream, 2);
  const uint32_t rate = 22050;
  // A group is 3 blocks of 32 frames, or 96 frames, and the stream has 9 × 32 + 20 = 308. Frame
  // 100 lies in the group that starts at 96, so 4 frames are dropped; frame 250 needs 58 dropped
  // from 192. Frames 0 and 192 start a group and drop none.
  for (const uint32_t frame : {0u, 32u, 100u, 192u, 250u, 300u}) {
    SCOPED_TRACE(frame);
    const uint32_t stage = Stage(2, MemorySource(stream.bytes, 2));
    std::vector<int16_t> ignored;
    // Playing a little first leaves 15 frames of the first block waiting. A seek that kept them
    // would put old samples ahead of the target.
    Read(stage, 17, 2, ignored);
    // The 16.16 time of the frame, rounded up so that FixedMul16 lands on it.
    const uint32_t time = uint32_t(((uint64_t(frame) << 16) + rate - 1) / rate);
    SoundOutCallSetPosition(stage, time);
    std::vector<int16_t> got;
    const auto statuses = ReadAll(stage, {1, 45}, 2, got);
    EXPECT_EQ(statuses.back(), kSoundSourceEndOfData);
    ExpectSameFrames(got, want, frame, starts, 2);
    SoundReleaseObjectRef(slots_.back());
  }
}

TEST_F(SoundBlockAdpcmTest, ASeekPastTheEndEndsCleanly) {
  const auto layout = Spec(kShapes[2], 8);
  const auto stream = tools::WriteBlockAdpcmStream(layout);
  const uint32_t stage = Stage(2, ScriptedSource(stream.bytes, 2));
  // 100 seconds in 16.16 form, far past the 175 frames of this stream.
  SoundOutCallSetPosition(stage, 100 << 16);
  std::vector<int16_t> got;
  uint32_t n = 7;
  EXPECT_EQ(Read(stage, 50, 2, got, &n), kSoundSourceEndOfData);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(StateOf(stage), kSoundOutEnded);
  // Rewound first, then placed at the group of block blockCount - 2 (block 4, group 2).
  ASSERT_EQ(Scripted().positions.size(), 2u);
  EXPECT_EQ(Scripted().positions[0], 0u);
  // A group here is two 52-byte states and two blocks. A block of 64 six-bit codes takes 48 + 1
  // bytes, so the group is 104 + 98 = 202 bytes and group 2 starts at 56 + 404 = 460.
  const uint32_t group = 2 * 52 + 2 * ((64 * 6) / 8 + 1);
  EXPECT_EQ(Scripted().positions[1], 56 + 2 * group);

  // A stream of one block has no block before its last to start from.
  auto one = Spec(StreamShape{2, 1, 0, 6, 64, 2, 1, 64, ""}, 8);
  const uint32_t single = Stage(2, MemorySource(tools::WriteBlockAdpcmStream(one).bytes, 2));
  SoundOutCallSetPosition(single, 10 << 16);
  EXPECT_EQ(Read(single, 50, 2, got, &n), kSoundSourceEndOfData);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(StateOf(single), kSoundOutEnded);
}

TEST_F(SoundBlockAdpcmTest, GetTimeCountsFramesUntilTheEndLimit) {
  auto layout = Spec(kShapes[0], 6);
  layout.end_limit = 50;  // 50 × 2 bytes a frame: the end value past frame 100
  const auto stream = tools::WriteBlockAdpcmStream(layout);
  const uint32_t stage = Stage(1, MemorySource(stream.bytes, 1));
  std::vector<int16_t> got;
  // 100 frames of 2 bytes are exactly at the limit and still give a time. The single frame read
  // next passes it, and the time becomes the end marker.
  Read(stage, 100, 1, got);
  EXPECT_FLOAT_EQ(SoundOutCallTime(stage), 100.0f / 22050.0f);
  Read(stage, 1, 1, got);
  EXPECT_EQ(SoundOutCallTime(stage), kSoundEndMarker);
}

TEST_F(SoundBlockAdpcmTest, TakesOneInputReconnectsAndResetsToANewHeader) {
  const auto layout = Spec(kShapes[0], 2);
  const auto stream = tools::WriteBlockAdpcmStream(layout);
  const uint32_t first = MemorySource(stream.bytes, 1);
  const uint32_t stage = Stage(1, first);
  // The refused source stays owned by its own slot and is released in TearDown; the stage keeps
  // playing from the first one.
  EXPECT_EQ(SoundOutCallAddSource(stage, MemorySource(stream.bytes, 1)), -1);
  EXPECT_EQ(SoundOutCallRemoveSource(stage, 1), 0u) << "a non-zero flag keeps the input";
  // A PCM input is refused and the old input comes back.
  const uint32_t pcm = Block(sizeof(SoundOutNode));
  GuestRef<SoundOutNode>(pcm).format = SoundOutFormat{1, 16, 1, 22050};
  // Taken after the blocks for the test node exist, so the comparison below sees only what
  // reconnecting allocates and frees.
  const uint32_t heap = *g_sound_heap_bytes;
  EXPECT_EQ(SoundAdpcmStageReconnect(stage, pcm, 0), 0u);
  EXPECT_EQ(GuestRef<SoundAdpcmStage>(stage).input, first);
  EXPECT_EQ(*g_sound_heap_bytes, heap) << "reconnecting does not leak channel states";
  std::vector<int16_t> a;
  ReadAll(stage, {64}, 1, a);
  SoundOutCallReset(stage);
  EXPECT_EQ(StateOf(stage), kSoundOutFlowing);
  uint32_t n = 0;
  // This read goes into a, which is compared with the second playing at the end, so it must add no
  // samples.
  EXPECT_EQ(Read(stage, 10, 1, a, &n), kSoundOutPullError) << "no input after a reset";
  EXPECT_EQ(SoundOutCallRemoveSource(stage, 0), 1u);
  // A new source is needed because the first has been read to its end. Equal output from both
  // shows that the reset left nothing of the old decoder state behind.
  const uint32_t second = MemorySource(stream.bytes, 1);
  EXPECT_EQ(SoundOutCallAddSource(stage, second), 0);
  std::vector<int16_t> b;
  EXPECT_EQ(ReadAll(stage, {64}, 1, b).back(), kSoundSourceEndOfData);
  EXPECT_EQ(a, b);
}

// --- from a stream source over a file ---

class SoundBlockAdpcmStreamTest : public SoundBlockAdpcmTest {
 protected:
  void SetUp() override {
    SoundBlockAdpcmTest::SetUp();
    *g_sound_open_stream_count = 0;
    SoundMgrSetStreamLimits(4, 0);
    ASSERT_EQ(SoundFileSystemStart(8000), 1u);
  }
  // The objects are released here, before the file slots are closed and the limits dropped,
  // because stream sources still use both. Clearing the list keeps the base TearDown from
  // releasing them again; the blocks are left for it to free.
  void TearDown() override {
    for (const uint32_t s : slots_) SoundReleaseObjectRef(s);
    slots_.clear();
    for (int32_t i = 0; i < int32_t(kSoundFileSlotCount); ++i) SoundFileSlotClose(i);
    SoundMgrSetStreamLimits(0, 0);
    SoundBlockAdpcmTest::TearDown();
  }
  uint32_t StreamSource(const std::string& file, uint32_t offset, uint32_t length, uint32_t channels) {
    const std::string path = "game:\\" + file;
    const uint32_t name = Block(uint32_t(path.size() + 1));
    // Running up to and including path.size() writes the closing zero byte of the name.
    for (size_t i = 0; i <= path.size(); ++i) GuestRef<uint8_t>(name + uint32_t(i)) = i < path.size() ? uint8_t(path[i]) : 0;
    const uint32_t request = Block(sizeof(SoundSourceRequest));
    GuestRef<SoundSourceRequest>(request) =
        SoundSourceRequest{1, name, offset, uint32_t(kSoundStreamDefaultBuffering), length, 0};
    const uint32_t slot = Slot();
    EXPECT_EQ(SoundStreamSourceCreate(slot, request, Block(4)), 0);
    const uint32_t source = GuestRef<be<uint32_t>>(slot);
    GuestRef<SoundOutNode>(source).format = SoundOutFormat{kSoundFormatSoundData, 16, channels, 22050};
    return source;
  }
  // A member, so it exists before SetUp runs and is destroyed only after TearDown has closed the
  // files.
  orvix::test::GameFolder game_;
};

TEST_F(SoundBlockAdpcmStreamTest, AStreamInsideADataFilePlaysWhole) {
  using namespace std::chrono_literals;
  const auto layout = Spec(StreamShape{2, 1, 0, 6, 256, 4, 40, 100, "stereo A"}, 77);
  const auto stream = tools::WriteBlockAdpcmStream(layout);
  // The stream starts at byte 3000, behind filler that is not part of it. Reading from a wrong
  // offset would give 0xEE bytes in place of the header.
  std::vector<uint8_t> file(3000, 0xEE);
  file.insert(file.end(), stream.bytes.begin(), stream.bytes.end());
  // Whole sectors: the file reader reads no part of one.
  file.resize((file.size() / kSoundSectorBytes + 2) * kSoundSectorBytes, 0xEE);
  game_.Write("voices.bin", file);
  const uint32_t src = StreamSource("voices.bin", 3000, uint32_t(stream.bytes.size()), 2);
  const uint32_t stage = Stage(2, src);
  std::vector<int16_t> got;
  std::vector<int32_t> kinds;
  int32_t status = 0;
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < deadline) {
    // File reads advance through this call, so it has to run on each pass; without it the stage
    // could wait for data until the deadline.
    SoundAsyncFileService();
    status = Read(stage, 200, 2, got);
    // Runs of the same status are stored once. The notification check below therefore counts
    // separate runs, and a failure prints a short history instead of each read.
    if (kinds.empty() || kinds.back() != status) kinds.push_back(status);
    if (status == kSoundSourceEndOfData) break;
    ASSERT_TRUE(status == 0 || status == kSoundSourceNotified || status == kSoundSourceNotYet) << status;
    // Sleeping only when nothing is ready gives the reading time to go on, while passes that get
    // data continue at once.
    if (status == kSoundSourceNotYet) std::this_thread::sleep_for(100us);
  }
  ASSERT_EQ(status, kSoundSourceEndOfData) << ::testing::PrintToString(kinds);
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), kSoundSourceNotified), 1) << ::testing::PrintToString(kinds);
  ExpectSameFrames(got, Expected(layout, stream), 0, BlockStarts(stream, 2), 2);
}

// --- damaged streams and the fuzz seeds ---

TEST(SoundBlockAdpcmSeedsTest, FuzzSeedsAndDamagedStreamsEndCleanly) {
  const size_t seeds = test::ReplaySeedsAndTheirCuts("sound_block_adpcm_fuzz", 64, 23, [](const uint8_t* data, size_t size) {
    EXPECT_EQ(test::SoundBlockAdpcmInputRun(data, size), "") << size << " bytes";
  });
  // Guards against a seed folder that is empty or not found, with which the replay would pass
  // without running anything.
  EXPECT_GE(seeds, 8u);
  uint32_t random = 171;
  for (int round = 0; round < 150; ++round) {
    // Only the first five shapes are used, so the one with an empty final block takes no part.
    // Adding or moving shapes changes which streams are damaged here.
    const StreamShape& shape = kShapes[round % 5];
    const auto stream = tools::WriteBlockAdpcmStream(Spec(shape, uint32_t(round)));
    // Two control bytes come before the stream. Bit 0 of the first marks stereo and the round
    // number fills the bits from 2 up, wrapping past 255: round 7 has a stereo shape and gives 29,
    // or 1 + 28.
    std::vector<uint8_t> input = {uint8_t((shape.channels == 2 ? 1 : 0) | (round << 2)), uint8_t(round % 3 == 0 ? round : 0)};
    input.insert(input.end(), stream.bytes.begin(), stream.bytes.end());
    for (int c = 0; c < 3; ++c) {
      random = random * 1664525u + 1013904223u;
      // Flips land in the header and snapshots as often as in the codes.
      const size_t span = (random & 1) != 0 ? std::min<size_t>(input.size() - 2, 200) : input.size() - 2;
      // The offset of 2 leaves the control bytes as they are, so the damaged bytes are still run
      // with the channel count they were written for. Position and bit come from different parts
      // of the random word.
      input[2 + (random >> 8) % span] ^= uint8_t(1u << ((random >> 4) & 7));
    }
    // One round in four is also cut short. The new length lies between 2 and one less than the
    // old, so at least one byte is lost and the control bytes remain; a length of 2 leaves an
    // empty stream.
    if (round % 4 == 1) input.resize(2 + (random >> 9) % (input.size() - 2));
    ASSERT_EQ(test::SoundBlockAdpcmInputRun(input.data(), input.size()), "") << "round " << round;
  }
}

}  // namespace
}  // namespace tarn::sound
