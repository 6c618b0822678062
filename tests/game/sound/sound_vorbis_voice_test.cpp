// The Ogg Vorbis voice on real guest records, driven through its class-table slots over
// tool-written streams: libvorbis's own float PCM under the voice's conversion, frame for frame,
// in every chunking and request size; the status sequences of the input's 0, 4, 5 and 6; refused
// and damaged streams; time, seeking, reset and release.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/sound/manager/sound_voice_services.h"
#include "game/sound/output/sound_output_device.h"
#include "game/sound/sound_engine_globals.h"
#include "game/sound/voices/sound_codec_stage.h"
#include "game/sound/voices/sound_data_source.h"
#include "game/sound/voices/sound_stage_factory.h"
#include "game/sound/voices/sound_vorbis_voice.h"
#include "tests/game/guest_kernel_fixture.h"
#include "tests/game/sound/fuzz/sound_scripted_source.h"
#include "tests/game/sound/fuzz/sound_vorbis_input.h"
#include "tests/support/fuzz_seeds.h"
#include "tools/sound_streams/vorbis_stream.h"

namespace tarn::sound {
namespace {

using core::GuestRef;
using test::Scripted;

// Encodes tones to Ogg Vorbis in memory, feeds the bytes to a decoder voice through a scripted or
// a memory source, and compares the 16-bit samples it delivers with libvorbis's own decode put
// through the same conversion. The fixture builds the guest objects; Read makes one pull and
// ReadAll repeats it until a final status. The scripted source takes its bytes and pacing from one
// shared record, Scripted(), so tests that use several streams reset it between them. Tear-down
// releases objects before the memory they stand on, then checks that heap and codec counts are
// back where they began.
constexpr uint32_t kRate = 22050;

// The conversion the voice owes libvorbis's samples: scaled, truncated toward zero, clamped.
int16_t Converted(float sample) {
  // The range tests must come before the cast, because converting a NaN or an out-of-range float
  // to int16_t is undefined in C++. NaN needs its own test, since both comparisons are false for
  // it; it maps to -32768. Truncation drops the fraction toward zero, so a scaled -1.9 becomes -1,
  // where rounding down would give -2.
  const float v = sample * kSoundVorbisPcmScale;
  if (std::isnan(v) || v <= -32768.0f) return -32768;
  if (v >= 32767.0f) return 32767;
  return int16_t(std::trunc(v));
}

std::vector<int16_t> Expected(const tools::VorbisStream& s) {
  // The samples stay in the decoder's interleaved order, one entry per channel, so a stereo stream
  // gives two entries per frame. Sizes compared with this vector therefore count samples and not
  // frames.
  std::vector<int16_t> out;
  for (const float f : s.decoded) out.push_back(Converted(f));
  return out;
}

const tools::VorbisStream& Stream(uint32_t channels) {
  // Function-local statics encode both streams on the first call, whichever is asked for, and keep
  // them for the whole run. The returned references stay valid across tests, and every value of
  // channels other than 2 gets the mono stream.
  static const tools::VorbisStream mono = tools::WriteVorbisStream(9000, 1, kRate, 330.0f, 0.3f);
  static const tools::VorbisStream stereo = tools::WriteVorbisStream(9000, 2, kRate, 330.0f, 0.3f);
  return channels == 2 ? stereo : mono;
}

// Many pages: several seconds of stereo.
const tools::VorbisStream& LongStream() {
  // 120000 frames at 22050 a second are about 5.4 seconds.
  static const tools::VorbisStream s = tools::WriteVorbisStream(120000, 2, kRate, 330.0f, 0.3f);
  return s;
}

class SoundVorbisVoiceTest : public tarn::test::GuestKernelTest {
 protected:
  void SetUp() override {
    // The base set-up goes first, because the lines after it work on guest memory. The class
    // tables must be filled before a voice or source is created, as calls on those objects go
    // through their slots.
    GuestKernelTest::SetUp();
    *g_sound_heap_bytes = 0;
    SoundOutNodeTablesStaticInit();
    SoundCodecStageTableStaticInit();
    SoundVorbisVoiceTableStaticInit();
    SoundDataSourceTablesStaticInit();
    Scripted() = test::ScriptedByteSource{};
    // The codec count is taken as a baseline and not assumed to be zero; the tear-down compares
    // with it.
    codecs_ = SoundVorbisCodecCount();
    work_ = Block(64);
    // 0x20000 bytes hold 32768 stereo frames of four bytes. The largest request in these tests is
    // 4096 frames, or 16384 bytes; a larger one must still fit here.
    out_ = Block(0x20000);
  }
  void TearDown() override {
    // The order matters. Voices go before the scripted sources they read from, and blocks go last,
    // because the slots themselves, the formats and the memory source's bytes all live in blocks.
    // The two counts can be checked only once everything has been given back.
    for (const uint32_t s : slots_) SoundReleaseObjectRef(s);
    for (const uint32_t s : scripted_) test::ScriptedSourceDestroy(s);
    for (const uint32_t b : blocks_) SoundHeapFree(b);
    EXPECT_EQ(*g_sound_heap_bytes, 0u) << "the engine heap is not back at its start";
    EXPECT_EQ(SoundVorbisCodecCount(), codecs_) << "codec records outlive their voices";
    GuestKernelTest::TearDown();
  }
  uint32_t Block(uint32_t bytes) {
    const uint32_t b = SoundHeapAlloc(bytes);
    // Zeroing each byte keeps fields that a test doesn't set from depending on what the heap held
    // before. The block belongs to the fixture, so callers must not free it.
    for (uint32_t i = 0; i < bytes; ++i) GuestRef<uint8_t>(b + i) = 0;
    blocks_.push_back(b);
    return b;
  }
  uint32_t Slot() {
    const uint32_t s = Block(4);
    slots_.push_back(s);
    return s;
  }
  uint32_t Format(uint32_t channels) {
    const uint32_t f = Block(sizeof(SoundOutFormat));
    GuestRef<SoundOutFormat>(f) = SoundOutFormat{kSoundFormatSoundData, 16, channels, kRate};
    return f;
  }
  uint32_t ScriptedSource(uint32_t channels, const std::vector<uint8_t>& bytes) {
    // The bytes go into the shared record and not into the new source, so a second call also
    // replaces what an earlier scripted source would read. Only one stream can be in play at a
    // time.
    Scripted().bytes = bytes;
    const uint32_t s = test::ScriptedSourceCreate(channels, kRate);
    scripted_.push_back(s);
    return s;
  }
  uint32_t MemorySource(const std::vector<uint8_t>& bytes, uint32_t channels, uint32_t block_size = 0) {
    // The stream is copied to a guest block that has to outlive the source; blocks are freed after
    // the slots are released, which ensures that.
    const uint32_t data = Block(uint32_t(bytes.size()));
    for (size_t i = 0; i < bytes.size(); ++i) GuestRef<uint8_t>(data + uint32_t(i)) = bytes[i];
    const uint32_t request = Block(sizeof(SoundSourceRequest));
    GuestRef<SoundSourceRequest>(request) = SoundSourceRequest{0, data, 0, block_size, uint32_t(bytes.size()), 0};
    const uint32_t slot = Slot();
    EXPECT_EQ(SoundMemorySourceCreate(slot, request, Block(4)), 0);
    const uint32_t source = GuestRef<be<uint32_t>>(slot);
    // The request carries no channel count or rate, so the format is written straight into the
    // node after creation.
    GuestRef<SoundOutNode>(source).format = SoundOutFormat{kSoundFormatSoundData, 16, channels, kRate};
    return source;
  }
  // A voice made by the factory for a format of the channels, connected to the input.
  uint32_t Voice(uint32_t channels, uint32_t input) {
    const uint32_t slot = Slot();
    const uint32_t description = Block(4);
    // An arbitrary marker: finding it again in the voice's word_a shows that the factory read the
    // description word through the address it was given.
    GuestRef<be<uint32_t>>(description) = 0x4321;
    EXPECT_EQ(SoundDecoderStageCreate(slot, Format(channels), kSoundDecoderVorbis, description), 0);
    const uint32_t voice = GuestRef<be<uint32_t>>(slot);
    EXPECT_EQ(GuestRef<SoundOutNode>(voice).word_a, 0x4321u);
    EXPECT_EQ(GuestRef<SoundCodecStage>(voice).release_routine, TARN_GUEST_ADDRESS(SoundReleaseObjectRef));
    if (input != 0) {
      EXPECT_EQ(SoundOutCallAddSource(voice, input), 0);
    }
    return voice;
  }
  int32_t Read(uint32_t voice, uint32_t frames, uint32_t channels, std::vector<int16_t>& samples, uint32_t* got = nullptr) {
    // The request takes the first eight bytes of work_ and the frame count comes back at +8. The
    // count is preset to 0xBAD, which is 2989, so a pull that never writes it fails the check
    // against frames for any request below that size.
    GuestRef<SoundOutPullRequest>(work_) = SoundOutPullRequest{frames, out_};
    GuestRef<be<uint32_t>>(work_ + 8) = 0xBAD;
    const int32_t status = SoundOutCallPull(voice, work_, work_ + 8, 0);
    const uint32_t n = GuestRef<be<uint32_t>>(work_ + 8);
    EXPECT_LE(n, frames);
    if (got) *got = n;
    // Samples are big-endian guest words and are appended, not replaced. Passing the same vector
    // to several reads therefore joins their output, including frames that arrive with a status
    // other than 0.
    for (uint32_t i = 0; i < n * channels; ++i) samples.push_back(GuestRef<be<int16_t>>(out_ + 2 * i));
    return status;
  }
  // Reads in requests of the given sizes (used in turn) until a final status; the statuses seen.
  std::vector<int32_t> ReadAll(uint32_t voice, const std::vector<uint32_t>& sizes, uint32_t channels,
                               std::vector<int16_t>& samples) {
    std::vector<int32_t> statuses;
    // The bound turns a voice that never finishes into a failed check on the last status instead
    // of a hang. Held, notified and not-yet answers don't stop the loop. The sizes must not be
    // empty, because the index is taken modulo their count; {37, 1, 500} asks for 37, 1, 500, then
    // 37 again.
    for (size_t i = 0; i < 100000; ++i) {
      const int32_t s = Read(voice, sizes[i % sizes.size()], channels, samples);
      statuses.push_back(s);
      if (s == kSoundSourceEndOfData || s == kSoundOutPullError || s == kSoundOutPullEnded) break;
    }
    return statuses;
  }
  float Time(uint32_t voice) { return SoundOutCallTime(voice); }

