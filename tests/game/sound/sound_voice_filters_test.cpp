// The voice filter stages on real guest records, made by their creators into slots and driven
// through their class-table slots over a scripted PCM input: the low-pass stage (a history per
// channel, cutoff changes, bounds, buffer growth), the resonator bank and the all-pole filter
// (empty and one-entry lists, block boundaries, silent input, NaN), each against a
// double-precision reference of the same sections.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/sound/output/sound_output_device.h"
#include "game/sound/sound_engine_globals.h"
#include "game/sound/voices/sound_allpole_filter.h"
#include "game/sound/voices/sound_codec_stage.h"
#include "game/sound/voices/sound_lowpass_stage.h"
#include "game/sound/voices/sound_resonator_bank.h"
#include "tests/game/guest_kernel_fixture.h"

namespace tarn::sound {
namespace {

// The input every test reads from: interleaved samples handed out in order (zeros past their
// end), or a scripted status for the next calls.
struct ScriptedPcm {
  std::vector<int16_t> samples;
  size_t position = 0;  // samples
  // Samples per frame. Input sets it, so the input made last decides it for pulls through any
  // stage.
  uint32_t channels = 1;
  std::vector<int32_t> answers;  // used in turn before the samples; 3 counts the frames asked
  uint32_t claim_extra = 0;      // frames claimed beyond the request
  // Counts each pull, those answered by a scripted status included, so a test can prove that a
  // stage did not ask its input.
  uint32_t calls = 0;
};

// One shared script, because the guest callback below has no argument through which a test could
// hand it state. Reset it before making a stage: making the stage also makes an Input, which
// stores the channel count here, and a later reset would put it back to 1.
ScriptedPcm& Pcm() {
  static ScriptedPcm p;
  return p;
}

}  // namespace

// Stands in for a source's pull. Scripted answers are used up first; a status other than data
// returns at once and leaves the destination and the sample position untouched.
int32_t TestFilterInputPull(uint32_t, uint32_t request, uint32_t produced_out, uint32_t) {
  ScriptedPcm& p = Pcm();
  ++p.calls;
  const SoundOutPullRequest r = core::GuestRef<SoundOutPullRequest>(request);
  be<uint32_t>& produced = core::GuestRef<be<uint32_t>>(produced_out);
  if (!p.answers.empty()) {
    const int32_t answer = p.answers.front();
    p.answers.erase(p.answers.begin());
    // Silence and error report the frames asked for. The other statuses leave 77, a count that
    // matches no request here, so a stage that fails to clear it is noticed. A scripted data
    // answer goes on to the samples, which overwrite the 77.
    produced = answer == kSoundOutPullSilence || answer == kSoundOutPullError ? uint32_t(r.frames) : 77u;
    if (answer != kSoundOutPullData) return answer;
  }
  for (uint32_t i = 0; i < r.frames * p.channels; ++i) {
    const int16_t v = p.position < p.samples.size() ? p.samples[p.position] : 0;
    // The position moves on past the end of the samples as well, so a test that supplies new ones
    // after reading must set it back to 0 to have them read from the start.
    ++p.position;
    core::GuestRef<be<int16_t>>(r.destination + 2 * i) = v;
  }
  // The claim can exceed what was written: with claim_extra 5000 a request for 8 frames fills 8
  // and reports 5008.
  produced = r.frames + p.claim_extra;
  return kSoundOutPullData;
}
// 1.25 is exact in binary floating point, so the tests can compare it for equality.
float TestFilterInputTime(uint32_t) { return 1.25f; }
TARN_GUEST_FUNCTION(TestFilterInputPull);
TARN_GUEST_FUNCTION(TestFilterInputTime);

namespace {

using core::GuestRef;

constexpr uint32_t kRate = 22050;

// NaN is handled first because it fails both comparisons and has no defined conversion to an
// integer. The cast drops the fraction toward zero: -1.5 becomes -1, not -2.
int16_t Truncated(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 32767.0) return 32767;
  if (v < -32768.0) return -32768;
  return int16_t(v);
}

// A fixed seed gives the same signal on each run with the same standard library. The amplitude
// must fit int16_t, since the draw is cast without a clamp.
std::vector<int16_t> Noise(size_t n, uint32_t seed, int amplitude) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> d(-amplitude, amplitude);
  std::vector<int16_t> v(n);
  for (int16_t& s : v) s = int16_t(d(rng));
  return v;
}

