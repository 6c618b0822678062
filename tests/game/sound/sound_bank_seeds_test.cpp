// The seeds of the bank loader's fuzz targets, whole and cut short: every load, teardown and
// unload ends with the engine heap and physical memory back where they started.
#include <gtest/gtest.h>

#include <vector>

#include "tests/game/sound/fuzz/sound_bank_load_input.h"
#include "tests/support/fuzz_seeds.h"

namespace tarn::sound {
namespace {

TEST(SoundBankSeedsTest, EveryFileSeedAndEveryCutOfItEndsWithNothingLeft) {
  const size_t seeds = test::ReplaySeedsAndTheirCuts("sound_bank_file_fuzz", 8, 97, [](const uint8_t* data, size_t size) {
    EXPECT_EQ(test::SoundBankFileInputRun(data, size), "") << size << " bytes";
  });
  EXPECT_GE(seeds, 4u);
}

TEST(SoundBankSeedsTest, EveryStatesSeedAndEveryCutOfItEndsWithNothingLeft) {
  const size_t seeds = test::ReplaySeedsAndTheirCuts("sound_bank_states_fuzz", 8, 5, [](const uint8_t* data, size_t size) {
    EXPECT_EQ(test::SoundBankStatesInputRun(data, size), "") << size << " bytes";
  });
  EXPECT_GE(seeds, 3u);
}

// Inputs one after another in one process, as the fuzz target takes them, each a different order
// of steps, abandoned loads, shutdowns and restarts: none leaves anything held.
TEST(SoundBankSeedsTest, StatesInputsInARowEachEndWithNothingLeft) {
  uint32_t seed = 0x9E3779B9;
  const auto next = [&] {
    seed = seed * 1664525u + 1013904223u;
    return uint8_t(seed >> 24);
  };
  for (uint32_t run = 0; run < 500; ++run) {
    std::vector<uint8_t> input(6 + next() % 200);
    for (uint8_t& b : input) b = next();
    ASSERT_EQ(test::SoundBankStatesInputRun(input.data(), input.size()), "") << "input " << run;
  }
}

}  // namespace
}  // namespace tarn::sound
