// The effect chain made by its creator over real parts and driven through its class table: the
// six parts and their links, creation refused for a stereo format and undone at every failing
// part (the heap back where it was), updates reaching every part or none, the pulse of its tone
// read back through its mixer, hold and unhold of the parts (and a chain in an unknown state that
// leaves its mixer alone), reset, finished and time.
#include "game/sound/output/sound_out_effect_chain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "game/core/guest_ref.h"
#include "game/sound/manager/sound_voice_services.h"
#include "game/sound/output/sound_out_converter.h"
#include "game/sound/output/sound_out_mixer.h"
#include "game/sound/output/sound_out_pan.h"
#include "game/sound/output/sound_tone_generator.h"
#include "game/sound/sound_engine_globals.h"
#include "game/sound/voices/sound_allpole_filter.h"
#include "game/sound/voices/sound_noise_burst.h"
#include "game/sound/voices/sound_gain_stage.h"
#include "game/sound/voices/sound_voice_least.h"
#include "tests/game/guest_kernel_fixture.h"

namespace tarn::sound {

uint32_t g_effect_chain_test_head_finished = 0;
uint32_t SoundEffectChainTestHeadFinished(uint32_t) { return g_effect_chain_test_head_finished; }
TARN_GUEST_FUNCTION(SoundEffectChainTestHeadFinished);

namespace {

using core::GuestRef;

constexpr uint32_t kFrames = 32;

// Looks for the float whose product with the scale rounds to exactly the unit. The quotient is
// itself rounded and may miss by a small step, so the loops walk it up while the product is too
// low and down while it is too high. The product is formed in double and rounded once to float.
float PulseFrequency() {
  float f = kSoundToneUnit / kSoundToneFrequencyScale;
  while (float(double(f) * double(kSoundToneFrequencyScale)) < kSoundToneUnit) f = std::nextafter(f, 1.0f);
  while (float(double(f) * double(kSoundToneFrequencyScale)) > kSoundToneUnit) f = std::nextafter(f, 0.0f);
  return f;
}

// Every test starts with a finished mono chain in `chain_`. The accessors read the part addresses
// from the chain record at each call, so they follow when a test changes a link.
class SoundOutEffectChainTest : public test::GuestKernelTest {
 protected:
  void SetUp() override {
    GuestKernelTest::SetUp();
    *g_sound_heap_bytes = 0;
    // The chain's creator makes objects of all these classes, so their tables have to be filled
    // before SoundOutEffectChainCreate runs.
    SoundOutNodeTablesStaticInit();
    SoundOutMixerTableStaticInit();
    SoundOutPanTableStaticInit();
    SoundChannelGainTableStaticInit();
    SoundOutToneGenTableStaticInit();
    SoundOutEffectChainTableStaticInit();
    SoundAllPoleFilterTableStaticInit();
    SoundNoiseBurstTableStaticInit();
    format_ = Alloc(sizeof(SoundOutFormat));
    // Mono, because the creator refuses stereo.
    GuestRef<SoundOutFormat>(format_) = {kSoundOutFormatPcm16, 16, 1, 48000};
    slot_ = Alloc(4);
    request_ = Alloc(sizeof(SoundOutPullRequest));
    produced_ = Alloc(4);
    buffer_ = Alloc(kFrames * 2);
    ASSERT_EQ(SoundOutEffectChainCreate(slot_, format_), 0);
    chain_ = GuestRef<be<uint32_t>>(slot_);
  }
  void TearDown() override {
    SoundHeapSetFailureFilter({});
    // The chain goes before the blocks, since tests give it addresses inside them, such as the
    // coefficient list.
    if (chain_ != 0) SoundOutCallDelete(chain_, kSoundOutDeleteFree);
    for (const uint32_t b : blocks_) SoundHeapFree(b);
    EXPECT_EQ(*g_sound_heap_bytes, 0u) << "the engine heap is not back at its start";
    GuestKernelTest::TearDown();
  }
  // The block is cleared and remembered in `blocks_`, so a test need not free it, and one
  // allocated before a heap count is taken is part of that count.
  uint32_t Alloc(uint32_t bytes) {
    const uint32_t b = SoundHeapAlloc(bytes);
    std::fill_n(&GuestRef<uint8_t>(b), bytes, uint8_t(0));
    blocks_.push_back(b);
    return b;
  }
  SoundOutEffectChain& C() { return GuestRef<SoundOutEffectChain>(chain_); }
  SoundOutToneGen& Tone() { return GuestRef<SoundOutToneGen>(C().tone); }
  SoundNoiseBurst& Head() { return GuestRef<SoundNoiseBurst>(C().head); }
  // Index 1 is the first filter and anything else the second.
  SoundAllPoleFilter& Stage(uint32_t i) { return GuestRef<SoundAllPoleFilter>(i == 1 ? C().stage1 : C().stage2); }
  SoundOutPanStage& Pan() { return GuestRef<SoundOutPanStage>(C().pan); }
  SoundOutMixer& Mixer() { return GuestRef<SoundOutMixer>(C().mixer); }
  // Snapshot pairs this order with its own list of sizes, so the two have to change together.
  std::vector<uint32_t> Parts() {
    return {C().pan, C().head, C().stage1, C().stage2, C().tone, C().mixer};
  }