// Counts the engine heap from zero and expects it back at zero, so a stage that keeps memory after
// its release fails the test that made it.
class SoundVoiceFiltersTest : public tarn::test::GuestKernelTest {
 protected:
  void SetUp() override {
    GuestKernelTest::SetUp();
    *g_sound_heap_bytes = 0;
    // The creators and the slot calls depend on these class tables, so they are built before a
    // test can make a stage.
    SoundOutNodeTablesStaticInit();
    SoundCodecStageTableStaticInit();
    SoundLowPassStageTableStaticInit();
    SoundResonatorBankTableStaticInit();
    SoundAllPoleFilterTableStaticInit();
    Pcm() = ScriptedPcm{};
    // Class table of the scripted input. Pull and time are the two slots filled; the rest stay
    // zero, so the input can serve no other call.
    table_ = Block(sizeof(SoundOutClassTable));
    GuestRef<SoundOutClassTable>(table_).slots[kSoundOutSlotPull] = TARN_GUEST_ADDRESS(TestFilterInputPull);
    GuestRef<SoundOutClassTable>(table_).slots[kSoundOutSlotTime] = TARN_GUEST_ADDRESS(TestFilterInputTime);
    // Scratch for one call: the pull request at offset 0, the produced count at 8, and a frame
    // count at 32 for the test that calls the low-pass filter directly.
    work_ = Block(64);
    // Room for 0x4000 samples of two bytes, the number that FillOut writes.
    out_ = Block(0x8000);
  }
  // The failure filter goes first, in case a test stopped while it was set. Stages are released
  // before the blocks are freed because the slots that hold them, and the inputs they are
  // connected to, lie in those blocks.
  void TearDown() override {
    SoundHeapSetFailureFilter({});
    for (const uint32_t s : slots_) SoundReleaseObjectRef(s);
    for (const uint32_t b : blocks_) SoundHeapFree(b);
    EXPECT_EQ(*g_sound_heap_bytes, 0u) << "the engine heap is not back at its start";
    GuestKernelTest::TearDown();
  }
  // Zeroed memory that TearDown frees. The address is used without a check, so while a failure
  // filter is set it must not match the size asked for here.
  uint32_t Block(uint32_t bytes) {
    const uint32_t b = SoundHeapAlloc(bytes);
    for (uint32_t i = 0; i < bytes; ++i) GuestRef<uint8_t>(b + i) = 0;
    blocks_.push_back(b);
    return b;
  }
  uint32_t Format(uint32_t channels) {
    const uint32_t f = Block(sizeof(SoundOutFormat));
    GuestRef<SoundOutFormat>(f) = SoundOutFormat{kSoundOutFormatPcm16, 16, channels, kRate};
    return f;
  }
  // Besides making the node, this sets the script's channel count, so even an input that a stage
  // refuses changes how many samples later pulls hand out.
  uint32_t Input(uint32_t channels) {
    const uint32_t n = Block(sizeof(SoundOutNode));
    GuestRef<SoundOutNode>(n).vtable = table_;
    GuestRef<SoundOutNode>(n).format = SoundOutFormat{kSoundOutFormatPcm16, 16, channels, kRate};
    Pcm().channels = channels;
    return n;
  }
  // A stage made by its creator and connected to the scripted input.
  template <typename Create>
  uint32_t Make(Create create, uint32_t channels) {
    // The creator writes the stage's address into this guest word. Recording the slot, not the
    // stage, lets TearDown release through the same reference.
    const uint32_t slot = Block(4);
    slots_.push_back(slot);
    EXPECT_EQ(create(slot, Format(channels)), 0);
    const uint32_t stage = GuestRef<be<uint32_t>>(slot);
    EXPECT_EQ(SoundOutCallAddSource(stage, Input(channels)), 0);
    return stage;
  }
  uint32_t LowPass(uint32_t channels = 1) { return Make(SoundLowPassStageCreate, channels); }
  uint32_t Bank() { return Make(SoundResonatorBankCreate, 1); }
  uint32_t AllPole() { return Make(SoundAllPoleFilterCreate, 1); }

  // One Read of frames; the samples written appended to samples (when the status carries data).
  int32_t Read(uint32_t stage, uint32_t frames, std::vector<int16_t>* samples = nullptr, uint32_t* got = nullptr) {
    GuestRef<SoundOutPullRequest>(work_) = SoundOutPullRequest{frames, out_};
    // A marker the stage has to overwrite: a count of 0 read back later was written by the stage
    // and is not left over from zeroed memory.
    GuestRef<be<uint32_t>>(work_ + 8) = 0xDEAD;
    const int32_t status = SoundOutCallPull(stage, work_, work_ + 8, 0);
    const uint32_t n = GuestRef<be<uint32_t>>(work_ + 8);
    if (got) *got = n;
    if (samples && status == kSoundOutPullData) {
      EXPECT_LE(n, frames);
      // The count is in frames, so a stereo read of 64 frames appends 128 samples.
      for (uint32_t i = 0; i < n * Pcm().channels; ++i) samples->push_back(GuestRef<be<int16_t>>(out_ + 2 * i));
    }
    return status;
  }
  // Consecutive reads without a reset between them, so a history lost at a block boundary shows up
  // as a difference from the reference, which runs over the whole signal at once.
  std::vector<int16_t> ReadBlocks(uint32_t stage, const std::vector<uint32_t>& sizes) {
    std::vector<int16_t> all;
    for (const uint32_t f : sizes) EXPECT_EQ(Read(stage, f, &all), 0);
    return all;
  }
  void FillOut(int16_t v) {
    for (uint32_t i = 0; i < 0x4000; ++i) GuestRef<be<int16_t>>(out_ + 2 * i) = v;
  }
  int16_t OutAt(uint32_t i) { return GuestRef<be<int16_t>>(out_ + 2 * i); }

  uint32_t table_ = 0, work_ = 0, out_ = 0;
  std::vector<uint32_t> blocks_, slots_;
};

// Every sample within one step of the reference (the float sections round where the double
// reference does not, and truncation can fall either side of an integer).
void ExpectNear(const std::vector<int16_t>& got, const std::vector<int16_t>& want, const char* what) {
  // Checked first, as the loop indexes both vectors with the length of one.
  ASSERT_EQ(got.size(), want.size()) << what;
  // Stops at the first sample that is off. These filters feed their output back, so one error
  // would otherwise be reported for many samples after it.
  for (size_t i = 0; i < got.size(); ++i) ASSERT_NEAR(got[i], want[i], 1) << what << " at sample " << i;
}

// --- low-pass stage ---

