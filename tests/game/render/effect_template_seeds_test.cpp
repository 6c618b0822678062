// The seeds of the effect template fuzz target, replayed as the target reads them and cut short at
// every length: each reads within its block, lives as an instance within its slot array, and gives
// its keys and the heap back.
#include <gtest/gtest.h>

#include "tests/game/render/fuzz/effect_template_input.h"
#include "tests/support/fuzz_seeds.h"

namespace tarn::render {
namespace {

TEST(EffectTemplateSeedsTest, EverySeedAndEveryCutOfItReadsLivesAndReleases) {
  const size_t seeds = test::ReplaySeedsAndTheirCuts("effect_template_fuzz", 64, 29, [](const uint8_t* data, size_t n) {
    EXPECT_TRUE(test::EffectTemplateInputRun(data, n)) << n << " bytes";
  });
  EXPECT_GE(seeds, 7u);
}

}  // namespace
}  // namespace tarn::render
