// Voice starts through the layer within its 96-voice limit, once or looping as the settings
// block says, with library refusals; the description record and change records handed to the
// voice's description node under its lock, and the first effect run or bypassed by the effect
// table.
#include "game/sound/output/sound_voice_start.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/sound/core/sound_items.h"
#include "game/sound/output/sound_platform_services.h"
#include "game/sound/output/sound_platform_voice.h"
#include "game/sound/sound_engine_globals.h"
#include "game/sound/voices/sound_voice_least.h"
#include "tests/game/sound/sound_platform_voice_fixture.h"

namespace tarn::sound {
namespace {

using core::GuestRef;

constexpr uint32_t kShortFrames = 64;  // ends within one pass

class SoundVoiceStartTest : public test::SoundPlatformVoiceFixture {
 protected:
  void TearDown() override {
    for (const uint32_t r : records_) SoundMapTableClear(r + uint32_t(offsetof(SoundItemSet, table)));
    SoundPlatformVoiceFixture::TearDown();
  }
  uint32_t Count() const { return g_sound_out_voice_count->count; }
  // A voice holding a short buffer, not started.
  uint32_t ShortVoice() {
    const uint32_t voice = Voice(0);
    if (short_data_ == 0) short_data_ = Tone(kShortFrames);
    SoundOutBufferSetData(voice, short_data_, kShortFrames * 2);
    return voice;
  }
  uint32_t Once() { return Settings(kSoundOutRatioUnity, 0, 64, 0); }
  // A description or change record: its two words, an effect table of entries of these kinds
  // and the three flags (+28 words, +32 table, +36 effect table).
  uint32_t Record(uint32_t word0, uint32_t word4, const std::vector<uint8_t>& kinds, uint32_t words_changed = 0,
                  uint32_t table_changed = 0, uint32_t effect_changed = 0) {
    const uint32_t record = Block(sizeof(SoundItemSet));
    SoundItemSet& r = GuestRef<SoundItemSet>(record);
    r.description = word0;
    r.description_word = word4;
    r.class_table = kSoundItemTableClass;
    if (!kinds.empty()) {
      const uint32_t data = SoundArrayAlloc32(uint32_t(kinds.size()));
      for (uint32_t i = 0; i < kinds.size(); ++i) {
        const uint32_t item = data + i * uint32_t(sizeof(SoundItem));
        for (uint32_t b = 0; b < sizeof(SoundItem); ++b) GuestRef<uint8_t>(item + b) = 0;
        SoundTreeHeaderInit(item + uint32_t(offsetof(SoundItem, map)));
        GuestRef<SoundItem>(item).flag = kinds[i];
      }
      r.table = SoundDynArray{uint32_t(kinds.size()), uint32_t(kinds.size()), data};
    }
    r.mode = words_changed;
    r.parameters_changed = table_changed;
    r.flag_changed = effect_changed;
    records_.push_back(record);
    return record;
  }
  static std::vector<uint8_t> Kinds(const SoundDynArray& t) {
    std::vector<uint8_t> k;
    for (uint32_t i = 0; i < t.count; ++i) k.push_back(GuestRef<SoundItem>(t.data + i * 32).flag);
    return k;
  }
  static const SoundOutPlatformVoice& V(uint32_t voice) { return GuestRef<SoundOutPlatformVoice>(voice); }
  static const SoundEffectChain& Node(uint32_t voice) {
    return GuestRef<SoundEffectChain>(voice + uint32_t(offsetof(SoundOutPlatformVoice, description_node)));
  }