// The same section in double precision, with its own history per channel.
std::vector<int16_t> LowPassReference(const std::vector<int16_t>& in, uint32_t channels, double cutoff) {
  // A second-order Butterworth design through the bilinear transform; the tangent corrects the
  // frequency warp. For a cutoff of 5512.5, a quarter of the rate, t = 1 and p = 1 / (2 + 1.4142)
  // = 0.2929, so b0 = 0.2929, a1 = 0 and a2 = 0.1716. The gain at zero frequency is 1.1716 /
  // 1.1716 = 1.
  const double t = std::tan(std::numbers::pi * cutoff / kRate);
  const double c = std::cos(std::numbers::pi / 4);
  const double g = t * t, m = 2 * t * c, p = 1 / (1 + m + g);
  const double b0 = g * p, b1 = 2 * g * p, a1 = 2 * (g - 1) * p, a2 = (1 - m + g) * p;
  std::vector<int16_t> out(in.size());
  for (uint32_t ch = 0; ch < channels; ++ch) {
    // The history starts at zero for each channel and holds unrounded, unclamped outputs;
    // truncation applies to the stored sample alone.
    double y1 = 0, y2 = 0, x1 = 0, x2 = 0;
    for (size_t i = ch; i < in.size(); i += channels) {
      const double x = in[i];
      const double y = b0 * x + b1 * x1 + b0 * x2 - a1 * y1 - a2 * y2;
      y2 = y1, y1 = y, x2 = x1, x1 = x;
      out[i] = Truncated(y);
    }
  }
  return out;
}

TEST_F(SoundVoiceFiltersTest, LowPassMatchesTheReferenceAcrossBlocksWithAHistoryPerChannel) {
  struct Case {
    const char* name;
    uint32_t channels;
    float cutoff;
  };
  // The highest cutoff stays below 11025, half the rate, where the tangent in the design has its
  // pole.
  for (const Case& c : {Case{"mono", 1, 1000.0f}, Case{"stereo", 2, 3000.0f}, Case{"near the top", 2, 10000.0f}}) {
    Pcm() = ScriptedPcm{};
    // A loud square wave on the left and noise on the right, so that a shared history shows.
    std::vector<int16_t> in = Noise(2 * 700, 7, 20000);
    if (c.channels == 2) {
      // Even indices are the left channel. The sign flips after 40 interleaved samples, which is
      // 20 frames.
      for (size_t i = 0; i < in.size(); i += 2) in[i] = (i / 40) % 2 ? 25000 : -25000;
    }
    const uint32_t stage = LowPass(c.channels);
    Pcm().samples = in;
    SoundLowPassStageSetCutoff(stage, c.cutoff);
    // 400 frames in all, fewer than the 700 stereo frames supplied, so no trailing zeros are read.
    // The first block is one frame long, shorter than the two samples of history the section
    // needs.
    const std::vector<int16_t> got = ReadBlocks(stage, {1, 63, 256, 80});
    // Cuts the input to what was read, 400 samples for mono and 800 for stereo, so that the
    // reference has the same length.
    in.resize(got.size());
    ExpectNear(got, LowPassReference(in, c.channels, c.cutoff), c.name);
  }
}

TEST_F(SoundVoiceFiltersTest, LowPassFiltersInPlaceAsIntoAnotherBuffer) {
  const std::vector<int16_t> in = Noise(2 * 64, 21, 30000);
  std::vector<int16_t> results[2];
  // The same input and cutoff on a new stage each time; the one difference is whether the output
  // address equals the input address.
  for (int in_place = 0; in_place < 2; ++in_place) {
    Pcm() = ScriptedPcm{};
    const uint32_t stage = LowPass(2);
    SoundLowPassStageSetCutoff(stage, 4000.0f);
    const uint32_t samples = Block(2 * uint32_t(in.size()));
    const uint32_t out = in_place ? samples : Block(2 * uint32_t(in.size()));
    for (size_t i = 0; i < in.size(); ++i) GuestRef<be<int16_t>>(samples + 2 * uint32_t(i)) = in[i];
    GuestRef<be<uint32_t>>(work_ + 32) = 64;
    // The frame count goes in by guest address. In place, an input sample is lost once its output
    // is written, so the filter must have taken it into the history by then.
    SoundLowPassStageFilter(stage, samples, out, work_ + 32);
    for (size_t i = 0; i < in.size(); ++i) results[in_place].push_back(GuestRef<be<int16_t>>(out + 2 * uint32_t(i)));
  }
  // Exact equality, because both runs do the same float arithmetic; the tolerance applies only
  // against the double reference below.
  EXPECT_EQ(results[1], results[0]);
  ExpectNear(results[0], LowPassReference(in, 2, 4000.0f), "in place");
}

TEST_F(SoundVoiceFiltersTest, LowPassDesignsOnTheFirstCutoffAndOnlyOnAChange) {
  const uint32_t stage = LowPass();
  SoundLowPassStage& s = GuestRef<SoundLowPassStage>(stage);
  // A value no real cutoff has, so the first call to set one counts as a change and designs the
  // section.
  EXPECT_EQ(float(s.cutoff), -1.0f) << "the unset marker";
  Pcm().samples = {1000, 2000, 3000};
  std::vector<int16_t> before;
  ASSERT_EQ(Read(stage, 3, &before), 0);
  // Non-zero input gives zeros here, so a stage without a cutoff mutes its signal instead of
  // passing it.
  EXPECT_EQ(before, (std::vector<int16_t>{0, 0, 0})) << "the constructor's zero coefficients";

  SoundLowPassStageSetCutoff(stage, 2000.0f);
  EXPECT_GT(float(s.coefficients.b0), 0.0f);
  // Out of reach of the design, where b0 = g / (1 + m + g) stays below 1. If 5.0 is still there
  // after a call, nothing was designed.
  s.coefficients.b0 = 5.0f;  // marks whether the same cutoff designs again
  SoundLowPassStageSetCutoff(stage, 2000.0f);
  EXPECT_EQ(float(s.coefficients.b0), 5.0f);
  SoundLowPassStageSetCutoff(stage, 2500.0f);
  EXPECT_NE(float(s.coefficients.b0), 5.0f);
  EXPECT_LT(float(s.coefficients.b0), 1.0f);
}