  size_t codecs_ = 0;
  uint32_t work_ = 0;
  uint32_t out_ = 0;
  std::vector<uint32_t> blocks_;
  std::vector<uint32_t> slots_;
  std::vector<uint32_t> scripted_;
};

TEST_F(SoundVorbisVoiceTest, TheWriterStreamsHoldTheReferenceAndReachFullScale) {
  for (const uint32_t channels : {1u, 2u}) {
    const tools::VorbisStream& s = Stream(channels);
    ASSERT_FALSE(s.bytes.empty());
    EXPECT_EQ(s.channels, channels);
    EXPECT_GE(s.frames, 9000u);
    const std::vector<int16_t> e = Expected(s);
    // Both ends of the range have to occur in the reference. Otherwise the clamping branches of
    // Converted, and the matching ones in the voice, would never be compared by the tests that
    // follow.
    EXPECT_NE(std::find(e.begin(), e.end(), int16_t(32767)), e.end()) << "the clamp is reached";
    EXPECT_NE(std::find(e.begin(), e.end(), int16_t(-32768)), e.end());
  }
}

struct Chunking {
  const char* name;
  std::vector<uint32_t> chunks;
  bool not_yet_between;
  bool end_after_last;
  std::vector<uint32_t> requests;
};

// libvorbis's PCM frame for frame, however the input hands the bytes out and the reader asks.
TEST_F(SoundVorbisVoiceTest, OutputEqualsLibvorbisPcmInEveryChunkingAndRequestSize) {
  const std::vector<Chunking> cases = {
      {"whole windows", {UINT32_MAX}, false, false, {1024}},
      {"small chunks", {7, 61, 300, 1}, false, false, {37, 1, 500}},
      {"nothing yet between", {200, 512}, true, false, {256}},
      {"end after the last byte", {512}, false, true, {4096}},
      {"nothing yet and short", {13, 97}, true, true, {3, 2048}},
  };
  for (const uint32_t channels : {1u, 2u}) {
    for (const Chunking& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (channels == 2 ? " stereo" : " mono"));
      const uint32_t source = ScriptedSource(channels, Stream(channels).bytes);
      Scripted().chunks = c.chunks;
      Scripted().not_yet_between = c.not_yet_between;
      Scripted().end_after_last = c.end_after_last;
      const uint32_t voice = Voice(channels, source);
      std::vector<int16_t> read;
      const std::vector<int32_t> statuses = ReadAll(voice, c.requests, channels, read);
      EXPECT_EQ(statuses.back(), kSoundSourceEndOfData);
      // The last status is left out, as it was checked just above; every earlier one must be data
      // or not-yet, so an error in the middle can't pass unnoticed.
      for (size_t i = 0; i + 1 < statuses.size(); ++i) {
        EXPECT_TRUE(statuses[i] == kSoundOutPullData || statuses[i] == kSoundSourceNotYet) << statuses[i];
      }
      EXPECT_EQ(read.size(), Expected(Stream(channels)).size());
      EXPECT_TRUE(read == Expected(Stream(channels))) << "the samples differ";
      // The voice asks its input for the same fixed size each time, whatever the reader requested
      // or the previous piece held.
      for (const uint32_t asked : Scripted().asked) EXPECT_EQ(asked, kSoundVorbisReadBytes);
      EXPECT_FLOAT_EQ(Time(voice), float(Stream(channels).frames) / float(kRate));
      std::vector<int16_t> more;
      EXPECT_EQ(Read(voice, 100, channels, more), kSoundSourceEndOfData) << "every later Read ends at once";
      EXPECT_TRUE(more.empty());
      // Clears the pacing and the list of asked sizes, so that the next case starts from defaults
      // and checks only its own requests.
      Scripted() = test::ScriptedByteSource{};
    }
  }
}

TEST_F(SoundVorbisVoiceTest, OverAMemorySourceTheNotificationIsPassedOnOnceInAFilledRead) {
  const uint32_t channels = 2;
  const tools::VorbisStream& s = Stream(channels);
  // The block size equals the whole stream, so the source has a single block boundary to report,
  // which is why exactly one notification is expected.
  const uint32_t source = MemorySource(s.bytes, channels, uint32_t(s.bytes.size()));
  const uint32_t voice = Voice(channels, source);
  std::vector<int16_t> read;
  const std::vector<int32_t> statuses = ReadAll(voice, {700}, channels, read);
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), kSoundSourceNotified), 1);
  EXPECT_EQ(statuses.back(), kSoundSourceEndOfData);
  const auto five = std::find(statuses.begin(), statuses.end(), kSoundSourceNotified);
  // This stops the test before the iterator is dereferenced. The element after it exists because a
  // notification isn't a final status, so ReadAll went on to read again.
  ASSERT_NE(five, statuses.end());
  EXPECT_EQ(*(five + 1), kSoundOutPullData) << "the next filled Read answers 0";
  EXPECT_TRUE(read == Expected(s));
}

