// The asymmetric fence's one promise, as a store-buffer hand-over run many times: each side stores
// its flag, passes its half of the fence and loads the other's; never do both miss the other's store.
#include "orvix/thread/asymmetric_fence.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

namespace orvix::thread {
namespace {

TEST(AsymmetricFenceTest, NeverDoBothSidesMissTheOthersStore) {
  constexpr uint32_t kRounds = 20000;
  constexpr auto kWaitLimit = std::chrono::seconds(20);
  std::atomic<uint32_t> light_flag{0}, heavy_flag{0};
  // Each side raises its round number here once it is ready for the round, and once it is done.
  std::atomic<uint32_t> light_ready{0}, heavy_ready{0};
  std::atomic<uint32_t> light_saw{0}, heavy_saw{0};
  std::atomic<uint32_t> both_missed{0};
  std::atomic<bool> stuck{false};
  const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
  const auto await = [&](const std::atomic<uint32_t>& other, uint32_t round) {
    while (other.load(std::memory_order_acquire) < round) {
      if (stuck.load(std::memory_order_relaxed) || std::chrono::steady_clock::now() >= deadline) {
        stuck = true;
        return false;
      }
    }
    return true;
  };
  std::thread heavy([&] {
    for (uint32_t round = 1; round <= kRounds; ++round) {
      heavy_ready.store(2 * round - 1, std::memory_order_release);
      if (!await(light_ready, 2 * round - 1)) return;
      heavy_flag.store(round, std::memory_order_relaxed);
      HeavyFence();
      heavy_saw.store(light_flag.load(std::memory_order_relaxed), std::memory_order_relaxed);
      heavy_ready.store(2 * round, std::memory_order_release);
      if (!await(light_ready, 2 * round)) return;
    }
  });
  for (uint32_t round = 1; round <= kRounds; ++round) {
    light_ready.store(2 * round - 1, std::memory_order_release);
    if (!await(heavy_ready, 2 * round - 1)) break;
    light_flag.store(round, std::memory_order_relaxed);
    LightFence();
    light_saw.store(heavy_flag.load(std::memory_order_relaxed), std::memory_order_relaxed);
    light_ready.store(2 * round, std::memory_order_release);
    if (!await(heavy_ready, 2 * round)) break;
    if (light_saw.load() != round && heavy_saw.load() != round) ++both_missed;
  }
  heavy.join();
  EXPECT_FALSE(stuck.load());
  EXPECT_EQ(both_missed.load(), 0u);
}

}  // namespace
}  // namespace orvix::thread