TEST_F(SoundVoiceFiltersTest, LowPassClampsAtTheBoundsAndTruncatesTowardZero) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float b0;
    int16_t in;
    int16_t want;
  };
  // With b0 alone set, the output is b0 x input. 2.0 x 16384 = 32768 is one past the top and
  // clamps to 32767; 1.5 x -30000 = -45000 clamps to -32768. 0.5 x -3 = -1.5 gives -1, which tells
  // truncation from rounding down.
  const Case cases[] = {
      {1.0f, 32767, 32767},   {2.0f, 16384, 32767},  {1.0f, -32768, -32768}, {1.5f, -30000, -32768},
      {0.5f, 3, 1},           {0.5f, -3, -1},        {nan, 1000, 0},          {1.0f, 0, 0},
  };
  for (const Case& c : cases) {
    Pcm() = ScriptedPcm{};
    const uint32_t stage = LowPass();
    // Written straight into the record. Setting a cutoff afterwards would design over it, so none
    // is set.
    GuestRef<SoundLowPassStage>(stage).coefficients = SoundLowPassCoefficients{c.b0, 0.0f, 0.0f, 0.0f, 0.0f};
    Pcm().samples = {c.in};
    std::vector<int16_t> got;
    ASSERT_EQ(Read(stage, 1, &got), 0);
    EXPECT_EQ(got[0], c.want) << "b0 " << c.b0 << " input " << c.in;
  }
}

TEST_F(SoundVoiceFiltersTest, EveryStagePassesStatusesAndStatesOnAsTheReadProtocolSays) {
  // Functions that make a stage rather than stages, so each status and state meets a new one with
  // no history from the case before.
  const std::pair<const char*, std::function<uint32_t()>> stages[] = {
      {"low-pass", [this] { return LowPass(); }},
      {"resonator bank", [this] { return Bank(); }},
      {"all-pole", [this] { return AllPole(); }}};
  struct Case {
    int32_t answer;
    uint32_t want_frames;  // 0xDEAD: as the input left it
  };
  // 3 and -1 keep the input's count; the others clear it.
  const Case answers[] = {{-1, 40}, {3, 40}, {1, 0}, {2, 0}, {4, 0}, {5, 0}, {8, 0}, {9, 0}};
  for (const auto& [name, make] : stages) {
    for (const Case& c : answers) {
      Pcm() = ScriptedPcm{};
      const uint32_t stage = make();
      Pcm().answers = {c.answer};
      // A pattern the input does not produce in these cases, since a scripted status returns
      // before it writes samples. A changed first sample would be the stage's own doing.
      FillOut(123);
      uint32_t got = 0;
      EXPECT_EQ(Read(stage, 40, nullptr, &got), c.answer) << name << " answer " << c.answer;
      EXPECT_EQ(got, c.want_frames) << name << " answer " << c.answer;
      EXPECT_EQ(OutAt(0), 123) << name << ": the caller's buffer is left alone";
    }
    struct State {
      uint32_t state;
      int32_t want;
    };
    // States 1 and 2 come back as the status itself; the two other non-zero states tried, 3 and 7,
    // both become -1.
    for (const State& st : {State{1, 1}, State{2, 2}, State{3, -1}, State{7, -1}}) {
      Pcm() = ScriptedPcm{};
      const uint32_t stage = make();
      // Set directly in the record, so the test needs no call that would bring the stage into this
      // state.
      GuestRef<SoundOutNode>(stage).hold_state = st.state;
      uint32_t got = 1;
      EXPECT_EQ(Read(stage, 16, nullptr, &got), st.want) << name << " state " << st.state;
      // Read put 0xDEAD there before the call, so the stage itself wrote the zero, although it
      // never reached its input.
      EXPECT_EQ(got, 0u);
      EXPECT_EQ(Pcm().calls, 0u) << name << ": the input is not read";
    }
  }
}

TEST_F(SoundVoiceFiltersTest, LowPassConnectsOnceAndAsksItsInputForTheTime) {
  const uint32_t stage = LowPass(2);
  // A second source is refused and the first stays connected, as the time answered below shows.
  EXPECT_EQ(SoundOutCallAddSource(stage, Input(2)), -1);
  // Two channels of 16-bit samples: 2 x 2 = 4 bytes.
  EXPECT_EQ(GuestRef<SoundLowPassStage>(stage).bytes_per_frame, 4u);
  EXPECT_EQ(SoundOutCallTime(stage), 1.25f);
  const uint32_t slot = Block(4);
  // Made without Make so that it has no input. Its slot is therefore not in slots_, and the test
  // has to release it itself before TearDown compares the heap count.
  ASSERT_EQ(SoundLowPassStageCreate(slot, Format(1)), 0);
  EXPECT_EQ(SoundOutCallTime(GuestRef<be<uint32_t>>(slot)), -1.0f) << "no input: the unset marker";
  SoundReleaseObjectRef(slot);
}

