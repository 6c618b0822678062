// The seeds of the light record fuzz target, replayed as the target reads them and cut short at
// every length: each reads and releases within its block.
#include <gtest/gtest.h>

#include "tests/game/render/fuzz/light_record_input.h"
#include "tests/support/fuzz_seeds.h"

namespace tarn::render {
namespace {

TEST(LightRecordSeedsTest, EverySeedAndEveryCutOfItReadsAndReleases) {
  EXPECT_GE(test::ReplaySeedsAndTheirCuts("light_record_fuzz", 256, 97, test::LightRecordInputRun), 7u);
}

}  // namespace
}  // namespace tarn::render
