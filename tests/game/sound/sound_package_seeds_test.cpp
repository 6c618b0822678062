// The seeds of the package fuzz targets, whole and cut short: every load and unload ends with
// the halves empty and the engine heap back where it started.
#include <gtest/gtest.h>

#include "tests/game/sound/fuzz/sound_package_input.h"
#include "tests/support/fuzz_seeds.h"

namespace tarn::sound {
namespace {

TEST(SoundPackageSeedsTest, EveryDirectorySeedAndEveryCutOfItEndsWithNothingLeft) {
  const size_t seeds = test::ReplaySeedsAndTheirCuts("sound_package_dir_fuzz", 8, 13, [](const uint8_t* data, size_t size) {
    EXPECT_EQ(test::SoundPackageDirInputRun(data, size), "") << size << " bytes";
  });
  EXPECT_GE(seeds, 3u);
}

TEST(SoundPackageSeedsTest, EverySectionSeedAndEveryCutOfItEndsWithNothingLeft) {
  const size_t seeds =
      test::ReplaySeedsAndTheirCuts("sound_package_section_fuzz", 8, 11, [](const uint8_t* data, size_t size) {
        EXPECT_EQ(test::SoundPackageSectionInputRun(data, size), "") << size << " bytes";
      });
  EXPECT_GE(seeds, 4u);
}

}  // namespace
}  // namespace tarn::sound
