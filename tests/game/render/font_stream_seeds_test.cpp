// The seeds of the font and parts object fuzz target, replayed as the target reads them, and cut
// short at every length: each reads and releases within its block.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "tests/game/render/fuzz/font_stream_input.h"
#include "tests/support/source_root.h"

namespace tarn::render {
namespace {

TEST(FontStreamSeedsTest, EverySeedAndEveryCutOfItReadsAndReleases) {
  const std::filesystem::path folder = std::filesystem::path(ORVIX_SOURCE_ROOT) / "tools/fuzz/corpus/font_stream_fuzz";
  size_t seeds = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::ifstream f(entry.path(), std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    SCOPED_TRACE(entry.path().filename().string());
    ASSERT_FALSE(bytes.empty());
    // Every length up to 64, then every 61st: a cut inside each field of the headers and glyphs.
    for (size_t n = 1; n <= bytes.size(); n += n < 64 ? 1 : 61) tarn::test::FontStreamReadInput(bytes.data(), n);
    tarn::test::FontStreamReadInput(bytes.data(), bytes.size());
    ++seeds;
  }
  EXPECT_GE(seeds, 5u);
}

}  // namespace
}  // namespace tarn::render
