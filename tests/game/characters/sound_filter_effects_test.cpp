// The two filter effects as the sound engine sees them: made and released through the factory
// pairs the sound front end hands it, configured and run through their class tables over a
// processing record's buffer. Parameter checks (NaN and out of range refused, the switch's two
// values, the cutoff's own lower bound), one set-up for several changes, and a refused run that
// skips the mix stage.
#include "game/characters/sound_filter_effects.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "game/core/heap.h"
#include "game/sound/sound_requests.h"
#include "tests/game/characters/loaded_records_fixture.h"

namespace tarn::characters {
namespace {

using bridge::GuestInvoke;
using objects::SoundProcessRecord;

constexpr uint32_t kRate = 48000;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

class SoundFilterEffectsTest : public test::LoadedRecordsTest {
 protected:
  void SetUp() override {
    LoadedRecordsTest::SetUp();
    tools::DataArchiveWriter w;
    OpenWith(w);
    sound::SoundEffectFactoryRegister(*sound::g_sound_manager);
    factories_ = orvix::sound::SoundEngineEffectFactories();
    value_ = core::NewLockedZeroed(4);
    out_ = core::NewLockedZeroed(4);
  }
  // Effect 0 is SoundFilterEffect4, effect 1 SoundFilterEffect1, as the engine got them.
  uint32_t Create(uint32_t which) {
    EXPECT_EQ(GuestInvoke<uint32_t>(factories_.at(which).create, 0u, out_), 0u);
    return At<be<uint32_t>>(out_);
  }
  uint32_t Slot(uint32_t effect, uint32_t slot) {
    return At<SoundFilterEffectClassTable>(At<be<uint32_t>>(effect)).slots[slot];
  }
  uint32_t SetFloat(uint32_t effect, uint32_t index, float v) {
    At<be<float>>(value_) = v;
    return GuestInvoke<uint32_t>(Slot(effect, kEffectSlotSetParameter), effect, index, 0u, value_);
  }
  uint32_t SetWord(uint32_t effect, uint32_t index, uint32_t v) {
    At<be<uint32_t>>(value_) = v;
    return GuestInvoke<uint32_t>(Slot(effect, kEffectSlotSetParameter), effect, index, 0u, value_);
  }
  // A record over frames frames of channels channels, every sample 1.0.
  uint32_t Record(uint8_t channels, uint32_t frames) {
    const uint32_t record = core::NewLockedZeroed(sizeof(SoundProcessRecord));
    SoundProcessRecord& r = At<SoundProcessRecord>(record);
    r.channels = channels;
    r.sample_rate = kRate;
    r.frames = frames;
    r.samples = core::NewLockedZeroed(4 * frames * channels + 4);
    for (uint32_t i = 0; i < frames * channels; ++i) At<be<float>>(r.samples + 4 * i) = 1.0f;
    return record;
  }
  float Sample(uint32_t record, uint32_t i) { return At<be<float>>(At<SoundProcessRecord>(record).samples + 4 * i); }
  int32_t Process(uint32_t effect, uint32_t record) {
    return GuestInvoke<int32_t>(Slot(effect, kEffectSlotProcess), effect, record);
  }