TEST_F(SoundVorbisVoiceTest, RequestsSmallerThanTheDecoderHoldsTakeExactlyTheirFrames) {
  const uint32_t source = ScriptedSource(1, Stream(1).bytes);
  const uint32_t voice = Voice(1, source);
  std::vector<int16_t> read;
  uint32_t got = 0;
  EXPECT_EQ(Read(voice, 5, 1, read, &got), kSoundOutPullData);
  EXPECT_EQ(got, 5u);
  const uint32_t held = GuestRef<SoundVorbisVoice>(voice).pcm_available;
  EXPECT_GT(held, 0u) << "the rest stays in the decoder";
  EXPECT_EQ(Read(voice, 0, 1, read, &got), kSoundOutPullData);
  EXPECT_EQ(got, 0u);
  // The number of input requests so far is kept, to show that the next three frames come from PCM
  // already decoded. The samples read are then 5 + 0 + 3 = 8 and must equal the first eight of the
  // reference, so a frame dropped between requests would shift them.
  const size_t asked = Scripted().asked.size();
  EXPECT_EQ(Read(voice, 3, 1, read, &got), kSoundOutPullData);
  EXPECT_EQ(got, 3u);
  EXPECT_EQ(Scripted().asked.size(), asked) << "what the decoder holds needs no input";
  const std::vector<int16_t> e = Expected(Stream(1));
  EXPECT_TRUE(std::equal(read.begin(), read.end(), e.begin()));
}