// The buffer grows to the request and never shrinks; a growth that the heap refuses keeps the
// old buffer and capacity, answers -1 and does not ask the input to fill anything.
TEST_F(SoundVoiceFiltersTest, AFailedGrowthKeepsTheOldBufferAndAnswersMinusOne) {
  const uint32_t lowpass = LowPass(2);
  SoundLowPassStage& s = GuestRef<SoundLowPassStage>(lowpass);
  ASSERT_EQ(Read(lowpass, 1024), 0);
  // 1024 stereo frames x 4 bytes = 4096. The 512 frames that follow need 2048 and leave both
  // capacity and address as they are.
  EXPECT_EQ(s.buffer_capacity, 4096u);
  const uint32_t buffer = s.sub_request.destination;
  ASSERT_EQ(Read(lowpass, 512), 0);
  EXPECT_EQ(s.buffer_capacity, 4096u);
  EXPECT_EQ(s.sub_request.destination, buffer);

  // From here on the script hands out one sample per frame, to the stereo low-pass as well; of its
  // later reads the test looks at status and count, not at samples.
  Pcm().channels = 1;
  const uint32_t bank = Bank();
  const uint32_t allpole = AllPole();
  ASSERT_EQ(Read(bank, 100), 3) << "silent input, no bands";
  ASSERT_EQ(Read(allpole, 100), 0);
  const uint32_t bank_buffer = GuestRef<SoundResonatorBank>(bank).sub_request.destination;
  const uint32_t allpole_buffer = GuestRef<SoundAllPoleFilter>(allpole).sub_request.destination;

  // 2048 frames need 4096 bytes in mono and 8192 in stereo, so the growth is refused for all three
  // stages.
  SoundHeapSetFailureFilter([](uint32_t size) { return size >= 4000; });
  // Taken before the failing reads: an unchanged count proves that a stage gets its buffer before
  // it asks its input for data.
  const uint32_t calls = Pcm().calls;
  uint32_t got = 9;
  EXPECT_EQ(Read(lowpass, 2048, nullptr, &got), -1);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(Read(bank, 2048), -1);
  EXPECT_EQ(Read(allpole, 2048), -1);
  EXPECT_EQ(Pcm().calls, calls);
  EXPECT_EQ(s.buffer_capacity, 4096u);
  EXPECT_EQ(s.sub_request.destination, buffer);
  // The bank's capacity is two bytes above the 200 that 100 mono samples take, while the all-pole
  // filter's is exactly 200.
  EXPECT_EQ(GuestRef<SoundResonatorBank>(bank).input_capacity, 202u);
  EXPECT_EQ(GuestRef<SoundResonatorBank>(bank).sub_request.destination, bank_buffer);
  EXPECT_EQ(GuestRef<SoundAllPoleFilter>(allpole).input_capacity, 200u);
  EXPECT_EQ(GuestRef<SoundAllPoleFilter>(allpole).sub_request.destination, allpole_buffer);
  SoundHeapSetFailureFilter({});
  // Needs 4096 bytes, just what the old buffer holds, so it works without a new allocation; the
  // all-pole read after it does grow, now that the heap allows it.
  EXPECT_EQ(Read(lowpass, 1024), 0) << "the kept buffer serves again";
  EXPECT_EQ(Read(allpole, 2048), 0);
}

TEST_F(SoundVoiceFiltersTest, AnInputClaimingMoreThanAskedIsHeldToTheRequest) {
  const uint32_t stage = LowPass();
  SoundLowPassStageSetCutoff(stage, 1000.0f);
  // The input will report 5008 frames for a request of 8. Using that number unchecked would run
  // past both the stage's buffer and the caller's.
  Pcm().claim_extra = 5000;
  FillOut(77);
  uint32_t got = 0;
  ASSERT_EQ(Read(stage, 8, nullptr, &got), 0);
  EXPECT_EQ(got, 8u);
  // Index 8 is the first sample after the eight mono frames asked for.
  EXPECT_EQ(OutAt(8), 77) << "nothing past the request is written";
}

// --- resonator bank ---

struct Band {
  // The width sets the decay: the factor per sample is exp(width / 22050), so -300 gives about
  // 0.9865 and 0 gives 1, which does not decay at all. The lists in these tests use widths of zero
  // or below.
  float frequency, gain, width;
};

// The same resonators in double precision: design and recurrence.
std::vector<int16_t> BankReference(const std::vector<int16_t>& in, const std::vector<Band>& bands, double gain) {
  std::vector<double> sums(in.size(), 0.0);
  for (const Band& b : bands) {
    // Each band is a two-pole resonator with pole radius t and angle theta, which gives the
    // feedback pair 2 t cos(theta) and t squared.
    const double t = std::exp(double(b.width) / kRate);
    const double theta = 2 * std::numbers::pi * b.frequency / kRate;
    const double f1 = 2 * t * std::cos(theta), f2 = t * t;
    // A band at or above half the rate gets no input. 11025 is not below 11025.0, so its gain is 0
    // and, from a zero history, it adds nothing.
    const double g = b.frequency < kRate / 2.0 ? t * std::sin(theta) * b.gain : 0.0;
    double h1 = 0, h2 = 0;
    for (size_t j = 0; j < in.size(); ++j) {
      const double h = in[j] * g + h1 * f1 - h2 * f2;
      h2 = h1, h1 = h;
      sums[j] += h;
    }
  }
  std::vector<int16_t> out(in.size());
  // The overall gain scales the sum of the bands once, and truncation comes last; truncating each
  // band separately would give different samples.
  for (size_t j = 0; j < in.size(); ++j) out[j] = Truncated(gain * sums[j]);
  return out;
}

class BankTest : public SoundVoiceFiltersTest {
 protected:
  uint32_t List(const std::vector<Band>& bands) {
    // Three floats, 12 bytes, per band. The four extra bytes give an empty list a real entries
    // address too, so the no-bands case differs from a list with a null address.
    const uint32_t entries = Block(uint32_t(12 * bands.size()) + 4);
    for (size_t i = 0; i < bands.size(); ++i) {
      GuestRef<SoundResonatorBandParams>(entries + 12 * uint32_t(i)) =
          SoundResonatorBandParams{bands[i].frequency, bands[i].gain, bands[i].width};
    }
    const uint32_t list = Block(sizeof(SoundBandList));
    GuestRef<SoundBandList>(list) = SoundBandList{entries, uint32_t(bands.size())};
    return list;
  }
};

TEST_F(BankTest, MatchesTheReferenceForNoneOneAndSeveralBandsAcrossBlocks) {
  struct Case {
    const char* name;
    std::vector<Band> bands;
    float gain;
  };
  const Case cases[] = {
      {"no bands", {}, 1.0f},
      {"one band", {{440.0f, 0.5f, -300.0f}}, 1.0f},
      {"three bands", {{300.0f, 0.3f, -200.0f}, {1200.0f, 0.2f, -500.0f}, {4000.0f, 0.4f, -900.0f}}, 0.8f},
      {"a band at the limit rings nothing in", {{11025.0f, 1.0f, -100.0f}, {500.0f, 0.2f, -400.0f}}, 1.0f},
  };
  for (const Case& c : cases) {
    Pcm() = ScriptedPcm{};
    std::vector<int16_t> in = Noise(600, 11, 8000);
    Pcm().samples = in;
    const uint32_t stage = Bank();
    SoundResonatorBankSetBands(stage, List(c.bands), c.gain);
    // 557 of the 600 samples are read, so the script does not run into its zeros; the first block
    // is a single sample.
    const std::vector<int16_t> got = ReadBlocks(stage, {1, 100, 256, 200});
    in.resize(got.size());
    ExpectNear(got, BankReference(in, c.bands, c.gain), c.name);
  }
}

