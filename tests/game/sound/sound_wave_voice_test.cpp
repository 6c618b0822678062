// Bank wave entries written by the bank wave writer, described for the device and played by wave
// voices through the console audio stand-in: the description's fields, the checks that report
// error 30 (channels, a streamed wave without split sizes, the format tag) and the refusal of a
// wave that leaves the bank's blocks; a resident tone heard at its pitch, its played seconds, its
// end freeing the holder, stops and the refusals of wave voices; the fuzz target's seeds.
#include "game/sound/output/sound_wave_voice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/api_a/sound_param_quads.h"
#include "game/sound/output/sound_output_lists.h"
#include "game/sound/output/sound_output_start.h"
#include "tests/game/sound/fuzz/sound_bank_wave_input.h"
#include "tests/game/sound/sound_platform_voice_fixture.h"
#include "tests/support/fuzz_seeds.h"
#include "tools/sound_data/bank_wave_writer.h"

namespace tarn::sound {
namespace {

using core::GuestRef;
using tools::BankWaveImage;
using tools::BankWaveSpec;

// Bank images are built from a BankWaveSpec, optionally damaged, copied into guest blocks and
// described by SoundOutputDescribeWave. Describe leaves the guest addresses in header_, data_ and
// desc_, and later steps work from desc_: D reads its fields, Info addresses its inner part, and
// SoundOutWaveVoiceCreate plays it. A voice then advances only as audio passes are run. Tests that
// play or refuse a voice compare the sound heap's byte count before and after, and an ended or
// stopped voice needs SoundOutReleaseListService to run before that comparison.
constexpr uint32_t kToneFramesWave = 4800;

// Writes a 1000 Hz sine at half scale, with the same sample in every channel of a frame. At 48000
// frames a second a period is 48 frames, so frame 4 has sin = 0.5 and becomes 8192. At another
// rate the pitch shifts in proportion.
std::vector<uint8_t> TonePcm(uint32_t frames, uint32_t channels) {
  std::vector<int16_t> s;
  for (uint32_t i = 0; i < frames; ++i)
    for (uint32_t c = 0; c < channels; ++c) s.push_back(int16_t(std::lround(0.5 * 32767.0 * std::sin(2.0 * M_PI * 1000.0 * i / 48000.0))));
  return tools::BankWavePcm16(s);
}

class SoundWaveVoiceTest : public test::SoundPlatformVoiceFixture {
 protected:
  void SetUp() override {
    SoundPlatformVoiceFixture::SetUp();
    *g_sound_output_globals = SoundOutputGlobals{};
    // Device writes through device_, so the block has to exist before Device(2) sets the default
    // stereo format.
    device_ = Block(sizeof(SoundOutDeviceBase));
    description_ = Block(sizeof(SoundItemSet));  // the engine's description record: an empty one
    Device(2);
  }
  void TearDown() override {
    // Frees holders still waiting on the release list before the base fixture is taken down,
    // including those of a test that stopped early.
    SoundOutReleaseListFreeAll();
    SoundPlatformVoiceFixture::TearDown();
  }
  void Device(uint32_t channels) {
    GuestRef<SoundOutDeviceBase>(device_).format = SoundOutFormat{kSoundOutFormatPcm16, 16, channels, 48000};
  }
  uint32_t Copy(const std::vector<uint8_t>& bytes) {
    // Empty input becomes guest address 0 instead of a zero-sized block.
    if (bytes.empty()) return 0;
    const uint32_t b = Block(uint32_t(bytes.size()));
    std::copy(bytes.begin(), bytes.end(), &GuestRef<uint8_t>(b));
    return b;
  }
  // Loads the image's blocks and describes its entry; the answer.
  uint32_t Describe(const BankWaveImage& image, size_t entry = 0) {
    // Every call copies the image into new blocks and moves header_, data_ and desc_ to them, so
    // damage from an earlier case cannot carry over. Addresses taken from Info or D before the
    // call still refer to the older description.
    header_ = Copy(image.header);
    data_ = Copy(image.data);
    desc_ = Block(sizeof(SoundOutWaveDesc));
    // The slot is set to 2 beforehand because a report is recognised by the slot reading 1.
    // Without this, a report from an earlier case would still show.
    report_().slots[kSoundOutWaveReport] = 2;
    return SoundOutputDescribeWave(device_, Copy(image.entries[entry]), desc_, data_, header_,
                                   uint32_t(image.data.size()), uint32_t(image.header.size()));
  }
  static SoundReportTables& report_() { return *g_sound_report_tables; }
  bool Reported() { return report_().slots[kSoundOutWaveReport] == 1; }
  SoundOutWaveDesc& D() { return GuestRef<SoundOutWaveDesc>(desc_); }
  // The wave query functions and SoundOutWaveVoiceOpen take the address of the info part, while
  // SoundOutWaveVoiceCreate and SoundOutWaveIsStreamed take the whole description.
  uint32_t Info() { return desc_ + uint32_t(offsetof(SoundOutWaveDesc, info)); }
  uint32_t Once() { return Settings(kSoundOutRatioUnity, 0, 64, 0); }

