// The profile settings natives through the VM's native call, over the console's profile store:
// the block written and read back (also from the store's file), the defaults of a user without a
// block or not signed in, the profile's sizes and records refused when they do not fit the largest
// setting or the result, single settings, and the extra word; then the fuzz seeds and random
// answers of the profile.
#include "game/natives/profile_settings_natives.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <vector>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "tests/game/natives/fuzz/profile_block_input.h"
#include "tests/game/natives/user_service_fixture.h"
#include "tests/support/fuzz_seeds.h"

namespace tarn::natives {
namespace {

using orvix::be;
namespace console = orvix::console;
#define ADDR(name) TARN_GUEST_ADDRESS(name)

class ProfileSettingsNativesTest : public test::UserServiceNativeTest {
 protected:
  // The five words the block read pushed, the stack top moved back.
  std::vector<uint32_t> ReadBlock(uint32_t user) {
    const uint32_t top = StackTop();
    EXPECT_EQ(Call(ADDR(NativeReadProfileBlock), {user}), 20u);
    EXPECT_EQ(StackTop(), top + 20) << "always exactly 20 bytes";
    std::vector<uint32_t> words;
    for (uint32_t i = 0; i < 5; ++i) words.push_back(Word(top + 4 * i));
    At<script::ScriptVm>(vm_).stack_top = top;
    return words;
  }
  // The result bytes of a one-setting read: the head, one record and its data.
  static std::vector<uint8_t> Result(uint32_t id, uint32_t data_type, uint32_t value, uint32_t data_offset,
                                     const std::vector<uint32_t>& data_words) {
    std::vector<uint8_t> b;
    auto word = [&](uint32_t v) {
      for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
    };
    word(1);
    word(8);  // relocated: the first record
    for (int i = 0; i < 4; ++i) word(i == 2 ? 0 : 0);
    word(id);
    word(0);
    word(data_type << 24);
    word(0);
    word(value);
    word(data_offset);  // relocated when not 0
    for (uint32_t w : data_words) word(w);
    return b;
  }
  const std::vector<uint32_t> kDefaults = std::vector<uint32_t>(5, kProfileNoData);
};

TEST_F(ProfileSettingsNativesTest, WrittenBlockReadsBackWithTheExtraWord) {
  Call(ADDR(NativeSetProfileExtraWord), {7u});
  EXPECT_EQ(Call(ADDR(NativeWriteProfileBlock), {0u, 1u, 2u, 3u, 4u, 5u}), 0u);
  Call(ADDR(NativeSetProfileExtraWord), {99u});
  EXPECT_EQ(ReadBlock(0), (std::vector<uint32_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(Call(ADDR(NativeGetProfileExtraWord), {}), 7u);
  const std::filesystem::path file = game_.path() / "user" / "profile" / "user0" / "63E83FFF.bin";
  ASSERT_TRUE(std::filesystem::exists(file));
  EXPECT_EQ(std::filesystem::file_size(file), kProfileBlockBytes);
  // Another user's profile holds nothing of it.
  console::UserSigninForTesting(1, console::kSigninLocal);
  EXPECT_EQ(ReadBlock(1), kDefaults);
  EXPECT_EQ(Call(ADDR(NativeGetProfileExtraWord), {}), kProfileNoData);
}

TEST_F(ProfileSettingsNativesTest, SignedOutAndRejectedWritesDeliverTheDefaults) {
  Call(ADDR(NativeSetProfileExtraWord), {5u});
  EXPECT_EQ(Call(ADDR(NativeWriteProfileBlock), {2u, 1u, 1u, 1u, 1u, 1u}), 0u) << "a rejected write answers 0";
  EXPECT_EQ(ReadBlock(2), kDefaults);
  EXPECT_EQ(Call(ADDR(NativeGetProfileExtraWord), {}), kProfileNoData);
  EXPECT_EQ(Call(ADDR(NativeReadProfileSetting), {2u, 0x10040001u}), 0u);
  EXPECT_EQ(Call(ADDR(NativeReadProfileSetting), {9u, 0x10040001u}), 0u);
}

TEST_F(ProfileSettingsNativesTest, SingleSettingsReadTheirValueOrZero) {
  bridge::GuestStackFrame frame;
  const uint32_t record = frame.Allocate(sizeof(console::ProfileSetting));
  console::ProfileSetting& s = At<console::ProfileSetting>(record);
  s.setting_id = 0x10040021;
  s.data_type = uint8_t(console::kSettingTypeInt32);
  s.value = 0x12345678;
  ASSERT_EQ(console::GuestWriteProfileSettings(0, 1, record, 0), 0u);
  EXPECT_EQ(Call(ADDR(NativeReadProfileSetting), {0u, 0x10040021u}), 0x12345678u);
  EXPECT_EQ(Call(ADDR(NativeReadProfileSetting), {0u, 0x10040022u}), 0u) << "never written";
}

// The profile's answers as outside input: each case's read delivers the defaults.
TEST_F(ProfileSettingsNativesTest, AnswersThatDoNotFitAreNoBlock) {
  const std::vector<uint8_t> good = Result(kProfileBlockSetting, 6, 1000, 48, {1, 2, 3, 4, 5, 6});
  struct Case {
    const char* name;
    console::ScriptedProfileRead read;
    std::vector<uint32_t> words;
  };
  const std::vector<uint32_t> block = {1, 2, 3, 4, 5};
  const Case cases[] = {
      {"whole", {122, 1048, 0, good, {4, 44}}, block},
      {"size 0xFFFFFFFF", {122, 0xFFFFFFFF, 0, good, {4, 44}}, kDefaults},
      {"size past the largest setting", {122, console::kProfileReadMaxBytes + 1, 0, good, {4, 44}}, kDefaults},
      {"size 0", {122, 0, 0, good, {4, 44}}, kDefaults},
      {"size query fails otherwise", {5, 1048, 0, good, {4, 44}}, kDefaults},
      {"second call fails", {122, 1048, 1627, good, {4, 44}}, kDefaults},
      {"no first record", {122, 1048, 0, Result(kProfileBlockSetting, 6, 1000, 48, {}), {44}}, kDefaults},
      {"no data", {122, 1048, 0, Result(kProfileBlockSetting, 6, 0, 0, {}), {4}}, kDefaults},
      {"data shorter than the words", {122, 1048, 0, Result(kProfileBlockSetting, 6, 20, 48, {1, 2, 3, 4, 5}), {4, 44}}, kDefaults},
      {"record address outside the result", {122, 1048, 0, good, {44}}, kDefaults},
      {"data address outside the result", {122, 1048, 0, good, {4}}, kDefaults},
      {"data at the result's end", {122, 60, 0, Result(kProfileBlockSetting, 6, 1000, 48, {1, 2, 3}), {4, 44}}, kDefaults},
  };
  for (const Case& c : cases) {
    console::UserProfileReadForTesting(c.read);
    EXPECT_EQ(ReadBlock(0), c.words) << c.name;
    EXPECT_EQ(Call(ADDR(NativeGetProfileExtraWord), {}), c.words == block ? 6u : kProfileNoData) << c.name;
  }
  // The single-setting read takes the same bound.
  console::UserProfileReadForTesting({122, 0xFFFFFFFF, 0, good, {4, 44}});
  EXPECT_EQ(Call(ADDR(NativeReadProfileSetting), {0u, kProfileBlockSetting}), 0u);
  console::UserProfileReadForTesting({122, 1048, 0, good, {4, 44}});
  EXPECT_EQ(Call(ADDR(NativeReadProfileSetting), {0u, kProfileBlockSetting}), 1000u) << "the data union's first word";
}

TEST_F(ProfileSettingsNativesTest, FuzzSeedsAndRandomAnswersKeepTheStackAndTheDefaults) {
  EXPECT_GE(tarn::test::ReplaySeedsAndTheirCuts(
                "profile_block_fuzz", 64, 5, [&](const uint8_t* d, size_t n) { tarn::test::ProfileBlockCheck(d, n, vm_); }),
            3u);
  std::mt19937 random(209);
  std::vector<uint8_t> input;
  for (int round = 0; round < 3000; ++round) {
    input.assign(tarn::test::kProfileBlockHeader + random() % 120, 0);
    for (uint8_t& byte : input) byte = uint8_t(random() % 4 == 0 ? random() : random() % 64);
    // Mostly answers that reach the second call.
    if (random() % 2 == 0) {
      input[3] = 122;
      input[6] = 0x04;
      input[7] = 0x18;
    }
    tarn::test::ProfileBlockCheck(input.data(), input.size(), vm_);
  }
}

}  // namespace
}  // namespace tarn::natives