TEST_F(BankTest, SilentInputPlaysOutTheTailsThenReportsSilence) {
  const uint32_t stage = Bank();
  // The band decays by exp(-2000 / 22050), about 0.913 per sample, so after one block of 64
  // samples roughly 0.3 percent is left. The tail ends well within the 200 blocks allowed.
  SoundResonatorBankSetBands(stage, List({{800.0f, 1.0f, -2000.0f}}), 1.0f);
  Pcm().samples = {20000};
  std::vector<int16_t> got;
  ASSERT_EQ(Read(stage, 8, &got), 0);
  EXPECT_EQ(SoundOutCallFinished(stage), 0u);
  int blocks = 0;
  for (; blocks < 200; ++blocks) {
    // The input reports silence from here on. While the band still rings, the bank must turn that
    // into data; it passes status 3 on once the ringing is over.
    Pcm().answers = {3};
    const int32_t status = Read(stage, 64, &got);
    if (status == 3) break;
    ASSERT_EQ(status, 0);
  }
  EXPECT_GT(blocks, 0) << "the tail rings past the first block";
  EXPECT_LT(blocks, 200) << "and then dies out";
  EXPECT_EQ(SoundOutCallFinished(stage), 1u) << "idle";
  // The reference input is one impulse followed by zeros, as long as what was heard: 8 samples
  // plus 64 for each block of tail.
  std::vector<int16_t> in(got.size(), 0);
  in[0] = 20000;
  ExpectNear(got, BankReference(in, {{800.0f, 1.0f, -2000.0f}}, 1.0f), "the tail");
  // Silence that arrives as zero samples is silence too; any sample wakes the bank.
  Pcm().samples.assign(100, 0);
  // The earlier pulls moved the position on, so it goes back to the start of the new samples.
  Pcm().position = 0;
  EXPECT_EQ(Read(stage, 32), 3);
  Pcm().samples = {0, 0, 5};
  Pcm().position = 0;
  // One non-zero sample at the end of the block is enough for the block to count as sound.
  EXPECT_EQ(Read(stage, 3), 0);
  EXPECT_EQ(SoundOutCallFinished(stage), 0u);
}

TEST_F(BankTest, TheSameListKeepsItsDesignAndOnlyANewBandCountClearsTheHistories) {
  const uint32_t stage = Bank();
  SoundResonatorBank& s = GuestRef<SoundResonatorBank>(stage);
  const uint32_t list = List({{500.0f, 1.0f, -100.0f}, {900.0f, 1.0f, -100.0f}});
  SoundResonatorBankSetBands(stage, list, 1.0f);
  const float feedback1 = GuestRef<SoundResonatorState>(s.band_states).feedback1;
  // Changes the entry behind an unchanged list address. The bank compares the address, so the edit
  // goes unnoticed, while the new gain passed with it is taken.
  GuestRef<SoundResonatorBandParams>(GuestRef<SoundBandList>(list).entries).frequency = 3000.0f;
  SoundResonatorBankSetBands(stage, list, 0.5f);
  EXPECT_EQ(float(GuestRef<SoundResonatorState>(s.band_states).feedback1), feedback1) << "same list, no design";
  EXPECT_EQ(float(s.gain), 0.5f);
  // A list of 0 means no change of bands, not an empty bank; the gain still applies.
  SoundResonatorBankSetBands(stage, 0, 2.0f);
  EXPECT_EQ(s.band_capacity, 2u) << "no list: the bands stay";
  EXPECT_EQ(float(s.gain), 2.0f);

  Pcm().samples = {10000};
  ASSERT_EQ(Read(stage, 4), 0);
  // Copied before the next change, so that the kept history can be compared exactly.
  const float h = GuestRef<SoundResonatorState>(s.band_states).history1;
  ASSERT_NE(h, 0.0f);
  // A new address with the same count of two: the bands are designed again, yet the ringing
  // carries on. The list after it has one band, and there the histories start over.
  SoundResonatorBankSetBands(stage, List({{700.0f, 1.0f, -100.0f}, {900.0f, 1.0f, -100.0f}}), 1.0f);
  EXPECT_EQ(float(GuestRef<SoundResonatorState>(s.band_states).history1), h) << "same count: histories kept";
  SoundResonatorBankSetBands(stage, List({{700.0f, 1.0f, -100.0f}}), 1.0f);
  EXPECT_EQ(float(GuestRef<SoundResonatorState>(s.band_states).history1), 0.0f) << "new count: cleared";
}

TEST_F(BankTest, SumsClampAtTheBoundsAndANaNSumIsZero) {
  struct Case {
    float gain;
    int16_t in;
    int16_t want;
  };
  // One band of input gain 1 and no feedback passes the input; the gain scales the sum.
  const Case cases[] = {{1.0f, 32767, 32767},
                        {1.0f, -32768, -32768},
                        {2.0f, -16385, -32768},
                        {0.5f, 3, 1},
                        {std::numeric_limits<float>::quiet_NaN(), 1000, 0}};
  for (const Case& c : cases) {
    Pcm() = ScriptedPcm{};
    const uint32_t stage = Bank();
    SoundResonatorBankSetBands(stage, List({{100.0f, 1.0f, 0.0f}}), c.gain);
    // Replaces the designed band by one that passes its input through. It has to come after the
    // bands are set, which allocates the state and fills it.
    GuestRef<SoundResonatorState>(GuestRef<SoundResonatorBank>(stage).band_states) =
        SoundResonatorState{0.0f, 0.0f, 0.0f, 0.0f, 1.0f};
    Pcm().samples = {c.in};
    std::vector<int16_t> got;
    ASSERT_EQ(Read(stage, 1, &got), 0);
    EXPECT_EQ(got[0], c.want) << "gain " << c.gain << " input " << c.in;
  }
}