TEST_F(SoundVorbisVoiceTest, AStreamOfOtherChannelsThanTheFormatIsRefusedAtTheHeader) {
  for (const uint32_t channels : {1u, 2u}) {
    // 3 - channels picks the other stream: a mono format gets stereo bytes and a stereo format
    // gets mono. The first Read answers with the error and ends the voice; later ones answer with
    // the ended status.
    const uint32_t source = ScriptedSource(channels, Stream(3 - channels).bytes);
    const uint32_t voice = Voice(channels, source);
    std::vector<int16_t> read;
    uint32_t got = 1;
    EXPECT_EQ(Read(voice, 4096, 2, read, &got), kSoundOutPullError);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(GuestRef<SoundOutNode>(voice).hold_state, kSoundOutEnded);
    EXPECT_EQ(Read(voice, 4096, 2, read), kSoundOutPullEnded) << "ended for good";
    EXPECT_EQ(Time(voice), kSoundEndMarker);
    Scripted() = test::ScriptedByteSource{};
  }
  // Nor does a format changed to other channels after the open.
  const uint32_t source = ScriptedSource(1, Stream(1).bytes);
  const uint32_t voice = Voice(1, source);
  std::vector<int16_t> read;
  EXPECT_EQ(Read(voice, 100, 1, read), kSoundOutPullData);
  // The stream is already open and playing here, so a comparison made only at the header would
  // miss this change. The next Read must refuse without delivering a frame.
  EXPECT_EQ(SoundOutCallSetFormat(voice, Format(2)), 1u);
  uint32_t got = 1;
  EXPECT_EQ(Read(voice, 100, 2, read, &got), kSoundOutPullError);
  EXPECT_EQ(got, 0u);
}

