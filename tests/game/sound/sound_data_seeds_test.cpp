// The seeds of the sound data fuzz target, whole and cut short: every load and bank read ends
// with the engine heap back to zero.
#include <gtest/gtest.h>

#include "tests/game/sound/fuzz/sound_data_input.h"
#include "tests/support/fuzz_seeds.h"

namespace tarn::sound {
namespace {

TEST(SoundDataSeedsTest, EverySeedAndEveryCutOfItEndsWithNothingLeft) {
  const size_t seeds = test::ReplaySeedsAndTheirCuts("sound_data_fuzz", 8, 97, [](const uint8_t* data, size_t size) {
    EXPECT_EQ(test::SoundDataInputRun(data, size), "") << size << " bytes";
  });
  EXPECT_GE(seeds, 4u);
}

}  // namespace
}  // namespace tarn::sound
