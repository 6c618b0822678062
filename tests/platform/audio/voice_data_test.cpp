// Voice data decoding: PCM read back exactly, Vorbis within the codec's tolerance, the console's
// codec described to FFmpeg's decoder, and every malformed or unsupported description or stream
// refused with a reason rather than decoded as silence.
#include "orvix/audio/voice_data.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/support/fuzz_seeds.h"
#include "tools/fuzz/voice_data_input.h"
#include "tools/sound_data/voice_data_writer.h"

namespace orvix::audio {
namespace {

using namespace tarn::tools;

// Builds a big-endian description by hand: a 12-byte header starting with the tag 0x0165 and
// holding the stream count at bytes 8 and 9, then 20 bytes per stream with the rate at offset 4
// and the channel count at offset 17. Two streams give 12 + 2 * 20 = 52 bytes. Nothing is
// range-checked, so the refusal cases can ask for 0 or 7 streams, or 3 channels in one.
std::vector<uint8_t> XmaDescription(uint16_t streams, uint8_t channels_per_stream, uint32_t rate) {
  std::vector<uint8_t> d = {0x01, 0x65, 0, 16, 0, 0, 0, 0, uint8_t(streams >> 8), uint8_t(streams), 0, 0};
  for (uint16_t s = 0; s < streams; ++s) {
    const uint8_t r[4] = {uint8_t(rate >> 24), uint8_t(rate >> 16), uint8_t(rate >> 8), uint8_t(rate)};
    const uint8_t stream[20] = {0, 0, 0x5D, 0xC0, r[0], r[1], r[2], r[3], 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                channels_per_stream, 0, 3};
    d.insert(d.end(), stream, stream + 20);
  }
  return d;
}

// Runs both stages as a caller would. A description that fails to parse short-circuits the decode,
// so error then holds the parser's reason and out keeps whatever the caller passed in. The default
// limit is 1,048,576 frames, far above what these tests decode.
bool Decode(const std::vector<uint8_t>& description, const std::vector<uint8_t>& data, DecodedVoice& out,
            std::string& error, size_t max_frames = 1 << 20) {
  VoiceFormat format;
  return VoiceFormatParse(description, format, error) && VoiceDataDecode(format, data, max_frames, out, error);
}

TEST(VoiceDataTest, PcmDecodesExactly) {
  DecodedVoice v;
  std::string error;
  // Six words over two channels make three frames. The set covers both ends of the 16-bit range
  // and the steps around zero.
  const std::vector<int16_t> words = {-32768, -1, 0, 1, 32767, 12345};
  ASSERT_TRUE(Decode(WriteVoiceDescription(kVoicePcmTag, 2, 48000, 16), WriteVoicePcm16(words), v, error)) << error;
  EXPECT_EQ(v.channels, 2u);
  EXPECT_EQ(v.sample_rate, 48000u);
  ASSERT_EQ(v.frames(), 3u);
  // Exact comparison is sound here: a 16-bit integer fits a float's mantissa and dividing by a
  // power of two does not round. -32768 becomes -1.0, while 32767 stays just below 1.0.
  for (size_t i = 0; i < words.size(); ++i) EXPECT_EQ(v.samples[i], float(words[i]) / 32768.0f) << i;

  // Eight-bit samples centre on 128, so a byte b becomes (b - 128) / 128: 0 gives -1, 128 gives 0
  // and 255 gives 127/128.
  ASSERT_TRUE(Decode(WriteVoiceDescription(kVoicePcmTag, 1, 8000, 8), {0, 128, 255}, v, error)) << error;
  EXPECT_EQ(v.samples, (std::vector<float>{-1.0f, 0.0f, 127.0f / 128.0f})) << "8-bit samples are unsigned";
}

TEST(VoiceDataTest, VorbisDecodesWithinTheCodecsTolerance) {
  const std::vector<float> tone = VoiceTestTone(8192, 2, 44100, 440.0f);
  const std::vector<uint8_t> ogg = WriteVoiceVorbis(tone, 2, 44100, 0.6f);
  ASSERT_FALSE(ogg.empty());
  DecodedVoice v;
  std::string error;
  ASSERT_TRUE(Decode(WriteVoiceDescription(kVoiceVorbisTag, 2, 44100, 16), ogg, v, error)) << error;
  // Must stop the test on a mismatch, because the loop below indexes v.samples by the tone's size.
  ASSERT_EQ(v.frames(), 8192u) << "the stream's end position keeps its length";
  double err = 0, power = 0;
  for (size_t i = 0; i < tone.size(); ++i) {
    err += (v.samples[i] - tone[i]) * (v.samples[i] - tone[i]);
    power += tone[i] * tone[i];
  }
  // Dividing by the tone's own power makes the limit independent of its loudness: the error may
  // reach 5% of the signal.
  EXPECT_LT(std::sqrt(err / power), 0.05) << "relative RMS error";

  // The description says mono and the stream is stereo. v still holds the samples of the
  // successful decode above, so the emptiness check also shows that a refusal clears old output.
  EXPECT_FALSE(Decode(WriteVoiceDescription(kVoiceVorbisTag, 1, 44100, 16), ogg, v, error));
  EXPECT_NE(error.find("disagrees"), std::string::npos) << error;
  EXPECT_TRUE(v.samples.empty());
  std::vector<uint8_t> damaged = ogg;
  // XOR with a nonzero value changes every byte of the second half, while the first half stays
  // intact. Refusing the stream and returning a shorter result are both accepted; only the full
  // 8192 frames would be wrong.
  for (size_t i = ogg.size() / 2; i < ogg.size(); ++i) damaged[i] ^= 0x5A;
  DecodedVoice d;
  const bool decoded = Decode(WriteVoiceDescription(kVoiceVorbisTag, 2, 44100, 16), damaged, d, error);
  if (decoded) {
    EXPECT_LT(d.frames(), 8192u) << "a damaged tail is not decoded as if whole";
  }
  EXPECT_FALSE(Decode(WriteVoiceDescription(kVoiceVorbisTag, 2, 44100, 16), ogg, v, error, 4096)) << "too long";
}

TEST(VoiceDataTest, AVorbisStreamOfAnyLengthIsWrittenToItsEnd) {
  // Lengths that are not a whole number of the writer's chunks lost their last part.
  for (const int frames : {1, 1023, 1025, 4800, 2048}) {
    // Names the length in any failure, since all five share the same assertions.
    SCOPED_TRACE(frames);
    const std::vector<float> tone = VoiceTestTone(frames, 1, 48000, 440.0f);
    const std::vector<uint8_t> ogg = WriteVoiceVorbis(tone, 1, 48000, 0.6f);
    DecodedVoice v;
    std::string error;
    ASSERT_TRUE(Decode(WriteVoiceDescription(kVoiceVorbisTag, 1, 48000, 16), ogg, v, error)) << error;
    // Vorbis codes blocks of power-of-two size, so an exact count such as 1 or 1025 depends on the
    // end position stored in the stream to trim the last block.
    EXPECT_EQ(v.frames(), size_t(frames));
  }
}

TEST(VoiceDataTest, TheConsolesCodecIsDescribedToTheDecoderLittleEndian) {
  VoiceFormat f;
  std::string error;
  ASSERT_TRUE(VoiceFormatParse(XmaDescription(2, 2, 44100), f, error)) << error;
  EXPECT_EQ(f.codec, VoiceCodec::kXma);
  EXPECT_EQ(f.channels, 4u) << "the streams' channels add up";
  EXPECT_EQ(f.sample_rate, 44100u);
  // Eight bytes of header and 20 per stream, 48 here. The assertion guards the indexed reads
  // below, which reach offset 25.
  ASSERT_EQ(f.codec_config.size(), 8u + 2 * 20u) << "the decoder's size rule";
  EXPECT_EQ(f.codec_config[4], 2) << "stream count, little-endian";
  EXPECT_EQ(f.codec_config[8 + 4], 0x44) << "the rate 44100 = 0xAC44, little-endian";
  EXPECT_EQ(f.codec_config[8 + 5], 0xAC);
  EXPECT_EQ(f.codec_config[8 + 17], 2) << "the stream's channels";

  // A packet of zeros: the decoder either refuses it or gives samples of the described layout.
  DecodedVoice v;
  if (VoiceDataDecode(f, std::vector<uint8_t>(kVoiceXmaPacketBytes, 0), 1 << 20, v, error)) {
    // Two streams of two channels interleave four samples per frame, so a remainder would mean a
    // torn frame.
    EXPECT_EQ(v.samples.size() % 4, 0u);
  } else {
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(v.samples.empty());
  }
}

TEST(VoiceDataTest, MalformedAndUnsupportedDataIsRefusedWithAReason) {
  const std::vector<uint8_t> pcm = WriteVoicePcm16({1, 2, 3, 4});
  // The reason is a fragment that the error must contain, which proves that the intended check
  // refused the input and not some other one.
  struct Case {
    const char* name;
    std::vector<uint8_t> description;
    std::vector<uint8_t> data;
    const char* reason;
  };
  std::vector<uint8_t> short_pcm = WriteVoiceDescription(kVoicePcmTag, 1, 48000, 16);
  // Keeps the codec tag but cuts the description off at 10 bytes.
  short_pcm.resize(10);
  std::vector<uint8_t> short_xma = XmaDescription(2, 1, 48000);
  // Drops the last of 52 bytes, so the header still promises two streams while the second is one
  // byte short.
  short_xma.resize(short_xma.size() - 1);
  // Every other part of a case is kept plausible so that its own fault is the one reported. In the
  // partial frame case, for example, four samples over three channels leave one over.
  const Case cases[] = {
      {"no description", {}, pcm, "no format"},
      {"another codec", {0x00, 0x02, 0, 1}, pcm, "unsupported codec 0002"},
      {"short description", short_pcm, pcm, "short"},
      {"no channels", WriteVoiceDescription(kVoicePcmTag, 0, 48000, 16), pcm, "0 channels"},
      {"seven channels", WriteVoiceDescription(kVoicePcmTag, 7, 48000, 16), pcm, "7 channels"},
      {"rate 0", WriteVoiceDescription(kVoicePcmTag, 1, 0, 16), pcm, "rate of 0"},
      {"rate too high", WriteVoiceDescription(kVoicePcmTag, 1, 400000, 16), pcm, "rate of 400000"},
      {"24-bit", WriteVoiceDescription(kVoicePcmTag, 1, 48000, 24), pcm, "24-bit"},
      {"a partial frame", WriteVoiceDescription(kVoicePcmTag, 3, 48000, 16), pcm, "no whole number"},
      {"no streams", XmaDescription(0, 1, 48000), {}, "0 streams"},
      {"too many streams", XmaDescription(7, 1, 48000), {}, "7 streams"},
      {"streams past the description", short_xma, {}, "too short for 2 streams"},
      {"a stream of three channels", XmaDescription(1, 3, 48000), {}, "3 channels"},
      {"a partial packet", XmaDescription(1, 2, 48000), std::vector<uint8_t>(100, 0), "compressed packets"},
      {"not an Ogg stream", WriteVoiceDescription(kVoiceVorbisTag, 1, 48000, 16), pcm, "no Vorbis"},
  };
  // v and error are fresh for each case, so a reason left by an earlier case cannot satisfy the
  // check.
  for (const Case& c : cases) {
    DecodedVoice v;
    std::string error;
    EXPECT_FALSE(Decode(c.description, c.data, v, error)) << c.name;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
    EXPECT_TRUE(v.samples.empty()) << c.name;
  }
  DecodedVoice v;
  std::string error;
  // Four mono frames against a limit of three: the input is refused outright, not truncated to
  // fit.
  EXPECT_FALSE(Decode(WriteVoiceDescription(kVoicePcmTag, 1, 48000, 16), pcm, v, error, 3)) << "past max_frames";
  EXPECT_FALSE(VoiceDecode(std::vector<uint8_t>{0, 2}, pcm, 16, v)) << "the logging form refuses alike";
}

TEST(VoiceDataTest, SeedsAndTheirCutsDecodeOrAreRefused) {
  size_t decoded = 0;
  const size_t seeds = tarn::test::ReplaySeedsAndTheirCuts("voice_data_fuzz", 64, 97, [&](const uint8_t* d, size_t n) {
    DecodedVoice v;
    // A refusal is a valid outcome for a cut seed; only what does decode is held to the checks
    // below.
    if (!VoiceDataFuzzInput(d, n, v)) return;
    ++decoded;
    // Has to come before the modulo, which would divide by zero. A failed ASSERT leaves only this
    // lambda, not the whole test.
    ASSERT_NE(v.channels, 0u);
    EXPECT_EQ(v.samples.size() % v.channels, 0u);
    // A NaN fails both comparisons, so this rejects it along with samples out of range.
    for (float s : v.samples) ASSERT_TRUE(s >= -1.0f && s <= 1.0f);
  });
  // Without these two counts the test would also pass if no seeds were found or if every input
  // were refused.
  EXPECT_EQ(seeds, 4u);
  EXPECT_GE(decoded, 3u) << "the whole PCM and Vorbis seeds decode";
}

}  // namespace
}  // namespace orvix::audio