// Headers the library refuses, reaching it under valid page checksums, and streams without them.
TEST_F(SoundVorbisVoiceTest, RefusedHeadersAndShortStreamsFailTheOpen) {
  const std::vector<uint8_t>& bytes = Stream(1).bytes;
  const auto cut_packet = [&bytes](size_t which) {
    return tools::RewriteOggPackets(bytes, [which](size_t index, std::vector<uint8_t>& p) {
      if (index == which) p.resize(p.size() / 2);
    });
  };
  const auto not_vorbis = tools::RewriteOggPackets(bytes, [](size_t index, std::vector<uint8_t>& p) {
    // In a Vorbis header packet byte 0 is the packet type and the codec name starts at byte 1, so
    // this spoils the name and leaves the type alone.
    if (index == 0) p[1] = 'x';
  });
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"identification not Vorbis", not_vorbis},
      {"comment header cut", cut_packet(1)},
      {"codebook header cut", cut_packet(2)},
      {"headers only in part", std::vector<uint8_t>(bytes.begin(), bytes.begin() + 300)},
      {"not an Ogg stream", std::vector<uint8_t>(2000, 0x41)},
      {"shorter than a page", std::vector<uint8_t>(bytes.begin(), bytes.begin() + 40)},
      {"empty", {}},
  };
  // The rewrite alone changes nothing the decoder sees.
  const auto same = tools::RewriteOggPackets(bytes, [](size_t, std::vector<uint8_t>&) {});
  uint32_t channels = 0;
  EXPECT_EQ(tools::DecodeVorbisReference(same, channels), Stream(1).decoded);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The verdict must not depend on how the bytes are split; in pieces of 29 even the 40-byte
    // stream arrives in two. Input that runs out during the headers is an error, while running out
    // after them is a normal end of data.
    for (const uint32_t chunk : {512u, 29u}) {
      const uint32_t source = ScriptedSource(1, c.bytes);
      Scripted().chunks = {chunk};
      const uint32_t voice = Voice(1, source);
      std::vector<int16_t> read;
      const std::vector<int32_t> statuses = ReadAll(voice, {1000}, 1, read);
      EXPECT_EQ(statuses.back(), kSoundOutPullError);
      EXPECT_TRUE(read.empty());
      Scripted() = test::ScriptedByteSource{};
    }
  }
}

