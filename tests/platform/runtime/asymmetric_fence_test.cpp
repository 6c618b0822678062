// The asymmetric fence's one promise, as a store-buffer hand-over run many times: each side stores
// its round, passes its half of the fence and loads the other's; never do both miss the other's
// store of the round. Without the fences the two miss each other within a few hundred rounds.
#include "orvix/thread/asymmetric_fence.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace orvix::thread {
namespace {

TEST(AsymmetricFenceTest, NeverDoBothSidesMissTheOthersStore) {
  constexpr uint32_t kRounds = 50000;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::atomic<uint32_t> light_round{0}, heavy_round{0};
  std::vector<uint8_t> light_missed(kRounds + 1), heavy_missed(kRounds + 1);
  std::atomic<bool> stuck{false};
  // Each side starts a round once the other has stored the round before, so that both go at once.
  const auto await = [&](const std::atomic<uint32_t>& other, uint32_t round) {
    for (uint32_t spins = 0; other.load(std::memory_order_relaxed) < round; ++spins) {
      if (spins % 1024 == 0 && (stuck.load(std::memory_order_relaxed) || std::chrono::steady_clock::now() >= deadline)) {
        stuck = true;
        return false;
      }
    }
    return true;
  };
  std::thread heavy([&] {
    for (uint32_t round = 1; round <= kRounds; ++round) {
      if (!await(light_round, round - 1)) return;
      heavy_round.store(round, std::memory_order_relaxed);
      HeavyFence();
      heavy_missed[round] = light_round.load(std::memory_order_relaxed) < round;
    }
  });
  for (uint32_t round = 1; round <= kRounds; ++round) {
    if (!await(heavy_round, round - 1)) break;
    light_round.store(round, std::memory_order_relaxed);
    LightFence();
    light_missed[round] = heavy_round.load(std::memory_order_relaxed) < round;
  }
  heavy.join();
  ASSERT_FALSE(stuck.load());
  uint32_t both_missed = 0;
  for (uint32_t round = 1; round <= kRounds; ++round) both_missed += light_missed[round] && heavy_missed[round];
  EXPECT_EQ(both_missed, 0u);
}

}  // namespace
}  // namespace orvix::thread
