// Parameter evaluation of a fixture instance tree: the owner's level word, level ramp and link,
// the action's factor and parameter record, the inputs by action type with their scales and
// offsets, indexed values, owner flags, the owner's table and block, all checked against values
// worked out by hand; and the voice refresh by voice kind.
#include "game/sound/core/sound_instance_evaluate.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "bridge/guest_invoke.h"
#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/api_a/sound_param_quads.h"
#include "game/sound/core/sound_handle_map.h"
#include "game/sound/core/sound_levels.h"
#include "game/sound/core/sound_tree_map.h"
#include "game/sound/manager/sound_manager_entries.h"
#include "game/sound/manager/sound_manager_services.h"
#include "game/sound/manager/sound_voice_services.h"
#include "orvix/console/heaps.h"
#include "orvix/registration/guest_function.h"
#include "tests/game/sound/sound_instance_fixture.h"
#include "tests/game/sound/sound_manager_running_fixture.h"

namespace tarn::sound {

// What the owner's callbacks give, set by each test.
struct EvaluateOwner {
  // The input callback hands these three floats back through guest addresses. They are plain
  // floats, while the evaluation's results are 16.16 fixed point, so a factor of 0.75 scaled by
  // 2.0 and offset by 0.25 is checked as 0x1C000.
  float factor = 0, pan = 0, level = 0;
  uint32_t input_calls = 0, indexed_calls = 0, block_answer = 1, table_answer = 0;
  std::array<uint32_t, 32> flags{};
  std::vector<std::array<uint32_t, 3>> flag_calls;
  uint32_t last_key = 0;
};
EvaluateOwner g_owner;

// Stores only through the addresses that are not 0, so an evaluation may ask for any subset of the
// three values. The key is kept so that a test can check whose inputs were asked for.
void SoundEvaluateTestInputs(uint32_t key, uint32_t action_word, uint32_t factor, uint32_t pan, uint32_t level) {
  ++g_owner.input_calls;
  g_owner.last_key = key;
  EXPECT_NE(core::GuestRef<be<uint32_t>>(action_word), 0u);
  if (factor != 0) core::GuestRef<be<float>>(factor) = g_owner.factor;
  if (pan != 0) core::GuestRef<be<float>>(pan) = g_owner.pan;
  if (level != 0) core::GuestRef<be<float>>(level) = g_owner.level;
}
TARN_GUEST_FUNCTION(SoundEvaluateTestInputs);

// The answer carries the index it was asked for: index 2 gives 102. A value in the wrong place of
// the block, or from the wrong mask bit, therefore shows up by its number.
uint32_t SoundEvaluateTestIndexed(uint32_t, uint32_t index, uint32_t) {
  ++g_owner.indexed_calls;
  return 100 + index;
}
TARN_GUEST_FUNCTION(SoundEvaluateTestIndexed);

uint32_t SoundEvaluateTestFlag(uint32_t key, uint32_t index, uint32_t mode) {
  g_owner.flag_calls.push_back({key, index, mode});
  return g_owner.flags[index];
}
TARN_GUEST_FUNCTION(SoundEvaluateTestFlag);

// Writes its mark whatever the answer is. With an answer of 0 the first word is already 0xB10C
// when the callback returns, so a test that then reads 0 there knows that the evaluation cleared
// the block after the call.
uint32_t SoundEvaluateTestBlock(uint32_t, uint32_t block) {
  core::GuestRef<be<uint32_t>>(block) = 0xB10C;
  return g_owner.block_answer;
}
TARN_GUEST_FUNCTION(SoundEvaluateTestBlock);

// The word written is the table's count: an answer of 1 must leave mix_override_count at 3, where
// the defaults give 11.
uint32_t SoundEvaluateTestTable(uint32_t, uint32_t table) {
  core::GuestRef<be<uint32_t>>(table) = 3;
  return g_owner.table_answer;
}
TARN_GUEST_FUNCTION(SoundEvaluateTestTable);

uint32_t g_evaluate_voice_data_calls = 0;
uint32_t SoundEvaluateTestVoiceData(uint32_t key, uint32_t buffer) {
  ++g_evaluate_voice_data_calls;
  core::GuestRef<be<uint32_t>>(buffer) = key;
  return 0;  // the answer is not looked at
}
TARN_GUEST_FUNCTION(SoundEvaluateTestVoiceData);

namespace {

constexpr int32_t kOwner = 3;
constexpr int32_t kKey = 21;
constexpr int32_t kOne = 0x10000;

class SoundInstanceEvaluateTest : public SoundInstanceFixture {
 protected:
  // The base set-up comes first because it empties the engine heap that the instance is later
  // allocated from. The handle map must exist, and handle_ must be allocated, before E() is
  // called, since E() writes the owner's number into handle_ and looks it up in the map.
  void SetUp() override {
    SoundInstanceFixture::SetUp();
    g_owner = EvaluateOwner{};
    SoundTreeHeaderInit(SoundHandleMapHeader());
    handle_ = orvix::console::GuestMalloc(4);
    // Each default word differs and is far from the small numbers the tests use, so an evaluated
    // word tells whether it came from the action's record or from a default, and from which one.
    for (uint32_t i = 0; i < 4; ++i) g_sound_default_params->words[i] = int32_t(0xA0 + i);
    SoundObjectEntry& e = E();
    e.callbacks[3] = TARN_GUEST_ADDRESS(SoundEvaluateTestInputs);
    e.callbacks[4] = TARN_GUEST_ADDRESS(SoundEvaluateTestIndexed);
    e.callbacks[5] = TARN_GUEST_ADDRESS(SoundEvaluateTestFlag);
    e.callbacks[6] = TARN_GUEST_ADDRESS(SoundEvaluateTestBlock);
    e.callbacks[7] = 0;
    level_word_ = orvix::console::GuestMalloc(4);
    // Every test starts with the owner's level word at -1.0, which the evaluation adds to the
    // block's level. Tests that expect an exact level must count it in or overwrite it.
    At<be<int32_t>>(level_word_) = -kOne;
    e.level_word = level_word_;
    action_ = orvix::console::GuestMalloc(132);
    SoundMemFill(action_, 0, 132);
    instance_ = SoundHeapAlloc(sizeof(SoundInstance));
    SoundMemFill(instance_, 0, sizeof(SoundInstance));
    I(instance_).action = action_;
    I(instance_).key = kKey;
    I(instance_).owner = kOwner;
    I(instance_).type = kSoundInstanceLeaf;
    I(instance_).word36 = kOne;  // the random factor
    block_ = orvix::console::GuestMalloc(sizeof(SoundPlayParams));
    SoundMemFill(block_, 0, sizeof(SoundPlayParams));
  }
  void TearDown() override {
    // The link is made per key and owner outside this fixture's memory, so it is cancelled here
    // for the next test.
    SoundLinkCancel(kKey, kOwner);
    // The map header lies inside a larger object, and the delete takes the address of that object,
    // hence the step back by the header's offset.
    SoundHandleMapDelete(SoundHandleMapHeader() - uint32_t(offsetof(SoundMapObject, header)), 0);
    SoundInstanceFixture::TearDown();
  }
  // Looks the owner's entry up on each call and adds it on the first, which is how owner 3 comes
  // to exist in the map. The number goes through guest memory because the lookup takes the address
  // of the handle, not its value.
  SoundObjectEntry& E() {
    At<be<int32_t>>(handle_) = kOwner;
    return At<SoundObjectEntry>(SoundHandleMapFindOrAdd(SoundHandleMapHeader(), handle_));
  }
  void Word(uint32_t offset, uint32_t value) { At<be<uint32_t>>(action_ + offset) = value; }
  SoundPlayParams& P() { return At<SoundPlayParams>(block_); }
  void Evaluate() { bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(SoundInstanceEvaluate), instance_, block_); }

