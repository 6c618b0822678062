// The seeds of the bank loader's fuzz targets, whole and cut short: every load, teardown and
// unload ends with the engine heap and physical memory back where they started.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace tarn::sound