  uint32_t short_data_ = 0;
  std::vector<uint32_t> records_;
};

TEST_F(SoundVoiceStartTest, TheNinetySixthStartSucceedsTheNextIsRefusedAndAStopAfterAPollCountsOnce) {
  std::vector<uint32_t> voices;
  for (uint32_t i = 0; i < kSoundOutVoiceLimit + 1; ++i) voices.push_back(ShortVoice());
  for (uint32_t i = 0; i < kSoundOutVoiceLimit; ++i) ASSERT_EQ(SoundOutPlatformVoiceStart(voices[i], Once()), 1u) << i;
  EXPECT_EQ(Count(), 96u);
  const uint32_t last = voices.back();
  const uint32_t looping = Settings(kSoundOutRatioUnity, 0, 64, kSoundOutSettingsLooping);
  EXPECT_EQ(SoundOutPlatformVoiceStart(last, looping), 0u);
  EXPECT_EQ(Count(), 96u);
  EXPECT_EQ(V(last).started, 0u);
  EXPECT_EQ(V(last).looping, kSoundOutSettingsLooping) << "the looping flag is set before the limit";
  // Play at the limit leaves the voice's description alone.
  EXPECT_EQ(SoundOutPlatformVoicePlay(last, Once(), Record(0x1234, 5, {1})), 0u);
  EXPECT_EQ(V(last).description.description, 0u);
  EXPECT_EQ(V(last).description.table.count, 0u);

  // Every buffer plays out; a poll gives its voice back, the stop after it does not again.
  Passes(1);
  EXPECT_EQ(SoundOutPlatformPoll(voices[0]), 0u);
  EXPECT_EQ(Count(), 95u);
  EXPECT_EQ(SoundOutPlatformStop(voices[0]), 1u);
  EXPECT_EQ(Count(), 95u);
  EXPECT_EQ(SoundOutPlatformVoiceStart(last, Once()), 1u);
  EXPECT_EQ(Count(), 96u);
  EXPECT_EQ(V(last).looping, 0u);
  for (const uint32_t v : voices) SoundOutPlatformStop(v);
  EXPECT_EQ(Count(), 0u);
}

TEST_F(SoundVoiceStartTest, FlagBitThreeLoopsTheVoiceAndWithoutItTheVoicePlaysOnce) {
  struct Case {
    uint32_t flags;
    bool loops;
  };
  for (const Case& c : {Case{kSoundOutSettingsLooping, true}, Case{0, false}}) {
    SCOPED_TRACE(c.flags);
    const uint32_t voice = ShortVoice();
    ASSERT_EQ(SoundOutPlatformVoiceStart(voice, Settings(kSoundOutRatioUnity, 0, 64, c.flags)), 1u);
    EXPECT_EQ(V(voice).started, 1u);
    Passes(2);
    // Two passes are eight times the buffer: only a looping voice still sounds.
    const std::vector<double> rms = Rms(1);
    if (c.loops) EXPECT_GT(rms[0], 0.1) << "the loop went silent";
    else EXPECT_LT(rms[0], 1e-6);
    EXPECT_EQ(SoundOutPlatformPoll(voice), c.loops ? 1u : 0u);
    EXPECT_EQ(SoundOutPlatformStop(voice), 1u);
    EXPECT_EQ(Count(), 0u);
  }
}

TEST_F(SoundVoiceStartTest, ARefusedBufferLeavesTheVoiceUnstartedAndUncounted) {
  const uint32_t voice = Voice(0);  // no buffer given
  EXPECT_EQ(SoundOutPlatformVoiceStart(voice, Once()), 0u);
  EXPECT_EQ(V(voice).started, 0u);
  EXPECT_EQ(Count(), 0u);
  EXPECT_EQ(SoundOutPlatformStop(voice), 1u);
  EXPECT_EQ(Count(), 0u) << "a stop of a voice that never started counted down";
}

TEST_F(SoundVoiceStartTest, PlayRebuildsTheEffectChainOverTheEffectObjectsBufferSource) {
  const uint32_t voice = ShortVoice();
  // The voice's effect object: its word +12 is the buffer source the chain reads from.
  const uint32_t effect = Block(sizeof(SoundFxEffect));
  const uint32_t buffer_source = Block(sizeof(SoundOutNode));
  GuestRef<SoundFxEffect>(effect).buffer_source = buffer_source;
  SoundOutPlatformVoiceSetOwner(voice, effect);
  const uint32_t description = Record(0, 0, {2, 1, 3});  // a chain of no effects
  ASSERT_EQ(SoundOutPlatformVoicePlay(voice, Once(), description), 1u);
  EXPECT_EQ(V(voice).started, 1u);
  EXPECT_EQ(Kinds(V(voice).description.table), (std::vector<uint8_t>{2, 1, 3}));
  EXPECT_NE(V(voice).description.table.data, GuestRef<SoundItemSet>(description).table.data) << "not a copy";
  EXPECT_EQ(Node(voice).source, buffer_source);
  EXPECT_EQ(SoundEffectChainOutputEnd(voice + uint32_t(offsetof(SoundOutPlatformVoice, description_node))),
            buffer_source);
  SoundOutPlatformStop(voice);
}

TEST_F(SoundVoiceStartTest, AChangeAppliesOnlyThePartsItsFlagsName) {
  const uint32_t voice = ShortVoice();
  const uint32_t effect = Block(sizeof(SoundFxEffect));
  const uint32_t buffer_source = Block(sizeof(SoundOutNode));
  GuestRef<SoundFxEffect>(effect).buffer_source = buffer_source;
  ASSERT_EQ(SoundOutPlatformVoiceAssignEntry(voice, Record(0, 0, {1})), 1u);
  EXPECT_EQ(Node(voice).source, 0u) << "no effect object: no source";

  // Only the effect table: the table and the bypass change, the words do not.
  ASSERT_EQ(SoundOutPlatformVoiceApplyChange(voice, Record(0x0100, 4, {2, 3}, 0, 0, 1)), 1u);
  EXPECT_EQ(V(voice).description.description, 0u);
  EXPECT_EQ(V(voice).description.description_word, 0u);
  EXPECT_EQ(Kinds(V(voice).description.table), (std::vector<uint8_t>{2, 3}));
  EXPECT_EQ(V(voice).effect_bypassed, 1u);

  // Only the words: the chain is rebuilt over the effect object's buffer source, the table stays.
  SoundOutPlatformVoiceSetOwner(voice, effect);
  ASSERT_EQ(SoundOutPlatformVoiceApplyChange(voice, Record(0, 4, {1}, 1, 0, 0)), 1u);
  EXPECT_EQ(V(voice).description.description_word, 4u);
  EXPECT_EQ(Node(voice).source, buffer_source);
  EXPECT_EQ(Kinds(V(voice).description.table), (std::vector<uint8_t>{2, 3}));
  EXPECT_EQ(V(voice).effect_bypassed, 1u);

  // The table alone does not touch the effect or the chain's source.
  ASSERT_EQ(SoundOutPlatformVoiceApplyChange(voice, Record(0, 0, {1}, 0, 1, 0)), 1u);
  EXPECT_EQ(Kinds(V(voice).description.table), (std::vector<uint8_t>{1}));
  EXPECT_EQ(V(voice).effect_bypassed, 1u);
  EXPECT_EQ(Node(voice).source, buffer_source);
}

TEST_F(SoundVoiceStartTest, TheFirstEffectRunsOnlyWhileTheTableHoldsAKindOneEntry) {
  const uint32_t voice = Voice(0);
  struct Step {
    std::vector<uint8_t> kinds;
    uint32_t bypassed;
  };
  // Bypassed once, kept on a second sync of the same table, running again on a kind 1.
  for (const Step& s : {Step{{2, 3}, 1}, Step{{2, 3}, 1}, Step{{}, 1}, Step{{3, 1}, 0}, Step{{1}, 0}, Step{{0}, 1}}) {
    const uint32_t record = Record(0, 0, s.kinds);
    SoundOutPlatformVoiceSyncEffect(voice, record + uint32_t(offsetof(SoundItemSet, class_table)));
    EXPECT_EQ(V(voice).effect_bypassed, s.bypassed) << s.kinds.size();
  }
}

}  // namespace
}  // namespace tarn::sound
