// The rate converter on real guest records, driven through its class-table slots, pulling a
// scripted source node: attachment ratios, worked output samples per step, history across blocks,
// partial blocks, silence, holds and a buffer that cannot grow.
#include "game/sound/output/sound_out_converter.h"

#include <gtest/gtest.h>

#include <vector>

#include "bridge/guest_invoke.h"
#include "game/core/guest_ref.h"
#include "game/sound/manager/sound_voice_services.h"
#include "game/sound/sound_engine_globals.h"
#include "orvix/registration/guest_function.h"
#include "tests/game/guest_kernel_fixture.h"

namespace tarn::sound {

// The scripted source: interleaved samples handed out in order, at most `limit` frames a pull.
struct ConverterTestScript {
  // For stereo the two channels alternate, so a frame is two entries here and the cursor counts
  // single samples, not frames.
  std::vector<int16_t> samples;
  size_t cursor = 0;
  uint32_t channels = 1;
  // The default caps nothing, so the source delivers exactly what is asked. A smaller value makes
  // a short delivery, as in the partial block test.
  uint32_t limit = UINT32_MAX;
  int32_t status = 0;
  uint32_t pulls = 0;
  uint32_t last_asked = 0;
};
// The pull routine is a free function reached through a guest address, so the script it reads has
// to be a global. SetUp resets it because it would otherwise carry over from one test to the next.
ConverterTestScript g_converter_script;

// Answers with the smaller of the asked frames and `limit`, and records what was asked. The tests
// use `last_asked` to see how many input frames the converter worked out for a block, and `pulls`
// to see whether it went to its source at all.
int32_t SoundOutConverterTestSourcePull(uint32_t, uint32_t request, uint32_t produced, uint32_t) {
  ConverterTestScript& s = g_converter_script;
  const SoundOutPullRequest& r = core::GuestRef<SoundOutPullRequest>(request);
  s.pulls++;
  s.last_asked = r.frames;
  const uint32_t frames = std::min<uint32_t>(r.frames, s.limit);
  for (uint32_t i = 0; i < frames * s.channels; ++i) {
    // Past the end of the script the source hands out zeros, and the cursor still moves on. A test
    // may therefore script fewer samples than the converter asks for without reading outside the
    // vector.
    const int16_t v = s.cursor < s.samples.size() ? s.samples[s.cursor] : 0;
    ++s.cursor;
    core::GuestRef<be<int16_t>>(r.destination + i * 2) = v;
  }
  // The count is written whatever the status is, so a held or silent answer can still come with
  // frames, which the partial block test relies on.
  core::GuestRef<be<uint32_t>>(produced) = frames;
  return s.status;
}
TARN_GUEST_FUNCTION(SoundOutConverterTestSourcePull);

namespace {

using core::GuestRef;

constexpr uint32_t kOwnRate = 48000;

// Holds one converter at a time and the sources made for it. Tests that loop over cases delete the
// converter themselves and set `conv_` back to 0. The sources pile up in `sources_` until
// TearDown.
class SoundOutConverterTest : public tarn::test::GuestKernelTest {
 protected:
  void SetUp() override {
    GuestKernelTest::SetUp();
    *g_sound_heap_bytes = 0;
    // The class tables have to be filled before the first creation, because creation and the calls
    // after it go through their slots.
    SoundOutNodeTablesStaticInit();
    SoundOutConverterTablesStaticInit();
    g_converter_script = {};
    table_ = SoundHeapAlloc(sizeof(SoundOutClassTable));
    // Every slot is cleared first, so the pull slot set below is the one entry with a target in
    // the source's class table.
    for (uint32_t i = 0; i < kSoundOutClassSlotCount; ++i) GuestRef<SoundOutClassTable>(table_).slots[i] = 0;
    GuestRef<SoundOutClassTable>(table_).slots[kSoundOutSlotPull] = TARN_GUEST_ADDRESS(SoundOutConverterTestSourcePull);
    // One block serves as all the small guest arguments: the result slot at offset 0, the pull
    // request at 16, the produced count at 32, a second result slot at 40 and a format at 48. A
    // new argument must not overlap one that is still in use.
    scratch_ = SoundHeapAlloc(64);
    // 4096 bytes hold 2048 16-bit samples, the same bound that Pull uses when it reads the output
    // back.
    out_ = SoundHeapAlloc(4096);
  }
  void TearDown() override {
    // A test may end with its failure filter still set, as the buffer test does, so it is removed
    // here before the next test allocates.
    SoundHeapSetFailureFilter({});
    for (const uint32_t n : sources_) SoundHeapFree(n);
    if (conv_ != 0) SoundOutCallDelete(conv_, kSoundOutDeleteFree);
    SoundHeapFree(table_);
    SoundHeapFree(scratch_);
    SoundHeapFree(out_);
    // SetUp put the byte count at 0, so anything a test allocated and did not give back shows up
    // here as a remainder.
    EXPECT_EQ(*g_sound_heap_bytes, 0u) << "the engine heap is not back at its start";
    GuestKernelTest::TearDown();
  }
  // Makes a flowing leaf node whose pull slot leads to the script. The rate, channels and bits are
  // what the converter sees when it is attached; the samples themselves come from the global
  // script, so two sources would share one cursor.
  uint32_t Source(uint32_t rate, uint32_t channels = 1, uint32_t bits = 16) {
    const uint32_t n = SoundHeapAlloc(sizeof(SoundOutNode));
    SoundOutNode& node = GuestRef<SoundOutNode>(n);
    node.vtable = table_;
    node.hold_state = kSoundOutFlowing;
    node.source_count = 0;
    node.format = SoundOutFormat{kSoundOutFormatPcm16, bits, channels, rate};
    sources_.push_back(n);
    return n;
  }
  // A converter made and initialised with an output at kOwnRate.
  void MakeConverter() {
    const uint32_t slot = scratch_;
    const uint32_t format = scratch_ + 48;
    GuestRef<be<uint32_t>>(slot) = 0;
    GuestRef<SoundOutFormat>(format) = SoundOutFormat{kSoundOutFormatPcm16, 16, 1, kOwnRate};
    // The ASSERT macros need a function returning void, which is why the helper stores the
    // converter in `conv_` and does not return it.
    ASSERT_EQ(SoundOutCreateB(slot, format), 0);
    conv_ = GuestRef<be<uint32_t>>(slot);
  }
  void Attach(uint32_t source_rate, uint32_t channels = 1) {
    MakeConverter();
    ASSERT_EQ(SoundOutCallAddSource(conv_, Source(source_rate, channels)), 0);
    // The script must deliver as many samples per frame as the attached format promises. A test
    // that resets the script afterwards falls back to one channel.
    g_converter_script.channels = channels;
  }
  SoundOutRateConverter& C() { return GuestRef<SoundOutRateConverter>(conv_); }
  // One pull of frames frames; the output samples read back from the guest buffer.
  int32_t Pull(uint32_t frames, std::vector<int16_t>* samples = nullptr) {
    const uint32_t request = scratch_ + 16;
    const uint32_t produced = scratch_ + 32;
    GuestRef<SoundOutPullRequest>(request) = SoundOutPullRequest{frames, out_};
    // Cleared before the call, so a pull that leaves the count alone reads back as 0 frames. The
    // hold checks depend on this.
    GuestRef<be<uint32_t>>(produced) = 0;
    const int32_t status = SoundOutCallPull(conv_, request, produced, 0);
    produced_ = GuestRef<be<uint32_t>>(produced);
    if (samples) {
      samples->clear();
      // The produced count is in frames and is turned into samples by the converter's own channel
      // count: 4 stereo frames give 8 entries.
      const uint32_t count = produced_ * C().base.node.format.channels;
      for (uint32_t i = 0; i < count && i < 2048; ++i) samples->push_back(GuestRef<be<int16_t>>(out_ + 2 * i));
    }
    return status;
  }
  // On a ramp the value shows the position it was taken from. With `by` at 100, an output of 150
  // lies halfway between input frames 1 and 2.
  static std::vector<int16_t> Ramp(int n, int by) {
    std::vector<int16_t> v;
    for (int i = 0; i < n; ++i) v.push_back(int16_t(i * by));
    return v;
  }