// A cut inside the audio plays what its whole pages hold; bit flips lose pages, never the voice.
TEST_F(SoundVorbisVoiceTest, TruncatedAndBitFlippedStreamsEndCleanly) {
  const std::vector<uint8_t>& bytes = LongStream().bytes;
  const std::vector<int16_t> e = Expected(LongStream());
  // Losing just the final byte leaves the last page incomplete, so its audio is missing and the
  // output is strictly shorter than the reference, yet still a prefix of it.
  for (const size_t cut : {bytes.size() / 2, bytes.size() - 1}) {
    const uint32_t source = ScriptedSource(2, std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(cut)));
    const uint32_t voice = Voice(2, source);
    std::vector<int16_t> read;
    EXPECT_EQ(ReadAll(voice, {512}, 2, read).back(), kSoundSourceEndOfData);
    EXPECT_LT(read.size(), e.size());
    EXPECT_GT(read.size(), 0u);
    EXPECT_TRUE(std::equal(read.begin(), read.end(), e.begin())) << "whole pages decode as in the stream";
    Scripted() = test::ScriptedByteSource{};
  }
  // A fixed seed makes the damage the same on each run, so a reported round can be repeated. The
  // first step gives 1281892748: bits 4 to 6 select bit 0, and the value shifted right by 8
  // selects byte 5007393 modulo the size.
  uint32_t random = 161;
  for (int round = 0; round < 40; ++round) {
    std::vector<uint8_t> damaged = bytes;
    for (int i = 0; i < 4; ++i) {
      random = random * 1664525u + 1013904223u;
      damaged[(random >> 8) % damaged.size()] ^= uint8_t(1u << ((random >> 4) & 7));
    }
    const uint32_t source = ScriptedSource(2, damaged);
    Scripted().chunks = {512, 77};
    const uint32_t voice = Voice(2, source);
    std::vector<int16_t> read;
    const int32_t last = ReadAll(voice, {900}, 2, read).back();
    EXPECT_TRUE(last == kSoundSourceEndOfData || last == kSoundOutPullError) << "round " << round << ": " << last;
    // Damage may lose audio but must not invent much of it: the allowance is 16384 samples, or
    // 8192 stereo frames.
    EXPECT_LE(read.size(), e.size() + 2 * 8192);
    Scripted() = test::ScriptedByteSource{};
  }
}

TEST_F(SoundVorbisVoiceTest, AnInputAnsweringZeroWithNothingEndsTheReadWithNotYet) {
  const uint32_t source = ScriptedSource(2, LongStream().bytes);
  const uint32_t voice = Voice(2, source);
  std::vector<int16_t> read;
  EXPECT_EQ(Read(voice, 64, 2, read), kSoundOutPullData);
  Scripted().chunks = {0};
  uint32_t got = 0;
  int32_t status = kSoundOutPullData;
  // The decoder may still hold PCM when the input dries up, so several reads can succeed first;
  // the bound keeps the loop finite. Their samples go into the same vector, which lets the final
  // comparison cover the whole stream across the gap.
  for (int i = 0; i < 100 && status == kSoundOutPullData; ++i) status = Read(voice, 4096, 2, read, &got);
  EXPECT_EQ(status, kSoundSourceNotYet) << "once the decoder is drained";
  EXPECT_EQ(Read(voice, 4096, 2, read, &got), kSoundSourceNotYet);
  EXPECT_EQ(got, 0u);
  Scripted().chunks = {UINT32_MAX};
  EXPECT_EQ(ReadAll(voice, {4096}, 2, read).back(), kSoundSourceEndOfData);
  EXPECT_TRUE(read == Expected(LongStream())) << "nothing lost while the input gave nothing";
}

