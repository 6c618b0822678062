// The seeds of the shader set, material and cube texture set fuzz target, replayed as the target reads them and cut
// short at every length: each reads and releases within its block.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "tests/game/render/fuzz/render_resource_input.h"
#include "tests/support/source_root.h"

namespace tarn::render {
namespace {

TEST(RenderResourceSeedsTest, EverySeedAndEveryCutOfItReadsAndReleases) {
  const std::filesystem::path folder =
      std::filesystem::path(ORVIX_SOURCE_ROOT) / "tools/fuzz/corpus/render_resource_fuzz";
  size_t seeds = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::ifstream f(entry.path(), std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    SCOPED_TRACE(entry.path().filename().string());
    ASSERT_FALSE(bytes.empty());
    // Every length up to 256, then every 97th: a cut inside each field of the headers and entries.
    for (size_t n = 1; n <= bytes.size(); n += n < 256 ? 1 : 97) tarn::test::RenderResourceInputRun(bytes.data(), n);
    tarn::test::RenderResourceInputRun(bytes.data(), bytes.size());
    ++seeds;
  }
  EXPECT_GE(seeds, 7u);
}

}  // namespace
}  // namespace tarn::render
