// Guest memory for the engine's container tests: scratch words, the runtime heap filled on demand
// so that every engine allocation fails, and the engine heap's byte count checked to be back where
// it started when a test ends.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "game/sound/sound_engine_globals.h"
#include "orvix/console/heaps.h"
#include "orvix/console/virtual_memory.h"
#include "tests/game/guest_kernel_fixture.h"

namespace tarn::sound::test {

// With a kernel, so that the engine's mutexes can be created.
class SoundContainerTest : public tarn::test::GuestKernelTest {
 protected:
  template <typename T>
  T& At(uint32_t address) {
    return *memory().At<T>(address);
  }
  void SetUp() override {
    GuestKernelTest::SetUp();
    start_bytes_ = *g_sound_heap_bytes;
  }
  void TearDown() override {
    Release();
    for (const uint32_t block : scratch_) orvix::console::GuestFree(block);
    EXPECT_EQ(uint32_t(*g_sound_heap_bytes), start_bytes_) << "the engine heap's byte count is back at its start";
    GuestKernelTest::TearDown();
  }
  // Zeroed guest bytes outside the engine heap, freed when the test ends.
  uint32_t Scratch(uint32_t size) {
    const uint32_t block = orvix::console::GuestMalloc(size);
    EXPECT_NE(block, 0u);
    for (uint32_t i = 0; i < size; ++i) At<uint8_t>(block + i) = 0;
    scratch_.push_back(block);
    return block;
  }
  uint32_t Word(uint32_t value) {
    const uint32_t word = Scratch(4);
    At<be<uint32_t>>(word) = value;
    return word;
  }
  // Every allocation from the runtime heap (and so the engine heap) fails until Release.
  void Exhaust() {
    for (uint64_t at = orvix::console::kUserRangeStart; at < orvix::console::kUserRangeEnd;) {
      const orvix::memory::RegionInfo info = memory().Query(uint32_t(at));
      const uint64_t end = std::min<uint64_t>(at + info.region_size, orvix::console::kUserRangeEnd);
      if (info.state == orvix::memory::PageState::kFree) {
        ASSERT_TRUE(memory().Reserve(uint32_t(at), uint32_t(end - at)));
        blocked_.push_back({uint32_t(at), uint32_t(end - at)});
      }
      at = end;
    }
    for (uint32_t size = 0x100000; size >= 16; size /= 2) {
      for (uint32_t block = orvix::console::GuestMalloc(size); block != 0; block = orvix::console::GuestMalloc(size)) {
        filler_.push_back(block);
      }
    }
    ASSERT_EQ(SoundHeapAlloc(16), 0u);
  }
  void Release() {
    for (const uint32_t block : filler_) orvix::console::GuestFree(block);
    filler_.clear();
    for (const auto& [at, size] : blocked_) EXPECT_TRUE(memory().Release(at, size));
    blocked_.clear();
  }

  uint32_t start_bytes_ = 0;
  std::vector<uint32_t> scratch_;
  std::vector<uint32_t> filler_;
  std::vector<std::pair<uint32_t, uint32_t>> blocked_;
};

}  // namespace tarn::sound::test
