// The seeds of the save file fuzz target, whole and cut short: every reader refuses or reads them
// soundly and gives the heap back intact.
#include <gtest/gtest.h>

#include "tests/game/save/fuzz/save_file_input.h"
#include "tests/support/fuzz_seeds.h"

namespace tarn::save {
namespace {

TEST(SaveFileSeedsTest, EverySeedAndEveryCutOfItIsReadOrRefusedSoundly) {
  const size_t seeds = test::ReplaySeedsAndTheirCuts("save_file_fuzz", 48, 997, [](const uint8_t* data, size_t size) {
    EXPECT_EQ(test::SaveFileInputRun(data, size), "") << size << " bytes";
  });
  EXPECT_GE(seeds, 3u);
}

}  // namespace
}  // namespace tarn::save