// Lists are the output layer's: counts past the limit and entries that would run past the end of
// guest memory are refused; the bank keeps the bands it had, the all-pole filter has no record.
TEST_F(BankTest, RefusedListsKeepTheBandsDesignedBefore) {
  const uint32_t stage = Bank();
  SoundResonatorBank& s = GuestRef<SoundResonatorBank>(stage);
  SoundResonatorBankSetBands(stage, List({{500.0f, 1.0f, -100.0f}}), 1.0f);
  const uint32_t states = s.band_states;
  struct Case {
    const char* name;
    uint32_t entries, count;
  };
  // These entries are valid, so in the first case the count alone is the reason for the refusal.
  const uint32_t entries = GuestRef<SoundBandList>(List({{900.0f, 1.0f, -100.0f}})).entries;
  // Two bands take 24 bytes, and 0xFFFFFFF0 + 24 = 0x100000008 lies beyond the 32-bit address
  // range.
  for (const Case& c : {Case{"too many bands", entries, kSoundResonatorMaxBands + 1},
                        Case{"no entries", 0, 3}, Case{"past the end of memory", 0xFFFFFFF0u, 2}}) {
    const uint32_t list = Block(sizeof(SoundBandList));
    GuestRef<SoundBandList>(list) = SoundBandList{c.entries, c.count};
    SoundResonatorBankSetBands(stage, list, 1.0f);
    EXPECT_EQ(s.band_capacity, 1u) << c.name;
    // The same address as before: a refused list leaves the old states in place and does not build
    // them anew.
    EXPECT_EQ(s.band_states, states) << c.name;
    EXPECT_EQ(s.band_list, 0u) << c.name << ": forgotten, so that it is looked at again";
  }
}

TEST_F(SoundVoiceFiltersTest, TheOneSamplePerFrameFiltersTakeMonoOnly) {
  for (const auto create : {SoundResonatorBankCreate, SoundAllPoleFilterCreate}) {
    const uint32_t slot = Block(4);
    slots_.push_back(slot);
    ASSERT_EQ(create(slot, Format(1)), 0);
    const uint32_t stage = GuestRef<be<uint32_t>>(slot);
    // The refused input leaves the stage unconnected, so the mono input after it is still
    // accepted; a third attempt then meets a connected stage.
    EXPECT_EQ(SoundOutCallAddSource(stage, Input(2)), -1) << "a stereo input would leave half a block unwritten";
    EXPECT_EQ(SoundOutCallAddSource(stage, Input(1)), 0);
    EXPECT_EQ(SoundOutCallAddSource(stage, Input(1)), -1) << "connected once";
  }
  // Creation fails, so there is no stage to release and the slot is not recorded.
  EXPECT_EQ(SoundResonatorBankCreate(Block(4), Format(2)), -1) << "a stereo creation format is refused";
}

// --- all-pole filter ---

// y[n] = x[n] - sum over k >= 1 of a[k] y[n - k], in double precision over the whole signal.
std::vector<int16_t> AllPoleReference(const std::vector<int16_t>& in, const std::vector<float>& a) {
  std::vector<double> y(in.size());
  std::vector<int16_t> out(in.size());
  for (size_t n = 0; n < in.size(); ++n) {
    // An empty list means silence. The first coefficient takes no part: it neither scales the
    // input nor divides the result, which is why a list of one value, 0.7, passes the input
    // unchanged.
    double v = a.empty() ? 0.0 : in[n];
    // Stops at the start of the signal; outputs before it count as zero, like the history of a new
    // filter.
    for (size_t k = 1; k < a.size() && k <= n; ++k) v -= a[k] * y[n - k];
    // The history keeps the full value. Storing the clamped or truncated sample instead would
    // change the outputs that follow.
    y[n] = v;
    out[n] = Truncated(v);
  }
  return out;
}

class AllPoleTest : public SoundVoiceFiltersTest {
 protected:
  uint32_t List(const std::vector<float>& values) {
    // The extra four bytes give an empty list a real address. They also make the block for three
    // values 16 bytes, so the filter that refuses 12-byte allocations in a later test does not hit
    // this one.
    const uint32_t v = Block(uint32_t(4 * values.size()) + 4);
    for (size_t i = 0; i < values.size(); ++i) GuestRef<be<float>>(v + 4 * uint32_t(i)) = values[i];
    const uint32_t list = Block(sizeof(SoundCoefficientList));
    GuestRef<SoundCoefficientList>(list) = SoundCoefficientList{v, uint32_t(values.size())};
    return list;
  }
};

TEST_F(AllPoleTest, MatchesTheReferenceAcrossBlocksLongerAndShorterThanTheList) {
  struct Case {
    const char* name;
    std::vector<float> a;
    std::vector<uint32_t> blocks;
  };
  // The last list has five values and so looks back four outputs. With blocks of 1, 2, 3 and 1
  // frames those outputs come from several earlier reads, which shows whether the history is
  // carried across all of them.
  const Case cases[] = {
      {"no values: silence", {}, {5, 64}},
      {"one value: the input", {0.7f}, {1, 64, 3}},
      {"two poles", {0.0f, -1.2f, 0.5f}, {64, 64, 100}},
      {"blocks shorter than the list", {0.0f, -0.9f, 0.3f, -0.1f, 0.05f}, {1, 2, 3, 1, 50, 4, 2, 64}},
  };
  for (const Case& c : cases) {
    Pcm() = ScriptedPcm{};
    std::vector<int16_t> in = Noise(400, 5, 9000);
    in[0] = 32767;  // the one-value case clamps nothing: it passes the extreme through
    Pcm().samples = in;
    const uint32_t stage = AllPole();
    SoundAllPoleFilterSetCoefficients(stage, List(c.a));
    const std::vector<int16_t> got = ReadBlocks(stage, c.blocks);
    in.resize(got.size());
    ExpectNear(got, AllPoleReference(in, c.a), c.name);
  }
}

