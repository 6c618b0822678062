// The marker callback's fuzz input over its seeds, cut short and with random bytes changed: names
// in and past the text, unreadable names, skip values, every kind of object, counts past the limit
// and a list that cannot be read set exactly the flags they ask for and write nothing else.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include "tests/game/sound/fuzz/sound_markers_input.h"
#include "tests/support/fuzz_seeds.h"
#include "tests/support/source_root.h"

namespace {

TEST(SoundMarkersSeedsTest, EverySeedAndEveryCutOfItRunsCleanly) {
  const size_t seeds = tarn::test::ReplaySeedsAndTheirCuts("sound_markers_fuzz", 64, 3, [](const uint8_t* data, size_t size) {
    EXPECT_EQ(tarn::test::SoundMarkersInputRun(data, size), "") << size << " bytes";
  });
  EXPECT_GE(seeds, 5u);
}

TEST(SoundMarkersRandomTest, ListsWithRandomBytesChangedRunCleanly) {
  for (const char* seed : {"both_names.bin", "every_object.bin", "raw_names.bin"}) {
    std::ifstream f(std::filesystem::path(ORVIX_SOURCE_ROOT) / "tools/fuzz/corpus/sound_markers_fuzz" / seed,
                    std::ios::binary);
    const std::vector<uint8_t> input{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    ASSERT_FALSE(input.empty()) << seed;
    std::mt19937 random(31);
    for (int round = 0; round < 200; ++round) {
      std::vector<uint8_t> v = input;
      const int changes = 1 + int(random() % 4);
      for (int k = 0; k < changes; ++k) {
        const size_t at = random() % v.size();
        v[at] = round % 3 == 0 ? uint8_t(v[at] ^ 0x20) : uint8_t(random());
      }
      EXPECT_EQ(tarn::test::SoundMarkersInputRun(v.data(), v.size()), "") << seed << " round " << round;
    }
  }
}

}  // namespace
