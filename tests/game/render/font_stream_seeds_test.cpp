// The seeds of the font and parts object fuzz target, replayed as the target reads them, and cut
// short at every length: each reads and releases within its block.
#include <gtest/gtest.h>

#include "tests/game/render/fuzz/font_stream_input.h"
#include "tests/support/fuzz_seeds.h"

namespace tarn::render {
namespace {

TEST(FontStreamSeedsTest, EverySeedAndEveryCutOfItReadsAndReleases) {
  // Every length up to 64, then every 61st: a cut inside each field of the headers and glyphs.
  EXPECT_GE(test::ReplaySeedsAndTheirCuts("font_stream_fuzz", 64, 61, test::FontStreamReadInput), 5u);
}

}  // namespace
}  // namespace tarn::render