TEST_F(SoundVorbisVoiceTest, NotYetDuringTheHeadersAnswersSixAndResumesWhereItStopped) {
  const uint32_t source = ScriptedSource(2, Stream(2).bytes);
  Scripted().chunks = {40};
  Scripted().not_yet_between = true;
  const uint32_t voice = Voice(2, source);
  std::vector<int16_t> read;
  uint32_t got = 1;
  EXPECT_EQ(Read(voice, 256, 2, read, &got), kSoundSourceNotYet);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(GuestRef<SoundVorbisVoice>(voice).decoder_live, 0u) << "nothing fed yet";
  EXPECT_EQ(GuestRef<SoundVorbisVoice>(voice).open_pending, 1u);
  int sixes = 0;
  int32_t status = kSoundSourceNotYet;
  // The first Read that isn't answered with not-yet ends the loop and may already have delivered
  // samples. They stay in read, and the ReadAll below carries on from them. The three headers
  // counted afterwards are Vorbis's identification, comment and setup packets.
  while (status == kSoundSourceNotYet && sixes < 10000) {
    status = Read(voice, 256, 2, read, &got);
    if (status == kSoundSourceNotYet) {
      ++sixes;
      EXPECT_TRUE(read.empty() || GuestRef<SoundVorbisVoice>(voice).open_pending == 0);
    }
  }
  EXPECT_GT(sixes, 20) << "the headers took many pieces";
  EXPECT_EQ(GuestRef<SoundVorbisVoice>(voice).headers_seen, 3u);
  ReadAll(voice, {256}, 2, read);
  EXPECT_TRUE(read == Expected(Stream(2)));
}

TEST_F(SoundVorbisVoiceTest, PauseSeekAndTime) {
  const uint32_t source = MemorySource(LongStream().bytes, 2);
  const uint32_t voice = Voice(2, source);
  EXPECT_EQ(Time(voice), 0.0f);
  std::vector<int16_t> read;
  EXPECT_EQ(Read(voice, 1000, 2, read), kSoundOutPullData);
  EXPECT_FLOAT_EQ(Time(voice), 1000.0f / float(kRate));
  SoundOutNodeHold(voice);
  uint32_t got = 1;
  EXPECT_EQ(Read(voice, 1000, 2, read, &got), kSoundOutPullHeld);
  EXPECT_EQ(got, 0u);
  SoundOutNodeUnhold(voice);
  // A seek restarts the input at its start; the headers met again are skipped.
  SoundOutCallSetPosition(voice, 0x12345);
  EXPECT_EQ(SoundOutCallGetPosition(source, 0), 0);
  const std::vector<int32_t> statuses = ReadAll(voice, {1000}, 2, read);
  EXPECT_EQ(statuses.back(), kSoundSourceEndOfData);
  // The vector holds 1000 frames from before the seek plus a full second playing. Because of that
  // seam the comparison runs backwards from the end, over 2000 samples, or 1000 stereo frames.
  EXPECT_GT(read.size(), Expected(LongStream()).size()) << "the stream played again after its first part";
  const std::vector<int16_t> e = Expected(LongStream());
  EXPECT_TRUE(std::equal(e.end() - 2000, e.end(), read.end() - 2000)) << "and its end decodes as before";
}

TEST_F(SoundVorbisVoiceTest, OneInputAndAResetThatDetachesIt) {
  const uint32_t first = ScriptedSource(1, Stream(1).bytes);
  const uint32_t voice = Voice(1, first);
  // Created directly, because the ScriptedSource helper would also set the shared bytes; it is
  // then listed by hand so that the tear-down destroys it.
  const uint32_t other = test::ScriptedSourceCreate(1, kRate);
  scripted_.push_back(other);
  EXPECT_EQ(SoundOutCallAddSource(voice, other), -1);
  EXPECT_EQ(GuestRef<SoundVorbisVoice>(voice).input, first) << "the first input stays";
  std::vector<int16_t> read;
  EXPECT_EQ(Read(voice, 3000, 1, read), kSoundOutPullData);
  SoundOutCallReset(voice);
  // A reference into guest memory, so it shows the state after the reset. The reset clears the
  // input and the decoder but not the connection count, so a new source is refused until the old
  // one is removed, even though input is already 0.
  const SoundVorbisVoice& v = GuestRef<SoundVorbisVoice>(voice);
  EXPECT_EQ(v.input, 0u);
  EXPECT_EQ(v.decoder_live, 0u);
  EXPECT_EQ(v.frames_delivered, 0u);
  EXPECT_EQ(SoundOutCallAddSource(voice, other), -1) << "the connection count stays";
  EXPECT_EQ(SoundOutCallRemoveSource(voice, first), 1u);
  // The first source has used up part of the shared script, so it is set up again from the start
  // before the second source is connected.
  Scripted() = test::ScriptedByteSource{};
  Scripted().bytes = Stream(1).bytes;
  EXPECT_EQ(SoundOutCallAddSource(voice, other), 0);
  read.clear();
  EXPECT_EQ(ReadAll(voice, {3000}, 1, read).back(), kSoundSourceEndOfData);
  EXPECT_TRUE(read == Expected(Stream(1))) << "the stream opened afresh";
}

