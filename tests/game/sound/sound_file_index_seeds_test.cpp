// The seeds of the data-file index fuzz target, whole and cut short: every load ends with the
// engine heap back to its start, and only whole images are loaded.
#include <gtest/gtest.h>

#include "tests/game/sound/fuzz/sound_file_index_input.h"
#include "tests/support/fuzz_seeds.h"

namespace tarn::sound {
namespace {

TEST(SoundFileIndexSeedsTest, EverySeedAndEveryCutOfItEndsWithNothingLeft) {
  const size_t seeds =
      test::ReplaySeedsAndTheirCuts("sound_file_index_fuzz", 8, 97, [](const uint8_t* data, size_t size) {
        EXPECT_EQ(test::SoundFileIndexInputRun(data, size), "") << size << " bytes";
      });
  EXPECT_GE(seeds, 4u);
}

}  // namespace
}  // namespace tarn::sound