  uint32_t handle_ = 0, level_word_ = 0, action_ = 0, instance_ = 0, block_ = 0;
};

TEST_F(SoundInstanceEvaluateTest, ALeafTakesItsOwnersLevelsLinkFactorRecordTableAndBlock) {
  Word(4, 1);
  Word(16, 0x18000);  // factor 1.5 for a leaf
  // A negative word in the record means "use the default". Here -2 at index 1 becomes 0xA1, while
  // 5, 7 and 8 are kept.
  const int32_t record[4] = {5, -2, 7, 8};
  for (uint32_t i = 0; i < 4; ++i) Word(28 + 4 * i, uint32_t(record[i]));
  Word(68, 1);  // +76 stays 0
  SoundObjectLevelSetNow(kOwner, -12 * kOne);
  SoundObjectRampStart(kOwner, -4 * kOne, 2.0f, 0);
  g_fake_now += 1000;  // half way along curve 0
  const int32_t ramp = SoundCurveInterpolate(0x8000, 0, -12 * kOne, -4 * kOne);
  SoundLinkValueSetNow(kKey, kOwner, kOne / 4);
  P().level = -kOne / 8;
  P().switches.present = 0;

  Evaluate();
  const SoundPlayParams& p = P();
  // -1/8 + (-1) from the level word, then + the ramp's level and the link's 1/4.
  EXPECT_EQ(p.level, -kOne / 8 - kOne + ramp + kOne / 4);
  EXPECT_EQ(int32_t(p.pitch), 0x18000);
  EXPECT_EQ(p.flags, kSoundParamsFromRecords | 0x1u) << "+76 is 0; +68 is not";
  const int32_t filled[4] = {5, 0xA1, 7, 8};
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(p.distance.words[i], filled[i]);
  EXPECT_EQ(p.distance_overrides[6].model.words[1], 0xA1);
  EXPECT_EQ(g_owner.input_calls, 0u) << "a leaf has no inputs";
  EXPECT_EQ(g_owner.indexed_calls, 0u);
  EXPECT_TRUE(g_owner.flag_calls.empty());
  // No owner table callback: the eleven defaults. The owner block was filled.
  EXPECT_EQ(p.mix_override_count, 11u);
  EXPECT_EQ(p.mix_overrides[7].slot, 7u);
  EXPECT_EQ(float(p.mix_overrides[7].mix.reference), 0.0f);
  EXPECT_EQ(p.mix.group_count, 0xB10Cu);

  // The owner's table taken when its callback answers; a block callback answering 0 clears.
  E().callbacks[7] = TARN_GUEST_ADDRESS(SoundEvaluateTestTable);
  g_owner.table_answer = 1;
  g_owner.block_answer = 0;
  // Leaves a value that the callback does not touch. Finding 0 afterwards shows that an answer of
  // 0 clears more of the mix than the word the callback wrote.
  P().mix.reference = 9.0f;
  Evaluate();
  EXPECT_EQ(p.mix_override_count, 3u);
  EXPECT_EQ(p.mix.group_count, 0u);
  EXPECT_EQ(float(p.mix.reference), 0.0f);
}

// The floor is -0x600000, or -96.0, and it is applied after each addition and not only to the
// final sum. In the second half 0 - 0x700000 is held at -0x600000 and then rises by 0x300000 to
// -0x300000; one floor at the end would have given -0x400000.
TEST_F(SoundInstanceEvaluateTest, LevelSumsAreFlooredAtEachStep) {
  Word(4, 1);
  Word(16, 0x10000);
  At<be<int32_t>>(level_word_) = -0x500000;
  SoundObjectLevelSetNow(kOwner, -0x200000);
  P().level = 0;
  Evaluate();
  EXPECT_EQ(P().level, -0x600000) << "-5 - 2 is held at -6";
  At<be<int32_t>>(level_word_) = -0x700000;
  SoundObjectLevelSetNow(kOwner, 0x300000);
  P().level = 0;
  Evaluate();
  EXPECT_EQ(P().level, -0x300000) << "-7 floored to -6 first, then + 3";
}

TEST_F(SoundInstanceEvaluateTest, InputsByActionTypeScaleAndOffsetTheOwnersFloats) {
  struct Case {
    // The words stored at offsets 12, 16 and 20 of the action. Types 5, 6 and 7 use +12 as a 16.16
    // scale and +16 as a 16.16 offset. Type 9 packs scale and offset as two signed 8.8 halves of
    // one word: 0xFF00FF80 is -1.0 and -0.5, and 0x01004000 is 1.0 and 64.0.
    uint32_t type, w12, w16, w20;
    float factor, pan, level;
    int32_t start_level;
    int32_t factor_out, level_out;
    uint8_t pan_out;
    uint32_t flags;
  };
  // Each action carries a record of zeros at +24 (bit 0x4); +68 and +76 are 0 (bits 0x2, 0x1).
  const Case cases[] = {
      // Factor: FixedMul16(FixedMul16(0.75, 2) + 0.25, 1) = 1.75.
      {5, 2 * kOne, kOne / 4, 0, 0.75f, 0, 0, 0, 0x1C000, 0, 0, 0x7},
      // Level: 2 × -0.5 - 1/16 added; -0.001 × 1 + 0 = -65 units added; 0 and 1 leave it.
      {6, 2 * kOne, 0xFFFFF000, 0, 0, 0, -0.5f, -kOne, kOne, -kOne - kOne - 0x1000, 0, 0x7},
      {6, kOne, 0, 0, 0, 0, -0.001f, 0, kOne, -65, 0, 0x7},
      {6, kOne, 0, 0, 0, 0, 0.0f, -kOne, kOne, -kOne, 0, 0x7},
      {6, kOne, 1, 0, 0, 0, 0.0f, -kOne, kOne, -kOne, 0, 0x7},
      {6, 0x100 * kOne, 0, 0, 0, 0, -1.0f, -kOne, kOne, -0x600000, 0, 0x7},  // below the floor
      // Pan: 40 × 1 + 0.5 → 40; 129 → 128; below 0 → 0.
      {7, kOne, kOne / 2, 0, 0, 40.0f, 0, 0, kOne, 0, 40, 0x7},
      {7, kOne, 0, 0, 0, 129.0f, 0, 0, kOne, 0, 128, 0x7},
      {7, kOne, 0, 0, 0, -0.5f, 0, 0, kOne, 0, 0, 0x7},
      // Packed pairs: factor scale 2.0, offset 0; pan scale 1.0, offset 64.0: 65 + 64 → 128.
      {9, 0x02000000, 0, 0x01004000, 0.75f, 65.0f, 0, 0, 0x18000, 0, 128, 0x7},
      // Packed level: scale -1.0, offset -0.5: -(0.25) - 0.5.
      {9, 0, 0xFF00FF80, 0, 0, 0, 0.25f, kOne, kOne, kOne - kOne / 4 - kOne / 2, 0, 0x7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.type << " " << c.factor << " " << c.pan << " " << c.level);
    // The block must be cleared before the start level goes in, or the level, pan and flags of the
    // previous row would carry over into this one.
    SoundMemFill(block_, 0, sizeof(SoundPlayParams));
    Word(4, c.type);
    Word(12, c.w12);
    Word(16, c.w16);
    Word(20, c.w20);
    g_owner.factor = c.factor;
    g_owner.pan = c.pan;
    g_owner.level = c.level;
    P().level = c.start_level;
    // Takes the fixture's -1.0 out of the sum, so that level_out depends only on the start level
    // and the input.
    At<be<int32_t>>(level_word_) = 0;
    Evaluate();
    EXPECT_EQ(g_owner.last_key, uint32_t(kKey));
    EXPECT_EQ(int32_t(P().pitch), c.factor_out);
    EXPECT_EQ(P().level, c.level_out);
    EXPECT_EQ(P().pan, c.pan_out);
    EXPECT_EQ(P().flags, c.flags);
  }
}

// The factor works out as 0 × 1 + 0 = 0, which is replaced by 1.0. The report is seen through its
// slot, which goes from 2 to 1.
TEST_F(SoundInstanceEvaluateTest, AFactorBelowOneIsReportedAndReset) {
  Word(4, 5);
  Word(12, kOne);
  g_owner.factor = 0.0f;
  g_sound_report_tables->slots[8] = 2;
  Evaluate();
  EXPECT_EQ(int32_t(P().pitch), kOne);
  EXPECT_EQ(g_sound_report_tables->slots[8], 1u);
}

// Bits 0 and 2 of the mask at +96 cause two queries, giving 100 and 102. A present word of 1 then
// stops further queries for that block. Clearing it allows one more round, but word148 is already
// 1 in the instance, so the mask at +100 applies and bit 24 brings the third query.
TEST_F(SoundInstanceEvaluateTest, IndexedValuesAreQueriedOncePerBlockFirstWithTheFirstMask) {
  Word(4, 2);
  Word(60, 1);
  Word(96, 0b101);
  Word(100, 1u << 24);
  Evaluate();
  EXPECT_EQ(P().switches.present, 1u);
  EXPECT_EQ(P().switches.values[0], 100u);
  EXPECT_EQ(P().switches.values[2], 102u);
  EXPECT_EQ(P().switches.values[1], 0u);
  EXPECT_EQ(I(instance_).word148, 1u);
  Evaluate();
  EXPECT_EQ(g_owner.indexed_calls, 2u) << "the block's values are already queried";
  P().switches.present = 0;
  Evaluate();
  EXPECT_EQ(g_owner.indexed_calls, 3u);
  EXPECT_EQ(P().switches.values[24], 124u) << "later evaluations use the second mask";
}

// Two masks drive two separate passes. Bits 0, 1 and 3 of +88 fill the shared table, and entries
// outside that mask are zeroed, even entry 32, which no mask bit can reach. Bits 1 and 2 of +92
// rewrite only those bits of +128: flag 2 answers 1 and sets bit 2, so 0x80000009 becomes
// 0x8000000D.
TEST_F(SoundInstanceEvaluateTest, OwnerFlagsFillTheTableAndTheActionsBits) {
  Word(4, 2);
  Word(88, 0b1011);
  Word(92, 0b0110);
  Word(128, 0x80000009);  // bit 3 and 31 outside the mask stay; bit 1 cleared, bit 2 set
  g_owner.flags[0] = 4;
  g_owner.flags[1] = 0xFFFFFFFF;
  g_owner.flags[2] = 1;
  g_owner.flags[3] = 6;
  auto& table = *g_sound_owner_flags;
  table[5] = 9;
  table[32] = 9;
  g_sound_report_tables->slots[29] = 2;
  Evaluate();
  EXPECT_EQ(table[0], 4u);
  EXPECT_EQ(table[1], 0u) << "-1 counts as 0";
  EXPECT_EQ(table[2], 0u) << "not in the first mask";
  EXPECT_EQ(table[3], 6u);
  EXPECT_EQ(table[5], 0u);
  EXPECT_EQ(table[32], 0u);
  EXPECT_EQ(At<be<uint32_t>>(action_ + 128), 0x8000000Du);
  EXPECT_EQ(g_sound_report_tables->slots[29], 1u);
  // The order is part of the check: the whole first mask in rising index with mode 0, then the
  // second mask with mode 1. Index 1 is in both masks and is asked twice.
  const std::vector<std::array<uint32_t, 3>> expected = {{21, 0, 0}, {21, 1, 0}, {21, 3, 0}, {21, 1, 1}, {21, 2, 1}};
  EXPECT_EQ(g_owner.flag_calls, expected);
}

TEST_F(SoundInstanceEvaluateTest, VoicesRefreshByKindWithTheOwnersVoiceData) {
  SoundManagerRunning running;
  running.Start();
  // A fatal failure inside Start returns only from Start, so the test has to look for it here
  // before it uses the manager.
  ASSERT_FALSE(HasFatalFailure());
  const uint32_t voice = SoundManagerRunning::OutputVoice(1, running.ToneNode(4800));
  ASSERT_NE(SoundVoicePoolRecord(voice), nullptr);
  I(instance_).word32 = voice;
  auto refresh = [&](int32_t kind) {
    I(instance_).voice_kind = kind;
    return bridge::GuestInvoke<uint32_t>(TARN_GUEST_ADDRESS(SoundInstanceVoiceRefresh), instance_, 5u, 6u);
  };
  g_evaluate_voice_data_calls = 0;
  EXPECT_EQ(refresh(1), 1u) << "the voice's sound is there";
  EXPECT_EQ(refresh(2), 0u) << "no voice-data callback: nothing more";
  E().voice_callbacks[1] = TARN_GUEST_ADDRESS(SoundEvaluateTestVoiceData);
  E().voice_callbacks[2] = TARN_GUEST_ADDRESS(SoundEvaluateTestVoiceData);
  EXPECT_EQ(refresh(2), 1u);
  EXPECT_EQ(refresh(3), 1u);
  EXPECT_EQ(g_evaluate_voice_data_calls, 2u) << "each data kind asks its owner";
  EXPECT_EQ(refresh(0), 0u);
  EXPECT_EQ(refresh(4), 0u);
  EXPECT_EQ(g_evaluate_voice_data_calls, 2u);
  // Once the sound has gone, no kind refreshes.
  SoundMgrVoiceStop(SoundVoicePoolRecord(voice)->output_id);
  // Both voice-data callbacks are still installed, so the 0 for kinds 2 and 3 comes from the
  // missing sound and not from a missing callback.
  for (int32_t kind : {1, 2, 3}) EXPECT_EQ(refresh(kind), 0u) << kind;
  SoundVoicePoolRecord(voice)->output_id = 0;
  SoundVoiceOutputRelease(kSoundVoiceBlock, voice);
  running.Stop();
}

// The pass evaluates one block for each run of instances; an owner the map does not hold leaves
// the level at full and the pan centred, whatever the run before left.
TEST_F(SoundInstanceEvaluateTest, AnEvaluationKeepsNothingOfTheLastRunsLevelAndPan) {
  // Values that a previous run could have left behind. Owner 4 was never added to the map, so
  // nothing is found to overwrite them, and the evaluation itself must reset them to level 0, pan
  // 64 (the middle of 0 to 128) and no flags.
  P().level = -6 * kOne;
  P().pan = 10;
  P().flags = 0x1 | 0x8;
  SoundInstanceParamsEvaluate(1, kKey, kOwner + 1, block_);
  EXPECT_EQ(P().level, 0);
  EXPECT_EQ(P().pan, 64);
  EXPECT_EQ(P().flags, 0u) << "the flags are the evaluation's own";
}

}  // namespace
}  // namespace tarn::sound
