// The seeds of the shader set, material and cube texture set fuzz target, replayed as the target
// reads them and cut short at every length: each reads and releases within its block.
#include <gtest/gtest.h>

#include "tests/game/render/fuzz/render_resource_input.h"
#include "tests/support/fuzz_seeds.h"

namespace tarn::render {
namespace {

TEST(RenderResourceSeedsTest, EverySeedAndEveryCutOfItReadsAndReleases) {
  // Every length up to 256, then every 97th: a cut inside each field of the headers and entries.
  EXPECT_GE(test::ReplaySeedsAndTheirCuts("render_resource_fuzz", 256, 97, test::RenderResourceInputRun), 7u);
}

}  // namespace
}  // namespace tarn::render