  std::vector<orvix::sound::SoundEngineEffectFactory> factories_;
  uint32_t value_ = 0;
  uint32_t out_ = 0;
};

TEST_F(SoundFilterEffectsTest, TheEngineGetsBothPairsOnceAndReleasesWhatItMade) {
  ASSERT_EQ(factories_.size(), 2u);
  EXPECT_EQ(factories_[0].create, TARN_GUEST_ADDRESS(SoundFilterEffect4Create));
  EXPECT_EQ(factories_[1].create, TARN_GUEST_ADDRESS(SoundFilterEffect1Create));
  EXPECT_EQ(factories_[0].destroy, factories_[1].destroy);
  sound::SoundEffectFactoryRegister(*sound::g_sound_manager);
  EXPECT_EQ(orvix::sound::SoundEngineEffectFactories().size(), 2u) << "registered once";

  const uint32_t before = UsedBytes();
  const uint32_t four = Create(0), one = Create(1);
  ASSERT_NE(four, 0u);
  ASSERT_NE(one, 0u);
  const SoundFilterEffect4& e4 = At<SoundFilterEffect4>(four);
  EXPECT_EQ(e4.filter_dirty, 1u);
  EXPECT_EQ(e4.mix.dirty, 1u);
  EXPECT_EQ(e4.mix.on, 0u);
  EXPECT_EQ(float(e4.filter_cutoff), float(*g_sound_filter_cutoff));
  EXPECT_EQ(e4.filter.class_table, g_empty_interface_base_class.address());
  EXPECT_EQ(At<SoundFilterEffect1>(one).fresh, 1u);
  At<be<uint32_t>>(value_) = 0;
  EXPECT_EQ(GuestInvoke<uint32_t>(Slot(one, kEffectSlotQuery), one, value_), 0u);
  EXPECT_EQ(At<be<uint32_t>>(value_), 1u);
  for (const uint32_t effect : {four, one}) EXPECT_EQ(GuestInvoke<uint32_t>(factories_[0].destroy, 0u, effect), 0u);
  EXPECT_EQ(UsedBytes(), before);
}

TEST_F(SoundFilterEffectsTest, ParametersOutsideTheirRangeOrNaNAreRefusedAndKeepTheOldValue) {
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
  const Case cases[] = {
      {"mix level", four, kEffect4MixLevel, false, 0.5f, 0, true},
      {"mix level below L1", four, kEffect4MixLevel, false, -0.5f, 0, false},
      {"mix level NaN", four, kEffect4MixLevel, false, kNaN, 0, false},
      {"switch 1", four, kEffect4Switch, true, 0, 1, true},
      {"switch 2", four, kEffect4Switch, true, 0, 2, false},
      {"gain at U", four, kEffect4FilterGain, false, kEffectUpperBound, 0, true},
      {"gain past U", four, kEffect4FilterGain, false, kEffectUpperBound * 2, 0, false},
      {"cutoff at its own bound", four, kEffect4FilterCutoff, false, kEffectCutoffLowerBound, 0, true},
      {"cutoff below its bound, above L1", four, kEffect4FilterCutoff, false, kEffectCutoffLowerBound / 2, 0, false},
      {"cutoff NaN", four, kEffect4FilterCutoff, false, kNaN, 0, false},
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
    At<SoundFilterEffect4>(four).mix.dirty = 0;
    At<SoundFilterEffect1>(one).filter_dirty = 0;
    for (uint32_t i = 0; i < before.size(); ++i) before[i] = At<uint8_t>(c.effect + i);
    const uint32_t result = c.word ? SetWord(c.effect, c.index, c.word_value) : SetFloat(c.effect, c.index, c.value);
    EXPECT_EQ(result, c.accepted ? 0u : kSoundEffectRefused) << c.name;
    bool unchanged = true;
    for (uint32_t i = 0; i < before.size(); ++i) unchanged = unchanged && before[i] == At<uint8_t>(c.effect + i);
    EXPECT_EQ(unchanged, !c.accepted) << c.name;
  }
  EXPECT_EQ(float(At<SoundFilterEffect4>(four).mix.level), 0.25f);
  EXPECT_EQ(At<SoundFilterEffect4>(four).mix.on, 1u);
}

TEST_F(SoundFilterEffectsTest, ChangesBeforeARunGiveOneSetUpWithTheLatestValues) {
  const uint32_t one = Create(1);
  ASSERT_EQ(SetFloat(one, kEffect1Cutoff, 100.0f), 0u);
  ASSERT_EQ(SetFloat(one, kEffect1Cutoff, 2000.0f), 0u);
  const uint32_t record = Record(2, 4096);
  EXPECT_EQ(Process(one, record), 0);
  const SoundFilterEffect1& e = At<SoundFilterEffect1>(one);
  EXPECT_EQ(e.filter_dirty, 0u);
  EXPECT_EQ(e.fresh, 0u);
  const float k = std::tan(float(M_PI) * 2000.0f / kRate);
  EXPECT_NEAR(float(e.filter.b0), k / (1 + k), 1e-6f) << "set up with the last cutoff";
  // A low-pass passes a constant signal: both channels settle at 1.
  EXPECT_NEAR(Sample(record, 2 * 4095), 1.0f, 1e-3f);
  EXPECT_NEAR(Sample(record, 2 * 4095 + 1), 1.0f, 1e-3f);
  EXPECT_LT(Sample(record, 0), 0.5f) << "the first samples rise from rest";

  // The filter stays set up: a new value is needed for another set-up.
  At<SoundFilterEffect1>(one).filter.b0 = 9.0f;
  EXPECT_EQ(Process(one, Record(1, 1)), 0);
  EXPECT_EQ(float(e.filter.b0), 9.0f);
}

TEST_F(SoundFilterEffectsTest, TheFourParameterEffectFiltersThenMixesAndARefusedRunSkipsTheMix) {
  const uint32_t four = Create(0);
  ASSERT_EQ(SetFloat(four, kEffect4FilterCutoff, 200.0f), 0u);
  ASSERT_EQ(SetFloat(four, kEffect4FilterGain, 1.0f), 0u);
  ASSERT_EQ(SetFloat(four, kEffect4MixLevel, 0.5f), 0u);
  ASSERT_EQ(SetWord(four, kEffect4Switch, 1), 0u);
  const uint32_t record = Record(1, 4);
  EXPECT_EQ(Process(four, record), 0);
  const SoundFilterEffect4& e = At<SoundFilterEffect4>(four);
  EXPECT_EQ(e.mix.dirty, 0u);
  const float k = std::tan(float(M_PI) * 200.0f / kRate);
  EXPECT_NEAR(Sample(record, 0), 0.5f / (1 + k), 1e-6f) << "the high-pass's first step at half level";
  EXPECT_LT(Sample(record, 3), Sample(record, 0)) << "a constant signal decays through a high-pass";

  for (const uint8_t channels : {uint8_t(0), uint8_t(objects::kFilterStateChannels + 1)}) {
    const uint32_t refused = Record(channels, 4);
    At<SoundFilterEffect4>(four).mix.dirty = 1;
    EXPECT_LT(Process(four, refused), 0) << int(channels);
    EXPECT_EQ(e.mix.dirty, 1u) << "the mix stage did not run";
  }
  const uint32_t past_memory = Record(1, 4);
  At<SoundProcessRecord>(past_memory).samples = 0xFFFFFFF8;
  EXPECT_LT(Process(four, past_memory), 0) << "a buffer running past guest memory";
}

}  // namespace
}  // namespace tarn::characters
