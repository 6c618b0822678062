// The seeds of the light record fuzz target, replayed as the target reads them and cut short at
// every length: each reads and releases within its block and gives the heap back.
#include <gtest/gtest.h>

#include "tests/game/render/fuzz/light_record_input.h"
#include "tests/support/fuzz_seeds.h"

namespace tarn::render {
namespace {

TEST(LightRecordSeedsTest, EverySeedAndEveryCutOfItReadsReleasesAndGivesTheHeapBack) {
  const size_t seeds = test::ReplaySeedsAndTheirCuts("light_record_fuzz", 256, 97, [](const uint8_t* data, size_t n) {
    EXPECT_TRUE(test::LightRecordInputRun(data, n)) << n << " bytes";
  });
  EXPECT_GE(seeds, 7u);
}

}  // namespace
}  // namespace tarn::render