  uint32_t table_ = 0, scratch_ = 0, out_ = 0, conv_ = 0, produced_ = 0;
  std::vector<uint32_t> sources_;
};

TEST_F(SoundOutConverterTest, CreationInitialisesThroughSlotFiveOrLeavesTheSlotEmpty) {
  MakeConverter();
  EXPECT_EQ(C().base.node.vtable, g_sound_out_converter_table.address());
  EXPECT_EQ(uint32_t(C().base.node.format.rate), kOwnRate);
  // The shift turns frames into bytes: 1 for mono, since 1 << 1 is the 2 bytes of a frame, and 2
  // for stereo.
  EXPECT_EQ(uint32_t(C().base.shift), 1u);
  EXPECT_EQ(uint32_t(C().base.frame_bytes), 2u);
  EXPECT_EQ(uint32_t(C().base.step), kSoundOutUnitStep);
  EXPECT_EQ(uint32_t(C().base.restart), 1u);
  EXPECT_EQ(uint32_t(C().base.no_unrolled), 1u);

  // Slot 5 again (a chain re-initialising its converter): a new output rate is taken, a refused
  // format changes nothing.
  const uint32_t again = scratch_ + 48;
  GuestRef<SoundOutFormat>(again) = SoundOutFormat{kSoundOutFormatPcm16, 16, 2, 32000};
  // Initialising answers 1 for accepted and 0 for refused, unlike the creator, which answers 0 and
  // -1.
  EXPECT_EQ(SoundOutCallInit(conv_, again), 1u);
  EXPECT_EQ(uint32_t(C().base.node.format.rate), 32000u);
  EXPECT_EQ(uint32_t(C().base.shift), 2u);
  GuestRef<SoundOutFormat>(again) = SoundOutFormat{kSoundOutFormatPcm16, 16, 6, 96000};
  EXPECT_EQ(SoundOutCallInit(conv_, again), 0u);
  EXPECT_EQ(uint32_t(C().base.node.format.rate), 32000u);
  EXPECT_EQ(uint32_t(C().base.node.format.channels), 2u);

  // A format slot 4 refuses: the converter is deleted and the slot cleared; no memory: -1 too.
  const uint32_t slot = scratch_ + 40, format = scratch_ + 48;
  // Six channels fail after the record has been allocated, one channel fails at the allocation
  // itself. The filter is set in the last round, so the first round still gets its memory.
  for (const uint32_t channels : {6u, 1u}) {
    SCOPED_TRACE(channels);
    GuestRef<SoundOutFormat>(format) = SoundOutFormat{kSoundOutFormatPcm16, 16, channels, kOwnRate};
    // Matching on the record's size makes just the converter's own allocation fail.
    if (channels == 1) SoundHeapSetFailureFilter([](uint32_t size) { return size == sizeof(SoundOutRateConverter); });
    GuestRef<be<uint32_t>>(slot) = 0;
    const uint32_t heap = *g_sound_heap_bytes;
    EXPECT_EQ(SoundOutCreateB(slot, format), -1);
    EXPECT_EQ(GuestRef<be<uint32_t>>(slot), 0u);
    // An unchanged byte count shows that the refused converter was freed and not merely dropped.
    EXPECT_EQ(*g_sound_heap_bytes, heap);
  }
}

// The block length is the pitch divided by 16, held between 0x400 and 0x4000, and the step is that
// length times source rate over output rate. For a pitch of 0x18000 at 24000 Hz, 0x18000 / 16 is
// 0x1800, and half of it is the step 0xC00. The word 0xFFFF0000 counts as negative and lands at
// the lowest value; read as unsigned it would land at the highest.
TEST_F(SoundOutConverterTest, PitchSetsTheBlockLengthAndTheStepWithinItsRange) {
  struct Case {
    const char* name;
    uint32_t source_rate, pitch, base_frames, step, exact;
  } cases[] = {
      {"unity", 48000, 0x10000, 0x1000, 0x1000, 1},
      {"an octave up", 48000, 0x20000, 0x2000, 0x2000, 0},
      {"a fifth up at half rate", 24000, 0x18000, 0x1800, 0xC00, 0},
      {"back to unity at half rate", 24000, 0x20000, 0x2000, 0x1000, 1},
      {"held at the highest", 48000, 0x100000, 0x4000, 0x4000, 0},
      {"held at the lowest", 48000, 0x100, 0x400, 0x400, 0},
      {"a negative word", 48000, 0xFFFF0000, 0x400, 0x400, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // A new converter for each case, because the exact flag is state: once a case has cleared it,
    // the next one could not tell a kept flag from a cleared one.
    Attach(k.source_rate);
    const uint32_t target = SoundOutSlotTarget(conv_, kSoundOutConverterSlotSetPitch);
    ASSERT_NE(target, 0u);
    bridge::GuestInvoke<void>(target, conv_, k.pitch);
    EXPECT_EQ(uint32_t(C().base.base_frames), k.base_frames);
    EXPECT_EQ(uint32_t(C().base.step), k.step);
    // Attachment left the flag at 1 for these ratios; only a step other than 1 clears it.
    EXPECT_EQ(uint32_t(C().base.exact), k.exact);
    SoundOutCallDelete(conv_, kSoundOutDeleteFree);
    // Marks the converter as gone, so that TearDown does not delete it a second time.
    conv_ = 0;
  }
}

// The ratio is source rate over output rate with 0x10000 as 1.0, and the step is the ratio divided
// by 16. 36000 / 48000 is 0.75, which gives 0xC000 and 0xC00. Of the four ratios, a half, one and
// two set the exact flag and 0.75 does not.
TEST_F(SoundOutConverterTest, AttachDerivesRatioExactFlagAndStep) {
  struct Case {
    uint32_t rate, ratio, exact, step;
  } cases[] = {{48000, 0x10000, 1, 0x1000}, {24000, 0x8000, 1, 0x800}, {36000, 0xC000, 0, 0xC00}, {96000, 0x20000, 1, 0x2000}};
  for (const Case& k : cases) {
    Attach(k.rate);
    EXPECT_EQ(uint32_t(C().base.ratio), k.ratio) << k.rate;
    EXPECT_EQ(uint32_t(C().base.exact), k.exact) << k.rate;
    EXPECT_EQ(uint32_t(C().base.step), k.step) << k.rate;
    EXPECT_EQ(uint32_t(C().base.shift), 1u);
    EXPECT_EQ(uint32_t(C().base.node.source_count), 1u);
    EXPECT_EQ(SoundOutCallAddSource(conv_, Source(48000)), -1) << "a second source";
    // The refused source was pushed last, so the one attached in this round is the entry before
    // it.
    EXPECT_EQ(uint32_t(C().base.source), sources_[sources_.size() - 2]);
    SoundOutCallDelete(conv_, kSoundOutDeleteFree);
    conv_ = 0;
  }
}

// The expected request is frames times step / 0x1000, plus one frame to interpolate towards: 10
// frames at 0x800 need 5 + 1 = 6, and 4 frames at 0x1800 need 6 + 1 = 7. At a step of exactly
// 0x1000 there is no extra frame.
TEST_F(SoundOutConverterTest, StepsGiveWorkedSamples) {
  struct Case {
    uint32_t rate, frames, asked;
    std::vector<int16_t> expected;
  } cases[] = {
      {24000, 10, 6, {0, 50, 100, 150, 200, 250, 300, 350, 400, 450}},  // 0x800
      {72000, 4, 7, {0, 150, 300, 450}},                                 // 0x1800
      {96000, 4, 9, {0, 200, 400, 600}},                                 // 0x2000, the copy kernel
      {48000, 4, 4, {0, 100, 200, 300}},                                 // 0x1000 passes through
  };
  for (const Case& k : cases) {
    Attach(k.rate);
    // The reset has to come after Attach, which writes the channel count. The default of one
    // channel fits the mono sources used here.
    g_converter_script = {};
    g_converter_script.samples = Ramp(64, 100);
    std::vector<int16_t> got;
    EXPECT_EQ(Pull(k.frames, &got), 0);
    EXPECT_EQ(got, k.expected) << k.rate;
    EXPECT_EQ(g_converter_script.last_asked, k.asked) << k.rate;
    if (k.rate == 48000) {
      EXPECT_EQ(uint32_t(C().request.destination), 0u) << "1.0 uses no buffer";
    }
    SoundOutCallDelete(conv_, kSoundOutDeleteFree);
    conv_ = 0;
  }
}

// The first block covers positions 0 to 1.5 and the second starts at position 2, which was already
// delivered and has to be remembered. The second request is therefore 3 - 1 = 2 frames. The right
// channel is the left one negated, so mixed-up channels or a history kept for one channel would
// show.
TEST_F(SoundOutConverterTest, HistoryCarriesInterpolationAcrossBlocks) {
  Attach(24000, 2);
  for (int i = 0; i < 64; ++i) {
    g_converter_script.samples.push_back(int16_t(i * 100));
    g_converter_script.samples.push_back(int16_t(-i * 100));
  }
  std::vector<int16_t> got;
  ASSERT_EQ(Pull(4, &got), 0);
  EXPECT_EQ(got, (std::vector<int16_t>{0, 0, 50, -50, 100, -100, 150, -150}));
  ASSERT_EQ(Pull(4, &got), 0);
  EXPECT_EQ(got, (std::vector<int16_t>{200, -200, 250, -250, 300, -300, 350, -350}));
  EXPECT_EQ(g_converter_script.last_asked, 2u) << "one history frame, then the rest";
}

TEST_F(SoundOutConverterTest, FractionalPositionInterpolatesHalfway) {
  Attach(72000);
  g_converter_script.samples = {0x1000, 0x2000, 0x3000, 0x4000, 0x5000, 0x6000, 0x7000, 0x7000};
  // Positions count in 4096ths of a frame, so 0x800 is half a frame and the first output falls
  // midway between 0x1000 and 0x2000.
  C().base.position = 0x800;
  std::vector<int16_t> got;
  ASSERT_EQ(Pull(1, &got), 0);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], 0x1800);
}

TEST_F(SoundOutConverterTest, PartialBlockAndSilenceAndHolds) {
  Attach(72000);
  g_converter_script.samples = Ramp(64, 100);
  g_converter_script.limit = 3;
  // The source answers held while still handing over 3 of the 7 frames asked for; the converter
  // passes the status on together with the frames it could make.
  g_converter_script.status = kSoundOutPullHeld;
  EXPECT_EQ(Pull(4), kSoundOutPullHeld);
  EXPECT_EQ(g_converter_script.last_asked, 7u);
  // Worked out, 3 * 4096 / 0x1800 is 2, and one less leaves a single frame.
  EXPECT_EQ(produced_, (3u * 4096u) / 0x1800u - 1u);

  g_converter_script.limit = UINT32_MAX;
  g_converter_script.status = kSoundOutPullSilence;
  // A silent source still makes the converter report the whole request as produced.
  EXPECT_EQ(Pull(5), kSoundOutPullSilence);
  EXPECT_EQ(produced_, 5u);

  g_converter_script.status = 0;
  const uint32_t pulls = g_converter_script.pulls;
  for (const uint32_t hold : {kSoundOutHeld, kSoundOutEnded}) {
    C().base.node.hold_state = hold;
    // In these two states the hold state itself comes back as the status, and the unchanged pull
    // count below shows that the source was not asked.
    EXPECT_EQ(Pull(4), int32_t(hold));
    EXPECT_EQ(produced_, 0u);
  }
  EXPECT_EQ(g_converter_script.pulls, pulls);
  // The loop left the converter in the ended state, so this resume starts from there.
  SoundOutRateConverterResume(conv_);
  EXPECT_EQ(Pull(4), 0);
}

TEST_F(SoundOutConverterTest, BufferThatCannotGrowKeepsTheOldOne) {
  Attach(24000);
  g_converter_script.samples = Ramp(200, 10);
  ASSERT_EQ(Pull(4), 0);
  const uint32_t buffer = C().request.destination;
  const uint32_t capacity = C().base.capacity;
  // Refuses every allocation and stays in force to the end of the test, so the last pull can
  // succeed only by using the buffer it already has.
  SoundHeapSetFailureFilter([](uint32_t) { return true; });
  EXPECT_EQ(Pull(100), kSoundOutPullError);
  EXPECT_EQ(uint32_t(C().request.destination), buffer);
  EXPECT_EQ(uint32_t(C().base.capacity), capacity);
  EXPECT_EQ(Pull(4), 0) << "a block that fits the old buffer still converts";
  EXPECT_EQ(produced_, 4u);
}

TEST_F(SoundOutConverterTest, FormatExactAndReplace) {
  MakeConverter();
  EXPECT_EQ(SoundOutCallTime(conv_), SoundTimeToFloat(kSoundFirstSpecialTime)) << "no source, no time";
  const uint32_t format = scratch_ + 48;
  GuestRef<SoundOutFormat>(format) = SoundOutFormat{kSoundOutFormatPcm16, 8, 2, 22050};
  // The answer and the stored format are separate things: the bits and the channels are taken over
  // although the call reports 0, while the rate stays the converter's own.
  EXPECT_EQ(SoundOutCallSetFormat(conv_, format), 0u) << "8-bit is copied but answered 0";
  EXPECT_EQ(uint32_t(C().base.node.format.bits), 8u);
  // Two channels of two bytes, although the format says 8 bits.
  EXPECT_EQ(uint32_t(C().base.frame_bytes), 4u);
  EXPECT_EQ(uint32_t(C().base.node.format.rate), kOwnRate);
  GuestRef<SoundOutFormat>(format) = SoundOutFormat{kSoundOutFormatPcm16, 16, 2, 22050};
  EXPECT_EQ(SoundOutRateConverterFormatMatches(conv_, format), 0u);
  EXPECT_EQ(SoundOutCallSetFormat(conv_, format), 1u);
  EXPECT_EQ(SoundOutRateConverterFormatMatches(conv_, format), 1u);

  struct Case {
    uint32_t step, answer, flag;
  } cases[] = {{0x2000, 1, 1}, {0x1800, 0, 0}, {0x800, 1, 1}, {0x1001, 0, 0}};
  for (const Case& k : cases) {
    // The step is written straight into the record, so that the flag can be tried on values
    // without attaching a source for each.
    C().base.step = k.step;
    EXPECT_EQ(SoundOutRateConverterSetExact(conv_, 1), k.answer) << k.step;
    EXPECT_EQ(uint32_t(C().base.exact), k.flag) << k.step;
  }
  // The step is still 0x1001 from the last case, which was refused for a flag of 1. A flag of 7 is
  // stored as given, so the step decides only when 1 is asked for.
  EXPECT_EQ(SoundOutRateConverterSetExact(conv_, 7), 1u);
  EXPECT_EQ(uint32_t(C().base.exact), 7u);

  const uint32_t first = Source(48000);
  ASSERT_EQ(SoundOutCallAddSource(conv_, first), 0);
  // Both refusals must leave the first source attached: one is for a 12-bit format, the other for
  // an input index other than 0.
  EXPECT_EQ(SoundOutRateConverterReplaceSource(conv_, Source(48000, 1, 12), 0), 0u) << "a refused format";
  EXPECT_EQ(uint32_t(C().base.source), first);
  EXPECT_EQ(SoundOutRateConverterReplaceSource(conv_, first, 1), 0u) << "no input 1";
  const uint32_t second = Source(24000);
  EXPECT_EQ(SoundOutRateConverterReplaceSource(conv_, second, 0), 1u);
  EXPECT_EQ(uint32_t(C().base.source), second);
  // Replacing derives the step afresh from the new source's rate: 24000 over 48000 gives 0x800.
  EXPECT_EQ(uint32_t(C().base.step), 0x800u);
}

}  // namespace
}  // namespace tarn::sound
