// The seeds of the blend graph fuzz target, whole and cut short: every walk ends, every entry is
// consistent, and shutdown gives the heap back intact.
#include <gtest/gtest.h>

#include "tests/game/characters/fuzz/anim_graph_input.h"
#include "tests/support/fuzz_seeds.h"

namespace tarn::characters {
namespace {

TEST(AnimGraphSeedsTest, EverySeedAndEveryCutOfItBuildsAndReleasesSoundly) {
  const size_t seeds = test::ReplaySeedsAndTheirCuts("anim_graph_fuzz", 32, 5, [](const uint8_t* data, size_t size) {
    EXPECT_EQ(test::AnimGraphInputRun(data, size), "") << size << " bytes";
  });
  EXPECT_GE(seeds, 4u);
}

}  // namespace
}  // namespace tarn::characters
