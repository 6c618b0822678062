// The two filter effects as the sound engine sees them: made and released through the effect
// types the sound front end registers with it, configured and run through their class tables over a
// block's planar samples. Parameter checks (NaN and out of range refused, the gate mode's two
// values, the bandwidth's own lower bound), one design for several changes, the band-pass's
// filter-then-gate order, and a refused run that skips the gate.
#include "game/characters/sound_filter_effects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "game/core/heap.h"
#include "game/sound/api_a/sound_effect_types.h"
#include "game/sound/sound_requests.h"
#include "tests/game/characters/loaded_records_fixture.h"

namespace tarn::characters {
namespace {

using bridge::GuestInvoke;
using sound::SoundEffectBuffer;

// Drives both effects only through guest addresses: the fixture registers the effect types, keeps
// a copy of their descriptors, makes an effect through create and then calls the slots found in
// that effect's own class table. A parameter change stores the value and raises a flag inside the
// effect; the next process call acts on the flag, lowers it and rewrites the block's samples in
// place. The tests therefore set parameters first, process a block second, and then read both the
// samples and the effect's fields straight from guest memory. One value cell and one result cell
// are shared by all calls.
constexpr uint32_t kRate = 48000;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

class SoundFilterEffectsTest : public test::LoadedRecordsTest {
 protected:
  void SetUp() override {
    LoadedRecordsTest::SetUp();
    tools::DataArchiveWriter w;
    OpenWith(w);
    sound::SoundEffectFactoryRegister(*sound::g_sound_manager);
    const sound::SoundEffectTypes& types = *sound::g_sound_effect_types;
    // The count is capped at the table's capacity, so a count past it cannot make the copy read
    // beyond the array. Being a copy, the list stays as it is when a test registers the types
    // again.
    factories_.assign(types.types, types.types + std::min<uint32_t>(types.count, sound::kSoundEffectTypeCapacity));
    // Both cells are allocated here, before a test takes its heap reading, so they never show up
    // in a before-and-after comparison.
    value_ = core::NewLockedZeroed(4);
    out_ = core::NewLockedZeroed(4);
  }
  // Effect 0 is SoundFilterEffect4, effect 1 SoundFilterEffect1, as the engine got them.
  uint32_t Create(uint32_t which) {
    // The create function returns a status and leaves the effect's address in out_, which the next
    // Create reuses, so the address is read at once. A failed status is only recorded, because a
    // fatal gtest assertion cannot be used in a function that returns a value.
    EXPECT_EQ(GuestInvoke<uint32_t>(factories_.at(which).create, 0u, out_), 0u);
    return At<be<uint32_t>>(out_);
  }
  // Two reads: the effect's first word is the address of its class table, and the table's entry is
  // the guest address to call. Going through the effect each time tests the table it was really
  // given.
  uint32_t Slot(uint32_t effect, uint32_t slot) {
    return At<SoundFilterEffectClassTable>(At<be<uint32_t>>(effect)).slots[slot];
  }
  // The slot receives the address of the value, not the value, so the float is first stored
  // big-endian in the shared cell.
  uint32_t SetFloat(uint32_t effect, uint32_t index, float v) {
    At<be<float>>(value_) = v;
    return GuestInvoke<uint32_t>(Slot(effect, kEffectSlotSetParameter), effect, index, 0u, value_);
  }
  // Same call with integer bits in the cell: mode 1 must arrive as the word 1, whereas SetFloat
  // with 1.0 would store 0x3F800000.
  uint32_t SetWord(uint32_t effect, uint32_t index, uint32_t v) {
    At<be<uint32_t>>(value_) = v;
    return GuestInvoke<uint32_t>(Slot(effect, kEffectSlotSetParameter), effect, index, 0u, value_);
  }
  // A block of frames frames of channels channels, every sample 1.0.
  uint32_t Record(uint8_t channels, uint32_t frames) {
    const uint32_t record = core::NewLockedZeroed(sizeof(SoundEffectBuffer));
    SoundEffectBuffer& r = At<SoundEffectBuffer>(record);
    r.channels = channels;
    r.sample_rate = kRate;
    r.frames = frames;
    // Planes lie one after another, four bytes a sample. The extra four bytes keep the request
    // above zero for a record without channels: 0 channels of 4 frames ask for 4 bytes, 2 channels
    // of 4096 frames for 32772.
    r.samples = core::NewLockedZeroed(4 * frames * channels + 4);
    for (uint32_t i = 0; i < frames * channels; ++i) At<be<float>>(r.samples + 4 * i) = 1.0f;
    return record;
  }
  // The index runs over all planes, so frame f of channel c is c * frames + f.
  float Sample(uint32_t record, uint32_t i) { return At<be<float>>(At<SoundEffectBuffer>(record).samples + 4 * i); }
  int32_t Process(uint32_t effect, uint32_t record) {
    return GuestInvoke<int32_t>(Slot(effect, kEffectSlotProcess), effect, record);
  }

