// Replays the seeds of a fuzz target's corpus folder (tools/fuzz/corpus/<target>) as the target reads
// them, whole and cut short: every length up to `dense`, then every `stride`-th, so that a cut falls
// inside each field of the first records and at spread places after them.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "tests/support/source_root.h"

namespace tarn::test {

// The number of seeds replayed.
template <typename Run>
size_t ReplaySeedsAndTheirCuts(const char* target, size_t dense, size_t stride, Run&& run) {
  const std::filesystem::path folder = std::filesystem::path(ORVIX_SOURCE_ROOT) / "tools/fuzz/corpus" / target;
  size_t seeds = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::ifstream f(entry.path(), std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    SCOPED_TRACE(entry.path().filename().string());
    EXPECT_FALSE(bytes.empty());
    if (bytes.empty()) continue;
    for (size_t n = 1; n <= bytes.size(); n += n < dense ? 1 : stride) run(bytes.data(), n);
    run(bytes.data(), bytes.size());
    ++seeds;
  }
  return seeds;
}

}  // namespace tarn::test
