// The seeds of the group block fuzz target, whole and cut short: every load, switch, release and
// shutdown ends with the slots empty and the engine heap and physical memory where they started.
#include <gtest/gtest.h>

#include "tests/game/sound/fuzz/sound_group_block_input.h"
#include "tests/support/fuzz_seeds.h"

namespace tarn::sound {
namespace {

TEST(SoundGroupBlockSeedsTest, EverySeedAndEveryCutOfItEndsWithNothingLeft) {
  const size_t seeds = test::ReplaySeedsAndTheirCuts("sound_group_block_fuzz", 24, 7, [](const uint8_t* data, size_t size) {
    EXPECT_EQ(test::SoundGroupBlockInputRun(data, size), "") << size << " bytes";
  });
  EXPECT_GE(seeds, 5u);
}

}  // namespace
}  // namespace tarn::sound
