// The seeds of the parts template fuzz target, replayed as the target reads them, and cut short at
// every length: each reads, lives as an instance and releases within its block.
#include <gtest/gtest.h>

#include "tests/game/render/fuzz/parts_template_input.h"
#include "tests/support/fuzz_seeds.h"

namespace tarn::render {
namespace {

TEST(PartsTemplateSeedsTest, EverySeedAndEveryCutOfItReadsLivesAndReleases) {
  // Every length up to 64, then every 13th: a cut inside each part's fields and kind data.
  EXPECT_GE(test::ReplaySeedsAndTheirCuts("parts_template_fuzz", 64, 13, test::PartsTemplateInputRun), 5u);
}

}  // namespace
}  // namespace tarn::render