  std::vector<sound::SoundEffectTypeDesc> factories_;
  uint32_t value_ = 0;
  uint32_t out_ = 0;
};

TEST_F(SoundFilterEffectsTest, TheEngineGetsBothPairsOnceAndReleasesWhatItMade) {
  ASSERT_EQ(factories_.size(), 2u);
  EXPECT_EQ(factories_[0].create, TARN_GUEST_ADDRESS(SoundFilterEffect4Create));
  EXPECT_EQ(factories_[1].create, TARN_GUEST_ADDRESS(SoundFilterEffect1Create));
  EXPECT_EQ(factories_[0].destroy, factories_[1].destroy);
  // A second registration with the same manager must add nothing, or the engine would hold each
  // type twice.
  sound::SoundEffectFactoryRegister(*sound::g_sound_manager);
  EXPECT_EQ(sound::g_sound_effect_types->count, 2u) << "registered once";

  // Read after registration and before the first create, so the final comparison covers just the
  // two effects and whatever they allocated.
  const uint32_t before = UsedBytes();
  const uint32_t four = Create(0), one = Create(1);
  ASSERT_NE(four, 0u);
  ASSERT_NE(one, 0u);
  const SoundFilterEffect4& e4 = At<SoundFilterEffect4>(four);
  // A new effect starts with both flags raised, as if its default values had just been set.
  EXPECT_EQ(e4.filter_dirty, 1u);
  EXPECT_EQ(e4.gate.changed, 1u);
  EXPECT_EQ(e4.gate.mode, uint32_t(sound::kGateFill));
  EXPECT_EQ(float(e4.bandwidth), float(*g_sound_filter_bandwidth));
  EXPECT_EQ(e4.filter.class_table, g_empty_interface_base_class.address());
  EXPECT_EQ(At<SoundFilterEffect1>(one).fresh, 1u);
  // Cleared first, so the 2 read afterwards can only have been written by the query.
  At<be<uint32_t>>(value_) = 0;
  EXPECT_EQ(GuestInvoke<uint32_t>(Slot(one, kEffectSlotQuery), one, value_), 0u);
  EXPECT_EQ(At<be<uint32_t>>(value_), 2u);
  // One destroy function serves both types, as checked above, so the first descriptor's releases
  // either effect.
  for (const uint32_t effect : {four, one}) EXPECT_EQ(GuestInvoke<uint32_t>(factories_[0].destroy, 0u, effect), 0u);
  EXPECT_EQ(UsedBytes(), before);
}

TEST_F(SoundFilterEffectsTest, ParametersOutsideTheirRangeOrNaNAreRefusedAndKeepTheOldValue) {
  // Both effects live through the whole table, so what one case sets is the old value that a later
  // refusal must keep.
  const uint32_t four = Create(0), one = Create(1);
  struct Case {
    const char* name;
    uint32_t effect;
    uint32_t index;
    bool word;
    float value;
    uint32_t word_value;
    bool accepted;
  };
  // Order matters: the values checked after the loop are those left by the last accepted case for
  // each field. NaN has its own rows because every ordered comparison with it is false, so a check
  // that only looks for values below or above the limits would let it through.
  const Case cases[] = {
      {"gate frequency", four, kEffect4GateFrequency, false, 0.5f, 0, true},
      {"gate frequency below L1", four, kEffect4GateFrequency, false, -0.5f, 0, false},
      {"gate frequency NaN", four, kEffect4GateFrequency, false, kNaN, 0, false},
      {"gate mode 1", four, kEffect4GateMode, true, 0, 1, true},
      {"gate mode 2", four, kEffect4GateMode, true, 0, 2, false},
      {"centre at U", four, kEffect4Centre, false, kEffectUpperBound, 0, true},
      {"centre past U", four, kEffect4Centre, false, kEffectUpperBound * 2, 0, false},
      {"bandwidth at its own bound", four, kEffect4Bandwidth, false, kEffectBandwidthLowerBound, 0, true},
      {"bandwidth below its bound, above L1", four, kEffect4Bandwidth, false, kEffectBandwidthLowerBound / 2, 0, false},
      {"bandwidth NaN", four, kEffect4Bandwidth, false, kNaN, 0, false},
      {"index 4", four, 4, false, 1.0f, 0, false},
      {"index 0x100 counts as 0", four, 0x100, false, 0.25f, 0, true},
      {"one: cutoff", one, kEffect1Cutoff, false, 1000.0f, 0, true},
      {"one: NaN", one, kEffect1Cutoff, false, kNaN, 0, false},
      {"one: index 1", one, 1, false, 1000.0f, 0, false},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> before(160);
    // A refused value must not even set a dirty flag.
    At<SoundFilterEffect4>(four).filter_dirty = 0;
    At<SoundFilterEffect4>(four).gate.changed = 0;
    At<SoundFilterEffect1>(one).filter_dirty = 0;
    // The snapshot follows the clearing of the flags, so a flag raised by a refused call counts as
    // a change just like an altered value.
    for (uint32_t i = 0; i < before.size(); ++i) before[i] = At<uint8_t>(c.effect + i);
    const uint32_t result = c.word ? SetWord(c.effect, c.index, c.word_value) : SetFloat(c.effect, c.index, c.value);
    EXPECT_EQ(result, c.accepted ? 0u : kSoundEffectRefused) << c.name;
    bool unchanged = true;
    for (uint32_t i = 0; i < before.size(); ++i) unchanged = unchanged && before[i] == At<uint8_t>(c.effect + i);
    // Works both ways: a refusal must leave all 160 bytes alone, and an accepted value must alter
    // at least one.
    EXPECT_EQ(unchanged, !c.accepted) << c.name;
  }
  // Index 0x100 has a low byte of 0 and so reached the gate frequency, replacing the 0.5 of the
  // first case; the refused -0.5 and NaN left no trace.
  EXPECT_EQ(float(At<SoundFilterEffect4>(four).gate.frequency), 0.25f);
  EXPECT_EQ(At<SoundFilterEffect4>(four).gate.mode, uint32_t(sound::kGateScaleAndFlip));
}

TEST_F(SoundFilterEffectsTest, ChangesBeforeARunGiveOneDesignWithTheLatestValues) {
  const uint32_t one = Create(1);
  // No run separates the two changes, so the 100 Hz value must never reach the filter that
  // processes the block.
  ASSERT_EQ(SetFloat(one, kEffect1Cutoff, 100.0f), 0u);
  ASSERT_EQ(SetFloat(one, kEffect1Cutoff, 2000.0f), 0u);
  // 4096 frames at 48000 per second are about 85 ms, some 170 periods of the 2000 Hz cutoff, which
  // leaves the filter ample time to settle.
  const uint32_t record = Record(2, 4096);
  EXPECT_EQ(Process(one, record), 0);
  const SoundFilterEffect1& e = At<SoundFilterEffect1>(one);
  EXPECT_EQ(e.filter_dirty, 0u);
  EXPECT_EQ(e.fresh, 0u);
  // The expected coefficients come from the same design function with the same rate and cutoff, so
  // they can be compared exactly.
  const uint32_t reference = core::NewLockedZeroed(sizeof(sound::BiquadState));
  sound::BiquadSetLowPass(reference, kRate, 2000.0f);
  EXPECT_EQ(float(e.filter.b0), float(At<sound::BiquadState>(reference).b0)) << "designed with the last cutoff";
  EXPECT_EQ(float(e.filter.a1), float(At<sound::BiquadState>(reference).a1));
  // A low-pass passes a constant signal: both channels' planes settle at 1.
  EXPECT_NEAR(Sample(record, 4095), 1.0f, 1e-3f);
  // The second plane starts at index 4096, so its last frame is sample 8191.
  EXPECT_NEAR(Sample(record, 4096 + 4095), 1.0f, 1e-3f);
  EXPECT_LT(Sample(record, 0), 0.5f) << "the first samples rise from rest";
  // With a shared history the second channel would start from the settled state near 1 instead of
  // rising from rest.
  EXPECT_EQ(Sample(record, 4096), Sample(record, 0)) << "each channel has its own history";

  // The filter stays designed: a new value is needed for another design.
  At<SoundFilterEffect1>(one).filter.b0 = 9.0f;
  // The planted 9.0 is a marker: a new design would overwrite it, and since no parameter changed
  // it must survive this one-frame run.
  EXPECT_EQ(Process(one, Record(1, 1)), 0);
  EXPECT_EQ(float(e.filter.b0), 9.0f);
}

TEST_F(SoundFilterEffectsTest, TheBandPassEffectFiltersThenGatesAndARefusedRunSkipsTheGate) {
  const uint32_t four = Create(0);
  ASSERT_EQ(SetFloat(four, kEffect4Bandwidth, 200.0f), 0u);
  ASSERT_EQ(SetFloat(four, kEffect4Centre, 1000.0f), 0u);
  // 48000 / 8 gives 6000 Hz.
  ASSERT_EQ(SetFloat(four, kEffect4GateFrequency, kRate / 8.0f), 0u);  // a period of 8 frames
  ASSERT_EQ(SetWord(four, kEffect4GateMode, sound::kGateFill), 0u);
  // Sixteen frames hold one whole nine-frame cycle and seven frames of the next, so the restart of
  // the cycle is tested too.
  const uint32_t frames = 16;
  const uint32_t record = Record(1, frames);
  EXPECT_EQ(Process(four, record), 0);
  const SoundFilterEffect4& e = At<SoundFilterEffect4>(four);
  EXPECT_EQ(e.filter_dirty, 0u);
  EXPECT_EQ(e.gate.changed, 0u);
  EXPECT_EQ(e.gate.period, 8u);

  // The same block through the band-pass alone, from rest.
  const uint32_t alone = core::NewLockedZeroed(sizeof(sound::BiquadState));
  sound::BiquadSetBandPass(alone, kRate, 200.0f, 1000.0f);
  const uint32_t filtered = Record(1, frames);
  ASSERT_EQ(sound::BiquadProcess(alone, 1, frames, At<SoundEffectBuffer>(filtered).samples), 0);
  // Positions 0 to 3 of each nine-frame cycle (0 to 8) are filled, the others keep the filter's output.
  for (uint32_t f = 0; f < frames; ++f) {
    const bool filled = f % 9 < 4;
    // Exact zeros also fix the order: had the gate run first, the filter would have smeared its
    // history over the filled frames.
    EXPECT_EQ(Sample(record, f), filled ? 0.0f : Sample(filtered, f)) << f;
  }
  // The position, here 7, stays in the effect, so the next block continues the cycle.
  EXPECT_EQ(e.gate.position, 16u % 9u);

  const uint32_t seven = Record(sound::kBiquadChannels + 1, 4);
  // Raised by hand as a witness: a gate run lowers it, so it stays 1 only if the gate was skipped.
  At<SoundFilterEffect4>(four).gate.changed = 1;
  EXPECT_EQ(Process(four, seven), int32_t(sound::kEffectBlockRefused));
  EXPECT_EQ(e.gate.changed, 1u) << "the gate did not run";
  EXPECT_EQ(Sample(seven, 0), 1.0f);
  const uint32_t past_memory = Record(1, 4);
  // Four frames need 16 bytes, but only 8 remain below the end of the 32-bit address space.
  At<SoundEffectBuffer>(past_memory).samples = 0xFFFFFFF8;
  EXPECT_EQ(Process(four, past_memory), int32_t(sound::kEffectBlockRefused)) << "a block running past guest memory";
  // The witness flag is still raised after both refusals, so finding it lowered now shows that the
  // gate ran.
  EXPECT_EQ(Process(four, Record(0, 4)), 0) << "no channels: nothing to filter, the gate runs";
  EXPECT_EQ(e.gate.changed, 0u);
}

}  // namespace
}  // namespace tarn::characters
