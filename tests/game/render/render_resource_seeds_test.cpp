// The seeds of the shader set and material fuzz target, replayed as the target reads them and cut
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
    for (size_t n = 1; n <= bytes.size(); ++n) tarn::test::RenderResourceInputRun(bytes.data(), n);
    ++seeds;
  }
  EXPECT_GE(seeds, 5u);
}

}  // namespace
}  // namespace tarn::render