  BankWaveSpec MonoTone() { return BankWaveSpec{.id = 0x51, .channels = 1, .frames = kToneFramesWave, .data = TonePcm(kToneFramesWave, 1)}; }

  uint32_t device_ = 0, description_ = 0, header_ = 0, data_ = 0, desc_ = 0;
};

TEST_F(SoundWaveVoiceTest, AResidentEntryIsDescribedWithItsDataInTheBanksDataBlock) {
  // Eight mono 16-bit frames fill 16 bytes, which is why the second entry's data is expected at
  // data_ + 16.
  BankWaveSpec first{.id = 9, .channels = 1, .frames = 8, .data = std::vector<uint8_t>(16, 1)};
  BankWaveSpec w{.id = 0x1234, .channels = 2, .rate = 44100, .frames = 100, .data = TonePcm(100, 2),
                 .second_voice = 1, .register_arg = 5};
  const BankWaveImage image = tools::WriteBankWaves({first, w});
  const uint32_t answer = Describe(image, 1);
  EXPECT_EQ(answer, data_ + 16);
  EXPECT_FALSE(Reported());
  const SoundOutWaveDesc& d = D();
  EXPECT_EQ(d.h.id, 0x1234u);
  EXPECT_EQ(d.h.type, 1u);
  EXPECT_EQ(d.info.sample_rate, 44100u);
  EXPECT_EQ(d.info.bits, 16u);
  EXPECT_EQ(d.info.channels, 2u);
  EXPECT_EQ(d.info.register_arg, 5u);
  EXPECT_EQ(d.info.second_voice, 1u);
  EXPECT_EQ(d.info.segment.stream, 0u);
  EXPECT_EQ(d.info.segment.memory, data_ + 16);
  // 100 frames of 2 channels at 2 bytes a sample.
  EXPECT_EQ(d.info.segment.bytes, 400u);
  EXPECT_EQ(d.info.segment.frames, 100u);
  EXPECT_EQ(d.info.xma_format, 0u);
  EXPECT_EQ(SoundOutWaveIsStreamed(desc_), 0u);
  EXPECT_EQ(SoundOutWaveChannels(Info()), 2u);
  EXPECT_EQ(SoundOutWaveFlag(Info()), 1u);
  // Duration is in seconds with 16 fraction bits, cut down to a whole number: 100 / 44100 * 65536
  // is 148.6, so 148 is expected.
  EXPECT_EQ(SoundOutWaveDuration(Info()), int32_t(100.0 / 44100.0 * 65536.0));
  // Room for three words, read back below as bits, channels and rate.
  const uint32_t out = Block(12);
  SoundOutWaveFormatGet(Info(), out);
  EXPECT_EQ(GuestRef<be<uint32_t>>(out), 16u);
  EXPECT_EQ(GuestRef<be<uint32_t>>(out + 4), 2u);
  EXPECT_EQ(GuestRef<be<uint32_t>>(out + 8), 44100u);
}

TEST_F(SoundWaveVoiceTest, EntriesAreCheckedAndThoseOutsideTheBankAreRefused) {
  struct Case {
    const char* name;
    BankWaveSpec plan;
    uint32_t device_channels;
    // Changes the written image before it is copied to the guest; null leaves it intact. For
    // example, the mono tone is 4800 * 2 = 9600 bytes, so moving its data offset to 2 makes it end
    // at 9602, past its block.
    void (*damage)(BankWaveImage&);
    // Two separate outcomes: refused means the answer is 0, reported means the error slot was set.
    // A report alone does not refuse the wave, as stereo on a mono device shows.
    bool refused, reported;
  } cases[] = {
      {"resident PCM", MonoTone(), 2, nullptr, false, false},
      {"stereo on a mono device: reported, still described", BankWaveSpec{.channels = 2, .frames = 4, .data = TonePcm(4, 2)}, 1, nullptr, false, true},
      {"XMA format tag", BankWaveSpec{.channels = 1, .frames = 4, .data = std::vector<uint8_t>(64, 0), .xma = true}, 2, nullptr, false, false},
      {"another format tag", BankWaveSpec{.channels = 1, .frames = 4, .data = std::vector<uint8_t>(64, 0), .xma = true}, 2,
       [](BankWaveImage& i) { i.header[1] = 0x66; }, false, true},
      {"streamed", BankWaveSpec{.channels = 1, .data = std::vector<uint8_t>(64, 0), .streamed = true, .stream_offset = 4096}, 2, nullptr, false, false},
      {"streamed without split sizes", BankWaveSpec{.channels = 1, .data = std::vector<uint8_t>(64, 0), .streamed = true}, 2,
       [](BankWaveImage& i) { tools::SetBankWaveWord(i.entries[0], 48, 0); }, false, true},
      {"data offset past the block", MonoTone(), 2, [](BankWaveImage& i) { tools::SetBankWaveWord(i.entries[0], 16, 2); }, true, true},
      {"data size past the block", MonoTone(), 2,
       [](BankWaveImage& i) { tools::SetBankWaveWord(i.entries[0], 76, 1); }, true, true},
      {"split sizes that wrap", MonoTone(), 2,
       [](BankWaveImage& i) { tools::SetBankWaveWord(i.entries[0], 76, 0xFFFFFFFF); }, true, true},
      {"offset that wraps", MonoTone(), 2, [](BankWaveImage& i) { tools::SetBankWaveWord(i.entries[0], 16, 0xFFFFFFF0); }, true, true},
      {"format description past the header", BankWaveSpec{.channels = 1, .frames = 4, .data = std::vector<uint8_t>(64, 0), .xma = true}, 2,
       [](BankWaveImage& i) { tools::SetBankWaveWord(i.entries[0], 12, 24); }, true, true},
      {"stream reference past the header", BankWaveSpec{.channels = 1, .data = std::vector<uint8_t>(64, 0), .streamed = true}, 2,
       [](BankWaveImage& i) { tools::SetBankWaveWord(i.entries[0], 100, 16); }, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BankWaveImage image = tools::WriteBankWaves({c.plan});
    if (c.damage != nullptr) c.damage(image);
    // Set for each case because one of them needs a mono device, and the format would otherwise
    // stay for the cases after it.
    Device(c.device_channels);
    const uint32_t answer = Describe(image);
    EXPECT_EQ(answer == 0, c.refused);
    EXPECT_EQ(Reported(), c.reported);
    // Checked for refused entries too, so a filled-in description does not prove that the wave was
    // accepted; only the answer tells.
    EXPECT_EQ(D().info.channels, c.plan.channels) << "the description is complete";
    if (c.refused) {
      // A caller that ignores the 0 answer must still be unable to open a voice from this
      // description.
      EXPECT_EQ(SoundOutWaveVoiceOpen(Info()), 0u) << "nothing plays from outside the bank";
    } else if (c.plan.streamed) {
      // A streamed wave has no resident data address to return, so its answer is the plain value
      // 1, even when missing split sizes were reported.
      EXPECT_EQ(answer, 1u);
    }
  }
}

TEST_F(SoundWaveVoiceTest, AResidentToneIsHeardAtItsPitchAndItsEndFreesTheHolder) {
  ASSERT_NE(Describe(tools::WriteBankWaves({MonoTone()})), 0u);
  const uint32_t settings = Once();
  // Read after the settings are made, so that only what the voice itself takes and gives back can
  // change the count.
  const uint32_t bytes = *g_sound_heap_bytes;
  const uint32_t holder = SoundOutWaveVoiceCreate(desc_, settings, 0, 0, description_);
  ASSERT_NE(holder, kSoundOutVoiceRefused);
  EXPECT_EQ(GuestRef<SoundOutVoiceHolder>(holder).desc, desc_);
  const Heard h = Listen(0, 8);
  EXPECT_NEAR(h.frequency, 1000.0, 5.0);
  // The eight passes heard above are 256 frames each: 2048 / 48000 is about 0.0427 seconds.
  EXPECT_NEAR(SoundOutVoiceHolderSeconds(holder), 8.0 * 256 / 48000.0, 1e-4);
  EXPECT_EQ(SoundOutVoiceHolderPoll(holder), 1u);
  // The tone's 4800 frames last 18.75 passes. Eight have run already, so 32 more go well beyond
  // its end.
  for (int i = 0; i < 32; ++i) orvix::console::AudioRunPass();  // past its 100 ms
  EXPECT_EQ(SoundOutVoiceHolderPoll(holder), 0u) << "ended";
  // The heap count is compared only after this call, and the holder must not be used from here on.
  SoundOutReleaseListService();
  EXPECT_EQ(*g_sound_heap_bytes, bytes) << "the holder and its voice are gone";
}

TEST_F(SoundWaveVoiceTest, AnUpdateOfAnEndedVoiceAnswersZeroAndDropsTheHolder) {
  ASSERT_NE(Describe(tools::WriteBankWaves({MonoTone()})), 0u);
  const uint32_t settings = Once();
  // An empty change record, made before the heap count is read so that it cannot disturb the
  // comparison.
  const uint32_t change = Block(sizeof(SoundItemSet));
  const uint32_t bytes = *g_sound_heap_bytes;
  const uint32_t holder = SoundOutWaveVoiceCreate(desc_, settings, 0, 0, description_);
  ASSERT_NE(holder, kSoundOutVoiceRefused);
  EXPECT_EQ(SoundOutWaveVoiceUpdate(holder, settings, change), 1u);
  for (int i = 0; i < 32; ++i) orvix::console::AudioRunPass();
  // A 0 answer means the caller has lost the holder: the update itself lets go of it, with no
  // separate stop or poll.
  EXPECT_EQ(SoundOutWaveVoiceUpdate(holder, settings, change), 0u);
  SoundOutReleaseListService();
  EXPECT_EQ(*g_sound_heap_bytes, bytes) << "the holder and its voice are gone";
}

TEST_F(SoundWaveVoiceTest, AFailedStopKeepsTheHolderAndASucceededOneLetsItGo) {
  ASSERT_NE(Describe(tools::WriteBankWaves({MonoTone()})), 0u);
  const uint32_t settings = Once();
  const uint32_t bytes = *g_sound_heap_bytes;
  const uint32_t holder = SoundOutWaveVoiceCreate(desc_, settings, 0, 0, description_);
  ASSERT_NE(holder, kSoundOutVoiceRefused);
  SoundOutPlatformVoice& v = GuestRef<SoundOutPlatformVoice>(GuestRef<SoundOutVoiceHolder>(holder).voice);
  // The real library voice is kept aside because it has to be put back. With 0 left in place the
  // second stop would fail as well, and the holder would never be let go.
  const uint32_t library = v.library_voice;
  v.library_voice = 0;  // the library refuses the stop
  SoundOutVoiceHolderStop(holder);
  // The voice is still attached after the failed stop, which is what makes a second attempt
  // possible.
  EXPECT_NE(GuestRef<SoundOutVoiceHolder>(holder).voice, 0u);
  v.library_voice = library;
  SoundOutVoiceHolderStop(holder);
  SoundOutReleaseListService();
  EXPECT_EQ(*g_sound_heap_bytes, bytes);
  // Holder address 0 is accepted by these calls: hold and poll answer 0, and the seconds come back
  // as the unset marker rather than as a time of zero.
  EXPECT_EQ(SoundOutVoiceHolderHold(0), 0u);
  EXPECT_EQ(SoundOutVoiceHolderPoll(0), 0u);
  EXPECT_EQ(SoundOutVoiceHolderSeconds(0), kSoundUnsetMarker);
}

TEST_F(SoundWaveVoiceTest, WavesAWaveVoiceCannotPlayAreRefusedWithNothingKept) {
  struct Case {
    const char* name;
    BankWaveSpec plan;
    uint32_t kind;
  } cases[] = {
      {"streamed", BankWaveSpec{.channels = 1, .data = std::vector<uint8_t>(64, 0), .streamed = true}, 1},
      {"kind 2", MonoTone(), 2},
      {"seven channels", BankWaveSpec{.channels = 7, .frames = 4, .data = std::vector<uint8_t>(56, 0)}, 1},
      {"no channels", BankWaveSpec{.channels = 0, .frames = 4, .data = std::vector<uint8_t>(56, 0)}, 1},
      {"8 bits", BankWaveSpec{.channels = 1, .bits = 8, .frames = 4, .data = std::vector<uint8_t>(4, 0)}, 1},
  };
  // An eight-channel device keeps the seven-channel wave within the device's own count, so its
  // refusal has to come from the wave voice.
  Device(8);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BankWaveSpec plan = c.plan;
    plan.kind = c.kind;
    // The answer is not checked, because describing may succeed for a wave that cannot be played:
    // a streamed one answers 1 and is refused only when the voice is created.
    Describe(tools::WriteBankWaves({plan}));
    const uint32_t settings = Once();
    const uint32_t bytes = *g_sound_heap_bytes;
    EXPECT_EQ(SoundOutWaveVoiceCreate(desc_, settings, 0, 0, description_), kSoundOutVoiceRefused);
    // Compared with no release list service in between, so a refused creation has to give back
    // whatever it took before it returns.
    EXPECT_EQ(*g_sound_heap_bytes, bytes);
  }
}

TEST(SoundBankWaveSeedsTest, EverySeedAndEveryCutOfItStaysInsideTheBankOrIsRefused) {
  const size_t seeds = tarn::test::ReplaySeedsAndTheirCuts("sound_bank_wave_fuzz", 128, 7, [](const uint8_t* data, size_t size) {
    EXPECT_EQ(tarn::test::SoundBankWaveInputRun(data, size), "") << size << " bytes";
  });
  // Guards against a run that finds too few seeds and so proves nothing.
  EXPECT_GE(seeds, 5u);
}

TEST(SoundBankWaveRandomTest, EntriesWithRandomWordsStayInsideTheBankOrAreRefused) {
  BankWaveSpec mono{.id = 1, .channels = 1, .frames = 32, .data = std::vector<uint8_t>(64, 3)};
  BankWaveSpec xma{.id = 2, .channels = 1, .frames = 32, .data = std::vector<uint8_t>(64, 0), .xma = true};
  const BankWaveImage a = tools::WriteBankWaves({mono}), b = tools::WriteBankWaves({xma});
  const std::vector<uint8_t> seeds[] = {tools::BankWaveFuzzInput(a.entries[0], a.header, a.data),
                                        tools::BankWaveFuzzInput(b.entries[0], b.header, b.data)};
  std::mt19937 random(172);
  for (int round = 0; round < 200; ++round) {
    // Even rounds start from the PCM entry and odd rounds from the XMA one, so both description
    // paths get damaged.
    std::vector<uint8_t> input = seeds[round % 2];
    const int changes = 1 + int(random() % 4);
    // The positions run from byte 8 to byte 108 in steps of 4, so bytes 8 to 111 can change while
    // the header and data blocks behind them stay as written. Two changes may land on the same
    // word.
    for (int c = 0; c < changes; ++c) {
      // Whole words of the entry: offsets and sizes no writer makes.
      const size_t at = 8 + 4 * (random() % 26);
      for (int k = 0; k < 4; ++k) input[at + k] = uint8_t(random());
    }
    ASSERT_EQ(tarn::test::SoundBankWaveInputRun(input.data(), input.size()), "") << "round " << round;
  }
}

}  // namespace
}  // namespace tarn::sound