  void Update(uint32_t control, float f1, float f2, float f3, float f4) {
    // Four of the arguments are fixed at 1 to 4; the tests vary the control word and the four
    // floats.
    SoundOutEffectChainUpdate(chain_, 1, 2, 3, 4, control, f1, f2, f3, f4);
  }
  std::vector<int16_t> Pull(int32_t& status) {
    // The filler tells samples written as zero from samples not written at all, which is how the
    // held and ended tests see that the buffer was left alone.
    for (uint32_t i = 0; i < kFrames; ++i) GuestRef<be<int16_t>>(buffer_ + 2 * i) = 0x5A5A;
    GuestRef<SoundOutPullRequest>(request_) = {kFrames, buffer_};
    // Not 0, so a later reading of 0 proves that the chain wrote the count itself.
    GuestRef<be<uint32_t>>(produced_) = 0xDEAD;
    status = SoundOutCallPull(chain_, request_, produced_, 0);
    std::vector<int16_t> got;
    for (uint32_t i = 0; i < kFrames; ++i) got.push_back(GuestRef<be<int16_t>>(buffer_ + 2 * i));
    return got;
  }
  uint32_t Produced() { return GuestRef<be<uint32_t>>(produced_); }
  // The bytes of every part, to see that nothing in any of them changed.
  std::vector<uint8_t> Snapshot() {
    // The sizes follow the order of Parts. The chain's own record is not among them, so a change
    // in it would not show.
    const uint32_t sizes[] = {sizeof(SoundChannelGainStage), sizeof(SoundNoiseBurst), sizeof(SoundAllPoleFilter),
                              sizeof(SoundAllPoleFilter), sizeof(SoundOutToneGen), sizeof(SoundOutMixer)};
    std::vector<uint8_t> bytes;
    const std::vector<uint32_t> parts = Parts();
    for (size_t i = 0; i < parts.size(); ++i) {
      const uint8_t* p = &GuestRef<uint8_t>(parts[i]);
      bytes.insert(bytes.end(), p, p + sizes[i]);
    }
    return bytes;
  }

