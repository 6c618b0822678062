// A type-1 node's wave record written by the voice data writer, decoded out of the bank's blob:
// PCM to exact samples, and records, descriptions and data that leave the blob refused.
#include "game/sound/output/sound_wave_record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/sound/sound_engine_globals.h"
#include "orvix/memory/memory.h"
#include "tests/game/guest_kernel_fixture.h"
#include "tests/game/sound/fuzz/sound_wave_input.h"
#include "tests/support/fuzz_seeds.h"
#include "tools/sound_data/voice_data_writer.h"

namespace tarn::sound {
namespace {

using core::GuestRef;

// Each fixture test places writer output in a zeroed guest-heap blob, then hands SoundWaveDecode
// the blob and the record's offset. Place copies the bytes in, Record overlays them so a test can
// spoil a single word, and blob_ gives the bounds the decoder must respect. The exact-end test and
// the one-byte-past case pin those bounds from both sides. The two tests outside the fixture build
// raw inputs instead and pass them to SoundWaveInputRun.
constexpr uint32_t kBlobBytes = 512;
constexpr uint32_t kWaveAt = 32;

class SoundWaveRecordTest : public test::GuestKernelTest {
 protected:
  void SetUp() override {
    GuestKernelTest::SetUp();
    *g_sound_heap_bytes = 0;
    blob_ = {SoundHeapAlloc(kBlobBytes), kBlobBytes};
    std::memset(orvix::memory::Memory::active()->At<uint8_t>(blob_.base), 0, kBlobBytes);
  }
  void TearDown() override {
    SoundHeapFree(blob_.base);
    GuestKernelTest::TearDown();
  }
  // The ASSERT leaves only this helper, not the calling test, so a wave that does not fit is
  // simply not copied and the test runs on.
  void Place(const std::vector<uint8_t>& bytes, uint32_t at) {
    ASSERT_LE(at + bytes.size(), kBlobBytes);
    std::memcpy(orvix::memory::Memory::active()->At<uint8_t>(blob_.base + at), bytes.data(), bytes.size());
  }
  SoundWaveRecord& Record() { return GuestRef<SoundWaveRecord>(blob_.base + kWaveAt); }

  SoundBlob blob_{};
};

// Three interleaved stereo frames: (0, 32767), (-32768, 16384) and (-1, 1). They cover both ends
// of the 16-bit range and the smallest steps around zero.
const std::vector<int16_t> kStereo = {0, 32767, -32768, 16384, -1, 1};

std::vector<uint8_t> StereoWave() {
  return tools::WriteSoundWave(tools::WriteVoiceDescription(tools::kVoicePcmTag, 2, 24000, 16),
                               tools::WriteVoicePcm16(kStereo));
}

TEST_F(SoundWaveRecordTest, AWrittenPcmWaveDecodesToItsExactSamples) {
  Place(StereoWave(), kWaveAt);
  orvix::audio::DecodedVoice voice;
  ASSERT_TRUE(SoundWaveDecode(blob_, kWaveAt, voice));
  EXPECT_EQ(voice.channels, 2u);
  EXPECT_EQ(voice.sample_rate, 24000u);
  ASSERT_EQ(voice.samples.size(), kStereo.size());
  // Exact comparison works because a 16-bit value fits a float's mantissa and dividing by 32768
  // only changes the exponent: 16384 gives 0.5 and -32768 gives -1.0.
  for (size_t i = 0; i < kStereo.size(); ++i) EXPECT_EQ(voice.samples[i], float(kStereo[i]) / 32768.0f) << i;
}

TEST_F(SoundWaveRecordTest, ARecordWhosePartsLeaveTheBlobIsRefused) {
  const uint32_t wave_bytes = uint32_t(StereoWave().size());
  struct Case {
    const char* name;
    uint32_t at;  // where the record is looked for
    uint32_t field, value;  // a word of the record overwritten (field 5 = none)
  };
  // Wrapping values catch bounds checks that add in 32 bits: a 20-byte span from UINT32_MAX - 4
  // would end at 15 and look in range. In the one-byte-past case, 12 is the size of the six
  // samples at the wave's end.
  const Case cases[] = {
      {"record past the end", kBlobBytes - 8, 5, 0},
      {"record offset wraps", UINT32_MAX - 4, 5, 0},
      {"wrong magic", kWaveAt, 0, 0x52494646},
      {"description past the end", kWaveAt, 1, kBlobBytes},
      {"description offset wraps", kWaveAt, 1, UINT32_MAX - 2},
      {"description bytes wrap", kWaveAt, 2, UINT32_MAX},
      {"data runs one byte past the end", kWaveAt, 4, kBlobBytes - kWaveAt - (wave_bytes - 12) + 1},
      {"data offset wraps", kWaveAt, 3, UINT32_MAX - 1},
      {"no data", kWaveAt, 4, 0},
      {"no description", kWaveAt, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Placing the wave again undoes the previous case's overwritten word, so a refusal comes from
    // this case alone.
    Place(StereoWave(), kWaveAt);
    if (c.field < 5) (&Record().magic)[c.field] = c.value;
    orvix::audio::DecodedVoice voice;
    EXPECT_FALSE(SoundWaveDecode(blob_, c.at, voice));
  }
}

TEST_F(SoundWaveRecordTest, DataThatEndsExactlyAtTheBlobsEndIsRead) {
  const std::vector<uint8_t> wave = StereoWave();
  const uint32_t at = kBlobBytes - uint32_t(wave.size());
  Place(wave, at);
  orvix::audio::DecodedVoice voice;
  EXPECT_TRUE(SoundWaveDecode(blob_, at, voice));
  EXPECT_EQ(voice.frames(), 3u);
}

// The fuzz target's seeds, whole and cut short: a cut wave is refused or decodes inside the blob.
TEST(SoundWaveSeedsTest, EverySeedAndEveryCutOfItDecodesInsideTheBlobOrIsRefused) {
  const size_t seeds = test::ReplaySeedsAndTheirCuts("sound_wave_fuzz", 64, 5, [](const uint8_t* data, size_t size) {
    EXPECT_EQ(test::SoundWaveInputRun(data, size), "") << size << " bytes";
  });
  // Without this floor, a missing seed folder would let the test pass having checked nothing.
  EXPECT_GE(seeds, 3u);
}

// Writer output with random bytes changed: offsets, counts and descriptions that no writer makes.
TEST(SoundWaveRandomTest, WavesWithRandomBytesChangedDecodeInsideTheBlobOrAreRefused) {
  std::vector<uint8_t> seed = {0, 0, 0, 8};
  seed.resize(12);
  const std::vector<uint8_t> wave = StereoWave();
  seed.insert(seed.end(), wave.begin(), wave.end());
  seed.resize(seed.size() + 8);
  // The fixed seed makes a failing round number repeatable. Changes may hit the 12 bytes before
  // the wave and the 8 after it as well.
  std::mt19937 random(165);
  for (int round = 0; round < 300; ++round) {
    std::vector<uint8_t> input = seed;
    const int changes = 1 + int(random() % 4);
    for (int c = 0; c < changes; ++c) input[random() % input.size()] = uint8_t(random());
    ASSERT_EQ(test::SoundWaveInputRun(input.data(), input.size()), "") << "round " << round;
  }
}

}  // namespace
}  // namespace tarn::sound