TEST_F(AllPoleTest, ASilentBlockLeavesTheHistoriesAndANewListRestartsThem) {
  const std::vector<float> a = {0.0f, -0.95f};
  std::vector<int16_t> in = Noise(200, 3, 5000);
  Pcm().samples = in;
  const uint32_t stage = AllPole();
  SoundAllPoleFilterSetCoefficients(stage, List(a));
  std::vector<int16_t> got = ReadBlocks(stage, {50});
  // The scripted silence takes no samples, so the next read goes on with sample 50. Had the filter
  // run zeros through its history for these 30 frames, the second half would no longer match.
  Pcm().answers = {3};
  uint32_t frames = 0;
  EXPECT_EQ(Read(stage, 30, nullptr, &frames), 3);
  EXPECT_EQ(frames, 30u);
  const std::vector<int16_t> rest = ReadBlocks(stage, {50});
  got.insert(got.end(), rest.begin(), rest.end());
  // Two reads of 50 samples; the silent block between them adds nothing to the reference.
  in.resize(100);
  ExpectNear(got, AllPoleReference(in, a), "the silent block is not part of the signal");

  // The values are the same but the list is a new record, and that is enough to clear the history.
  SoundAllPoleFilterSetCoefficients(stage, List(a));
  const std::vector<int16_t> again = ReadBlocks(stage, {20});
  // Samples 100 to 119, the ones the last read took, filtered here from a zero history.
  const std::vector<int16_t> next(Pcm().samples.begin() + 100, Pcm().samples.begin() + 120);
  ExpectNear(again, AllPoleReference(next, a), "restarted at zero");
}

TEST_F(AllPoleTest, ClampsAndMapsNaNToZeroAndWithoutAListPlaysSilence) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    std::vector<float> a;
    std::vector<int16_t> in;
    std::vector<int16_t> want;
  };
  // With -1 as feedback each output adds the one before it: 30000, then 60000, which clamps to
  // 32767. The third input is 0, so what is heard there comes from the history alone.
  const Case cases[] = {
      {{0.0f, -1.0f}, {30000, 30000, 0}, {30000, 32767, 32767}},
      {{0.0f, -1.0f}, {-30000, -30000}, {-30000, -32768}},
      {{0.0f, nan}, {100, 100, 100}, {0, 0, 0}},  // the head's zero history times NaN is NaN too
  };
  for (const Case& c : cases) {
    Pcm() = ScriptedPcm{};
    Pcm().samples = c.in;
    const uint32_t stage = AllPole();
    SoundAllPoleFilterSetCoefficients(stage, List(c.a));
    std::vector<int16_t> got;
    ASSERT_EQ(Read(stage, uint32_t(c.in.size()), &got), 0);
    EXPECT_EQ(got, c.want);
  }
  Pcm() = ScriptedPcm{};
  // Non-zero input, so the zeros expected below come from the filter and not from the script.
  Pcm().samples = {500, 600};
  const uint32_t stage = AllPole();
  std::vector<int16_t> got;
  ASSERT_EQ(Read(stage, 2, &got), 0);
  EXPECT_EQ(got, (std::vector<int16_t>{0, 0})) << "before any list";
  // Refuses 12 bytes, the copy of three floats. The test's own blocks for the list have other
  // sizes and still succeed, so just the filter's record fails.
  SoundHeapSetFailureFilter([](uint32_t size) { return size == 4 * 3; });
  SoundAllPoleFilterSetCoefficients(stage, List({0.0f, 0.5f, 0.2f}));
  SoundHeapSetFailureFilter({});
  EXPECT_EQ(GuestRef<SoundAllPoleFilter>(stage).coefficients, 0u) << "a record that cannot be had is none";
  got.clear();
  // After the failed list the filter behaves as it did before any list: it answers with data, and
  // the data is zeros.
  ASSERT_EQ(Read(stage, 2, &got), 0);
  EXPECT_EQ(got, (std::vector<int16_t>{0, 0}));
}

TEST_F(AllPoleTest, RefusedListsLeaveNoRecord) {
  const uint32_t stage = AllPole();
  // In turn: a null address with a count, four values of 16 bytes at 0xFFFFFFF8 that would end at
  // 0x100000008, and real values with a count one above the limit.
  for (const SoundCoefficientList l : {SoundCoefficientList{0, 2}, SoundCoefficientList{0xFFFFFFF8u, 4},
                                       SoundCoefficientList{GuestRef<SoundCoefficientList>(List({0.5f})).values,
                                                            kSoundAllPoleMaxCoefficients + 1}}) {
    // Each round starts from a list that is accepted, so the zero at the end shows that the
    // refusal dropped an existing record; without this step a filter that had none would pass too.
    SoundAllPoleFilterSetCoefficients(stage, List({0.0f, 0.5f}));
    ASSERT_NE(GuestRef<SoundAllPoleFilter>(stage).coefficients, 0u);
    const uint32_t list = Block(sizeof(SoundCoefficientList));
    GuestRef<SoundCoefficientList>(list) = l;
    SoundAllPoleFilterSetCoefficients(stage, list);
    EXPECT_EQ(GuestRef<SoundAllPoleFilter>(stage).coefficients, 0u) << uint32_t(l.values) << " " << uint32_t(l.count);
  }
}

}  // namespace
}  // namespace tarn::sound