  uint32_t format_ = 0, slot_ = 0, request_ = 0, produced_ = 0, buffer_ = 0, chain_ = 0;
  std::vector<uint32_t> blocks_;
};

// Sound runs from the head through stage 1, stage 2 and the pan stage into the mixer, and the tone
// joins as the mixer's second source. Parts up to the pan stage point back at their input; the
// mixer keeps its inputs in a list, where first and last are the two entries.
TEST_F(SoundOutEffectChainTest, TheSixPartsAreWiredHeadToMixerWithTheToneAsTheMixersSecondInput) {
  EXPECT_EQ(C().node.vtable, g_sound_out_effect_chain_table.address());
  EXPECT_EQ(C().node.format.channels, 1u);
  EXPECT_EQ(C().node.format.rate, 48000u);
  for (const uint32_t part : Parts()) EXPECT_NE(part, 0u);
  EXPECT_EQ(Stage(1).input, C().head);
  EXPECT_EQ(Stage(2).input, C().stage1);
  EXPECT_EQ(Pan().source, C().stage2);
  EXPECT_EQ(Pan().node.format.channels, 1u);
  // The two checks below follow the first and last entries, so the test stops here if the count is
  // wrong.
  ASSERT_EQ(Mixer().count, 2u);
  EXPECT_EQ(GuestRef<SoundOutMixerSource>(Mixer().first).node, C().pan);
  EXPECT_EQ(GuestRef<SoundOutMixerSource>(Mixer().last).node, C().tone);
  EXPECT_EQ(Tone().node.format.rate, 48000u);
}

// One good format, then three that each differ from it in one field: channels, code and bits.
TEST_F(SoundOutEffectChainTest, TheFormatCheckTakesOnlyMono16BitPcm) {
  const struct {
    SoundOutFormat format;
    uint32_t taken;
  } cases[] = {{{kSoundOutFormatPcm16, 16, 1, 48000}, 1}, {{kSoundOutFormatPcm16, 16, 2, 48000}, 0},
               {{2, 16, 1, 48000}, 0}, {{kSoundOutFormatPcm16, 8, 1, 48000}, 0}};
  for (const auto& k : cases) {
    GuestRef<SoundOutFormat>(format_) = k.format;
    EXPECT_EQ(SoundOutCallIsFormatSupported(chain_, format_), k.taken) << k.format.channels << k.format.code;
  }
  // A stereo chain is refused before any part is made.
  const uint32_t slot = Alloc(4);
  // The marker shows that a refusal leaves the caller's slot untouched; a cleared slot would read
  // 0.
  GuestRef<be<uint32_t>>(slot) = 0xABCD;
  // Taken after the slot was allocated, so the comparison sees just what the creator does.
  const uint32_t before = *g_sound_heap_bytes;
  GuestRef<SoundOutFormat>(format_) = {kSoundOutFormatPcm16, 16, 2, 48000};
  EXPECT_EQ(SoundOutEffectChainCreate(slot, format_), -1);
  EXPECT_EQ(GuestRef<be<uint32_t>>(slot), 0xABCDu);
  EXPECT_EQ(*g_sound_heap_bytes, before);
}

// Each case lets creation run up to one allocation and fails it there. The cases cover both links
// into the mixer as well, where the parts already exist and have to be taken down again.
TEST_F(SoundOutEffectChainTest, ACreationThatFailsAtAnyPartKeepsNothing) {
  GuestRef<SoundOutFormat>(format_) = {kSoundOutFormatPcm16, 16, 1, 48000};
  // Which allocation of which size fails: the chain and the tone are both 56 bytes; the mixer's
  // second entry is the tone's link.
  const struct {
    const char* name;
    uint32_t size, nth;
  } cases[] = {{"chain", sizeof(SoundOutEffectChain), 1}, {"head", sizeof(SoundNoiseBurst), 1},
               {"stage 1", sizeof(SoundAllPoleFilter), 1}, {"stage 2", sizeof(SoundAllPoleFilter), 2},
               {"tone", sizeof(SoundOutToneGen), 2},      {"pan stage", sizeof(SoundChannelGainStage), 1},
               {"mixer", kSoundOutMixerBytes, 1},          {"pan stage link", sizeof(SoundOutMixerSource), 1},
               {"tone link", sizeof(SoundOutMixerSource), 2}};
  const uint32_t slot = Alloc(4);
  for (const auto& k : cases) {
    GuestRef<be<uint32_t>>(slot) = 0xABCD;
    const uint32_t before = *g_sound_heap_bytes;
    uint32_t seen = 0;
    // Sizes that differ do not count, because the counter moves only after the size has matched.
    // For the tone, the first request of that size is the chain and goes through, and the second
    // is refused.
    SoundHeapSetFailureFilter([&](uint32_t size) { return size == k.size && ++seen == k.nth; });
    EXPECT_EQ(SoundOutEffectChainCreate(slot, format_), -1) << k.name;
    SoundHeapSetFailureFilter({});
    // Confirms that the intended allocation was reached, and that no further one of the same size
    // was tried after the failure. With stage 1 refused, the count stays at 1, so stage 2 was not
    // requested.
    EXPECT_EQ(seen, k.nth) << k.name;
    EXPECT_EQ(GuestRef<be<uint32_t>>(slot), 0xABCDu) << k.name;
    EXPECT_EQ(*g_sound_heap_bytes, before) << k.name << ": every part made is destroyed";
  }
}

TEST_F(SoundOutEffectChainTest, AnUpdateReachesEveryPartAndItsTonePlaysThroughTheMixer) {
  // The control word is the filters' coefficient list: both take the same three values.
  const uint32_t values = Alloc(12);
  // The three values are 0, 0.25 and 0.5. The check further down reads the last of them at byte
  // offset 8 from each filter's own record.
  for (uint32_t i = 0; i < 3; ++i) GuestRef<be<float>>(values + 4 * i) = 0.25f * float(i);
  const uint32_t list = Alloc(sizeof(SoundCoefficientList));
  GuestRef<SoundCoefficientList>(list) = {values, 3};
  Update(list, 0.5f, 0.25f, PulseFrequency(), 0.5f);
  EXPECT_EQ(int32_t(Pan().channel_level[0]), 0x8000);
  EXPECT_EQ(int32_t(Pan().channel_level[1]), 0x8000);
  for (const uint32_t i : {1u, 2u}) {
    ASSERT_NE(Stage(i).coefficients, 0u) << i;
    const SoundAllPoleCoefficients& c = GuestRef<SoundAllPoleCoefficients>(Stage(i).coefficients);
    EXPECT_EQ(c.count, 3u) << i;
    EXPECT_EQ(float(GuestRef<be<float>>(c.feedback + 8)), 0.5f) << i;
  }
  EXPECT_EQ(float(Head().level), 0.5f) << "the update triggers the noise";
  EXPECT_EQ(float(Head().decay_rate), 0.25f);
  EXPECT_EQ(Head().active, 1u);
  SoundNoiseBurstReset(C().head);  // so that the mix is the tone's alone
  EXPECT_EQ(Tone().active, 1u);
  EXPECT_EQ(float(Tone().level), 0.5f);

  int32_t status = -5;
  // The pulse is 5 frames high and 7 frames low, each scaled by the level 0.5, and the other 20 of
  // the 32 frames are silent. The lengths hold for the frequency that PulseFrequency finds.
  std::vector<int16_t> want(5, int16_t(0.5f * kSoundTonePulseHigh));
  want.insert(want.end(), 7, int16_t(0.5f * kSoundTonePulseLow));
  want.insert(want.end(), kFrames - 12, 0);
  EXPECT_EQ(Pull(status), want) << "the reset head's path is silent; the mix is the tone's pulse";
  EXPECT_EQ(status, kSoundOutPullData);
  EXPECT_EQ(Produced(), kFrames);
  // The pulse ended inside the first block, so nothing is left to play. The chain then answers
  // silence but still reports the whole request.
  Pull(status);
  EXPECT_EQ(status, kSoundOutPullSilence);
  EXPECT_EQ(Produced(), kFrames);
}

// The first case has a usable level but no control word, the others a control word but no usable
// level. A level equal to the threshold is not enough. NaN fails every ordered comparison, so the
// test has to ask whether the level is above the threshold; asking whether it is at or below would
// let NaN through.
TEST_F(SoundOutEffectChainTest, AnUpdateWithoutAControlWordOrALevelAboveTheThresholdChangesNothing) {
  const std::vector<uint8_t> before = Snapshot();
  const struct {
    uint32_t control;
    float f1;
  } cases[] = {{0, 0.5f}, {3, kSoundToneThreshold}, {3, -1.0f}, {3, std::numeric_limits<float>::quiet_NaN()}};
  for (const auto& k : cases) {
    Update(k.control, k.f1, 0.25f, 1.0f, 0.5f);
    EXPECT_EQ(Snapshot(), before) << k.control << " " << k.f1;
  }
}

TEST_F(SoundOutEffectChainTest, HoldAndUnholdReachTheChainAndItsPartsButThePanStage) {
  Update(1, 1.0f, 0.0f, PulseFrequency(), 1.0f);
  EXPECT_EQ(Stage(1).coefficients, 0u) << "a control word that is no readable list gives no coefficients";
  // Called through the class-table slot, as the unhold further down is, so the test also covers
  // the table entries.
  bridge::GuestInvoke<void>(SoundOutSlotTarget(chain_, kSoundOutEffectChainSlotHold), chain_);
  for (const uint32_t node : {chain_, uint32_t(C().mixer), uint32_t(C().stage1), uint32_t(C().stage2),
                              uint32_t(C().head), uint32_t(C().tone)}) {
    EXPECT_EQ(GuestRef<SoundOutNode>(node).hold_state, kSoundOutHeld) << node;
  }
  // The pan stage is left out of the hold and keeps flowing; the pull is stopped earlier, at the
  // chain itself.
  EXPECT_EQ(Pan().node.hold_state, kSoundOutFlowing);
  int32_t status = 0;
  // The samples are still the filler, while the count was set to 0 over its marker: a held chain
  // writes the count and nothing else.
  EXPECT_EQ(Pull(status), std::vector<int16_t>(kFrames, 0x5A5A));
  EXPECT_EQ(status, kSoundOutPullHeld);
  EXPECT_EQ(Produced(), 0u);

  bridge::GuestInvoke<void>(SoundOutSlotTarget(chain_, kSoundOutEffectChainSlotUnhold), chain_);
  for (const uint32_t node : Parts()) EXPECT_EQ(GuestRef<SoundOutNode>(node).hold_state, kSoundOutFlowing) << node;
  EXPECT_EQ(C().node.hold_state, kSoundOutFlowing);
  SoundNoiseBurstReset(C().head);  // the tone alone
  // With the head reset and the level at 1.0, the first sample is the unscaled high value of the
  // pulse.
  EXPECT_EQ(Pull(status)[0], int16_t(kSoundTonePulseHigh));
  EXPECT_EQ(status, kSoundOutPullData);
}

// State 3 stands for a value the chain does not know and is answered with an error, not treated as
// flowing.
TEST_F(SoundOutEffectChainTest, AnEndedOrUnknownStateAnswersWithoutTouchingTheMixer) {
  Update(1, 1.0f, 0.0f, PulseFrequency(), 1.0f);
  const struct {
    uint32_t state;
    int32_t status;
  } cases[] = {{kSoundOutEnded, kSoundOutPullEnded}, {3, kSoundOutPullError}};
  for (const auto& k : cases) {
    C().node.hold_state = k.state;
    int32_t status = 0;
    EXPECT_EQ(Pull(status), std::vector<int16_t>(kFrames, 0x5A5A)) << k.state;
    EXPECT_EQ(status, k.status);
    EXPECT_EQ(Produced(), 0u);
    EXPECT_EQ(Tone().active, 1u) << "the tone was not pulled";
    EXPECT_EQ(Tone().counter, 0u);
    // The mixer makes its work block when it is pulled with two sources, so a capacity of 0 means
    // no pull has reached it.
    EXPECT_EQ(Mixer().scratch_capacity, 0u) << "the mixer was not pulled";
  }
}

TEST_F(SoundOutEffectChainTest, FinishedAsksTheToneThenTheHeadAndResetSilencesBoth) {
  EXPECT_EQ(SoundOutCallFinished(chain_), 1u) << "a silent tone and a head with nothing to play";
  // Starts the tone again, so the chain is unfinished whatever the head would answer.
  Update(1, 1.0f, 0.5f, 1.0f, 1.0f);
  EXPECT_EQ(SoundOutCallFinished(chain_), 0u) << "the tone sounds";

  // A head that still plays keeps the chain going once the tone is over.
  const uint32_t table = Alloc(sizeof(SoundOutClassTable));
  // A copy of the head's real table with one slot exchanged. The other calls, among them the reset
  // below, still reach the real routines, and the shared table is not changed.
  GuestRef<SoundOutClassTable>(table) = *g_sound_noise_burst_table;
  GuestRef<SoundOutClassTable>(table).slots[kSoundOutSlotFinished] = TARN_GUEST_ADDRESS(SoundEffectChainTestHeadFinished);
  Head().node.vtable = table;
  SoundOutEffectChainReset(chain_);
  EXPECT_EQ(Tone().active, 0u);
  EXPECT_EQ(Tone().counter, 0u);
  EXPECT_EQ(Head().active, 0u);
  EXPECT_EQ(Head().frames_since_trigger, 0u);
  // With the tone reset, the chain's answer is the head's, 0 first and then 1.
  for (const uint32_t head_finished : {0u, 1u}) {
    g_effect_chain_test_head_finished = head_finished;
    EXPECT_EQ(SoundOutCallFinished(chain_), head_finished);
  }
  // The real table goes back before the copy is freed with the other blocks.
  Head().node.vtable = g_sound_noise_burst_table.address();

  // The chain's time is its mixer's; without a mixer it is the first special time.
  const uint32_t mixer = C().mixer;
  C().mixer = 0;
  EXPECT_EQ(SoundOutCallTime(chain_), SoundTimeToFloat(kSoundFirstSpecialTime));
  // The link has to be restored, since TearDown deletes the mixer through the chain and then
  // expects an empty heap.
  C().mixer = mixer;
}

}  // namespace
}  // namespace tarn::sound