TEST_F(SoundVorbisVoiceTest, ReleaseFreesTheVoiceAndItsCodecRecordsAtAnyPoint) {
  const size_t before = SoundVorbisCodecCount();
  for (const int reads : {0, 1, 3, 1000}) {
    const uint32_t source = ScriptedSource(2, Stream(2).bytes);
    Scripted().not_yet_between = true;
    Scripted().chunks = {100};
    // A plain block and not Slot(), because this test releases the reference itself. The read
    // counts run from a voice never pulled to one allowed to play to its end.
    const uint32_t slot = Block(4);
    ASSERT_EQ(SoundDecoderStageCreate(slot, Format(2), kSoundDecoderVorbis, Block(4)), 0);
    EXPECT_EQ(SoundVorbisCodecCount(), before + 1);
    const uint32_t voice = GuestRef<be<uint32_t>>(slot);
    ASSERT_EQ(SoundOutCallAddSource(voice, source), 0);
    std::vector<int16_t> read;
    for (int i = 0; i < reads; ++i) {
      if (Read(voice, 512, 2, read) == kSoundSourceEndOfData) break;
    }
    SoundReleaseObjectRef(slot);
    EXPECT_EQ(GuestRef<be<uint32_t>>(slot), 0u);
    EXPECT_EQ(SoundVorbisCodecCount(), before);
    Scripted() = test::ScriptedByteSource{};
  }
  const uint32_t refused = Format(1);
  // Three channels make the factory refuse the format. The slot must stay 0 and the codec count
  // unchanged, which shows that a failed creation cleans up after itself.
  GuestRef<SoundOutFormat>(refused).channels = 3;
  const uint32_t slot = Block(4);
  EXPECT_EQ(SoundDecoderStageCreate(slot, refused, kSoundDecoderVorbis, Block(4)), -1);
  EXPECT_EQ(GuestRef<be<uint32_t>>(slot), 0u);
  EXPECT_EQ(SoundVorbisCodecCount(), before) << "a refused creation frees its records";
}

// The fuzz target's seeds, whole and cut short, and tool streams with random bytes changed.
TEST(SoundVorbisSeedsTest, FuzzSeedsAndDamagedStreamsEndCleanly) {
  const size_t seeds = test::ReplaySeedsAndTheirCuts("sound_vorbis_fuzz", 8, 97, [](const uint8_t* data, size_t size) {
    EXPECT_EQ(test::SoundVorbisInputRun(data, size), "") << size << " bytes";
  });
  // Without this minimum, a missing seed folder would let the replay pass with nothing run.
  EXPECT_GE(seeds, 8u);
  const tools::VorbisStream s = tools::WriteVorbisStream(1500, 2, 8000, 500.0f, 0.0f);
  uint32_t random = 37;
  for (int round = 0; round < 60; ++round) {
    std::vector<uint8_t> input = s.bytes;
    // The input starts with one extra byte ahead of the stream, different from round to round and
    // cut to eight bits: round 9 gives 73, and round 35 gives 283 - 256 = 27.
    input.insert(input.begin(), uint8_t(round * 8 + (round & 7)));
    for (int c = 0; c < 3; ++c) {
      random = random * 1664525u + 1013904223u;
      // The index starts at 1, so the damage falls on the stream and never on the leading byte.
      input[1 + (random >> 8) % (input.size() - 1)] ^= uint8_t(1u << ((random >> 4) & 7));
    }
    ASSERT_EQ(test::SoundVorbisInputRun(input.data(), input.size()), "") << "round " << round;
  }
}

}  // namespace
}  // namespace tarn::sound
