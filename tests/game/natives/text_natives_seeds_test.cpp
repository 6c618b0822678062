// The seeds of the text natives' fuzz target, replayed and cut short at every length, in one
// environment.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "tests/game/natives/fuzz/text_natives_input.h"
#include "tests/support/fuzz_seeds.h"

namespace tarn::natives {
namespace {

TEST(TextNativesSeedsTest, EverySeedAndEveryCutOfItAnswersATerminatedText) {
  test::DataArchiveEnvironment env;
  ASSERT_TRUE(env.memory().Commit(test::kTextNativesPage, 2 * test::kTextNativesPageSize));
  *script::g_string_cell_pool = script::StringCellPoolCreate();
  ASSERT_NE(*script::g_string_cell_pool, 0u);
  EXPECT_GE(test::ReplaySeedsAndTheirCuts("text_natives_fuzz", 64, 7, test::TextNativesCheck), 6u);
  *script::g_string_cell_pool = 0;
}

// Random selectors, arguments and texts, the texts mostly short, some past the pool's longest run.
TEST(TextNativesSeedsTest, RandomCallsAnswerTerminatedTexts) {
  test::DataArchiveEnvironment env;
  ASSERT_TRUE(env.memory().Commit(test::kTextNativesPage, 2 * test::kTextNativesPageSize));
  *script::g_string_cell_pool = script::StringCellPoolCreate();
  ASSERT_NE(*script::g_string_cell_pool, 0u);
  std::mt19937 random(202);
  std::vector<uint8_t> input;
  for (int round = 0; round < 4000; ++round) {
    const size_t text = round % 50 == 0 ? random() % (2 * kTextPoolBytes) : random() % 48;
    input.resize(test::kTextNativesHeader + text);
    for (uint8_t& byte : input) byte = uint8_t(random());
    // Small arguments and printable texts more often than not, so that the natives get past their checks.
    if (random() % 2 == 0) {
      for (size_t k = 1; k < test::kTextNativesHeader; ++k) input[k] = k % 4 == 0 ? uint8_t(random() % 40) : 0;
    }
    for (size_t k = test::kTextNativesHeader; k < input.size(); ++k) {
      if (random() % 4 != 0) input[k] = uint8_t(0x20 + random() % 0x5F);
    }
    test::TextNativesCheck(input.data(), input.size());
  }
  *script::g_string_cell_pool = 0;
}

}  // namespace
}  // namespace tarn::natives
