// The ambient area fuzz input over its seeds, cut short and with random bytes changed: counts,
// pointers, modes and floats that no game writes go through the create entry and leave nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include "tests/game/sound/fuzz/ambient_area_input.h"
#include "tests/support/fuzz_seeds.h"
#include "tests/support/source_root.h"

namespace {

TEST(AmbientAreaSeedsTest, EverySeedAndEveryCutOfItRunsCleanly) {
  const size_t seeds = tarn::test::ReplaySeedsAndTheirCuts("ambient_area_fuzz", 160, 3, [](const uint8_t* data, size_t size) {
    EXPECT_EQ(tarn::test::AmbientAreaInputRun(data, size), "") << size << " bytes";
  });
  EXPECT_GE(seeds, 6u);
}

TEST(AmbientAreaRandomTest, DescriptionsWithRandomBytesChangedRunCleanly) {
  for (const char* seed : {"square.bin", "bed_ids.bin", "angles_boxes.bin"}) {
    std::ifstream f(std::filesystem::path(ORVIX_SOURCE_ROOT) / "tools/fuzz/corpus/ambient_area_fuzz" / seed,
                    std::ios::binary);
    const std::vector<uint8_t> input{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    ASSERT_FALSE(input.empty()) << seed;
    std::mt19937 random(184);
    for (int round = 0; round < 200; ++round) {
      std::vector<uint8_t> v = input;
      const int changes = 1 + int(random() % 6);
      for (int k = 0; k < changes; ++k) {
        const size_t at = random() % v.size();
        v[at] = round % 3 == 0 ? uint8_t(v[at] + 1) : uint8_t(random());
      }
      EXPECT_EQ(tarn::test::AmbientAreaInputRun(v.data(), v.size()), "") << seed << " round " << round;
    }
  }
}

}  // namespace
