// A long randomised run of allocations, frees and reallocations against a shadow model, with
// every invariant of the heap checked after every operation: fast lists, bins, the top and its
// trimming, directly mapped blocks, and, once the heap spans several regions and the address
// space is full, the recovery step.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

#include "game/core/heap.h"
#include "game/core/heap_address_space.h"
#include "game/core/heap_block_index.h"
#include "game/core/heap_state.h"
#include "orvix/console/errors.h"
#include "orvix/console/virtual_memory.h"
#include "tests/support/heap_fixture.h"

namespace tarn::core {
namespace {

constexpr uint32_t kPatternBytes = 64;  // checked at each end of a payload

class HeapRandomTest : public test::GameHeapTest {
 protected:
  struct Live {
    uint32_t size;
    uint32_t seed;
  };

  static uint8_t PatternByte(uint32_t seed, uint32_t i) { return uint8_t((seed >> (i & 7)) + i * 13); }

  // The bytes of a payload that the model checks: the first and the last kPatternBytes.
  template <typename F>
  static void ForPatternBytes(uint32_t size, F&& f) {
    for (uint32_t i = 0; i < std::min(size, kPatternBytes); ++i) f(i);
    for (uint32_t i = size > kPatternBytes ? std::max(size - kPatternBytes, kPatternBytes) : size; i < size; ++i) f(i);
  }

  void Write(uint32_t p, const Live& live) {
    ForPatternBytes(live.size, [&](uint32_t i) { At<uint8_t>(p + i) = PatternByte(live.seed, i); });
  }
  // The pattern bytes of live below limit (a reallocation keeps the bytes below the smaller size).
  ::testing::AssertionResult Intact(uint32_t p, const Live& live, uint32_t limit) {
    bool ok = true;
    uint32_t bad = 0;
    ForPatternBytes(live.size, [&](uint32_t i) {
      if (ok && i < limit && At<uint8_t>(p + i) != PatternByte(live.seed, i)) {
        ok = false;
        bad = i;
      }
    });
    if (ok) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "payload " << std::hex << p << " changed at byte " << std::dec << bad;
  }

  uint32_t Allocate(uint32_t n) {
    const uint32_t p = NewLocked(n);
    if (p != 0) {
      EXPECT_FALSE(live_.count(p)) << "handed out twice: " << std::hex << p;
      live_[p] = {n, uint32_t(rng_())};
      Write(p, live_[p]);
    }
    return p;
  }
  void Free(uint32_t p) {
    EXPECT_TRUE(Intact(p, live_[p], live_[p].size));
    live_.erase(p);
    HeapFreeLocked(p);
    freed_.push_back(p);
  }
  void Reallocate(uint32_t p, uint32_t n) {
    const Live old = live_[p];
    const uint32_t q = HeapReallocLocked(p, n);
    if (q == 0) {
      EXPECT_TRUE(Intact(p, old, old.size)) << "a failed reallocation keeps the block";
      return;
    }
    EXPECT_TRUE(Intact(q, old, std::min(old.size, n)));
    if (q != p) freed_.push_back(p);
    live_.erase(p);
    live_[q] = {n, uint32_t(rng_())};
    Write(q, live_[q]);
  }
  uint32_t RandomLive() {
    auto it = live_.begin();
    std::advance(it, std::uniform_int_distribution<size_t>(0, live_.size() - 1)(rng_));
    return it->first;
  }
  uint32_t Uniform(uint32_t lo, uint32_t hi) { return std::uniform_int_distribution<uint32_t>(lo, hi)(rng_); }

  // The heap's invariants and the model's: every live block in use, big enough, untouched.
  ::testing::AssertionResult Check() {
    test::HeapWalk walk;
    if (auto result = test::CheckHeapInvariants(&walk); !result) return result;
    uint32_t mapped = 0;
    for (const auto& [p, live] : live_) {
      const uint32_t block = BlockOfPayload(p);
      if (Block(block).directly_mapped()) {
        ++mapped;
        if (auto result = test::CheckMappedBlock(p); !result) return result;
      } else {
        const test::WalkedBlock* w = walk.Find(block);
        if (!w || !w->in_use || w->fast) {
          return ::testing::AssertionFailure() << "live block " << std::hex << block << " is not an in-use block";
        }
      }
      if (Block(block).size() < HeapBlockSizeFor(live.size) - (Block(block).directly_mapped() ? 0 : 0)) {
        return ::testing::AssertionFailure() << "live block " << std::hex << block << " is too small";
      }
      if (auto result = Intact(p, live, live.size); !result) return result;
      if (auto result = Indexed(p); !result) return result;
    }
    if (auto result = FreedRefused(); !result) return result;
    if (Heap().mapped_count != mapped) {
      return ::testing::AssertionFailure() << "mapped count " << Heap().mapped_count << ", model " << mapped;
    }
    return ::testing::AssertionSuccess();
  }

  // The block index places a range inside the live block at p, not across its header or past
  // its end.
  ::testing::AssertionResult Indexed(uint32_t p) {
    const uint32_t block = BlockOfPayload(p);
    const uint32_t payload = HeapPayloadBytes(p);
    if (HeapBlockIndexAtOrBelow(p + payload - 1) != block || !HeapRangeInOneBlockOrOutside(p, payload) ||
        !HeapRangeInOneBlockOrOutside(p + payload - 1, 1)) {
      return ::testing::AssertionFailure() << "live block " << std::hex << block << " is not indexed";
    }
    if (HeapRangeInOneBlockOrOutside(p - 4, 8) || HeapRangeInOneBlockOrOutside(p, payload + 1)) {
      return ::testing::AssertionFailure() << "a range across the header or the end of " << std::hex << block
                                           << " is taken";
    }
    return ::testing::AssertionSuccess();
  }
  // A payload given back is refused while the heap still holds its bytes and no live block
  // took them again.
  ::testing::AssertionResult FreedRefused() {
    for (uint32_t p : freed_) {
      auto after = live_.upper_bound(p);
      if (after != live_.begin()) {
        const auto& [q, live] = *std::prev(after);
        if (p - q < HeapPayloadBytes(q)) continue;
      }
      if (after != live_.end() && after->first - kHeapPayloadOffset <= p) continue;
      if (HeapRangeInOneBlockOrOutside(p, 1) && HeapRegionsHold(p)) {
        return ::testing::AssertionFailure() << "the freed payload " << std::hex << p << " is taken";
      }
    }
    if (freed_.size() > 64) freed_.erase(freed_.begin(), freed_.begin() + 32);
    return ::testing::AssertionSuccess();
  }

  uint32_t RandomSize() {
    const uint32_t kind = Uniform(0, 99);
    if (kind < 45) return Uniform(0, 80);
    if (kind < 75) return Uniform(81, 1024);
    if (kind < 90) return Uniform(1025, 0x10000);
    if (kind < 97) return Uniform(0x10001, 0x3F000);
    return Uniform(0x40000, 0x120000);  // directly mapped
  }

  std::mt19937 rng_{20251219};
  std::map<uint32_t, Live> live_;
  std::vector<uint32_t> freed_;  // the latest payloads given back
};

TEST_F(HeapRandomTest, HoldsEveryInvariantOverALongRun) {
  constexpr int kOperations = 12000;
  constexpr size_t kMaxLive = 400;
  uint32_t trims = 0;  // operations after which the break came down
  for (int op = 0; op < kOperations; ++op) {
    const uint32_t break_before = live_.empty() ? 0 : HeapMoreCore(0);
    const uint32_t choice = Uniform(0, 99);
    if (live_.empty() || (choice < 50 && live_.size() < kMaxLive)) {
      ASSERT_NE(Allocate(RandomSize()), 0u) << "operation " << op;
    } else if (choice < 80) {
      Free(RandomLive());
    } else if (choice < 98) {
      Reallocate(RandomLive(), RandomSize());
    } else if (choice < 99) {
      HeapLockScope lock;
      HeapConsolidate();
    } else {
      HeapLockScope lock;
      HeapTrim(Uniform(0, 0x20000));
    }
    trims += break_before != 0 && HeapMoreCore(0) < break_before;
    ASSERT_TRUE(Check()) << "after operation " << op;
  }
  EXPECT_GT(Heap().peak_mapped_count, 0u);
  EXPECT_GT(trims, 0u);
  while (!live_.empty()) Free(live_.begin()->first);
  HeapLockScope lock;
  HeapConsolidate();
  test::HeapWalk walk;
  ASSERT_TRUE(test::CheckHeapInvariants(&walk));
  EXPECT_EQ(walk.blocks.size(), 0u) << "everything merged back into the top";
  EXPECT_EQ(Heap().mapped_count, 0u);
}

TEST_F(HeapRandomTest, RecoversAddressSpaceUnderPressure) {
  // Fill the initial range, and grow past it into many small regions; the blocks of the initial
  // range then stay, and the run works on what lies past it.
  size_t regions = 0;
  std::map<uint32_t, Live> settled;
  while (regions < 24) {
    const uint32_t p = Allocate(Uniform(0x20000, 0x3F000));
    ASSERT_NE(p, 0u);
    if (p < kHeapFirstRegionBase + kHeapInitialReserve - 0x100000) settled.insert(live_.extract(p));
    regions = 0;
    for (uint32_t r = HeapRegionNewest(); r != 0; r = At<HeapRegion>(r).older) regions += At<HeapRegion>(r).reserve_size != 0;
  }
  ASSERT_TRUE(Check());
  orvix::console::GuestErrno();
  ReserveFreeSpace(orvix::console::kUserRangeStart, orvix::console::kUserRangeEnd);

  constexpr int kOperations = 3000;
  uint32_t failures = 0;
  for (int op = 0; op < kOperations; ++op) {
    const uint32_t choice = Uniform(0, 99);
    if (live_.empty() || choice < 50) {
      failures += Allocate(Uniform(0x8000, 0x70000)) == 0;
    } else if (choice < 92) {
      Free(RandomLive());
    } else {
      Reallocate(RandomLive(), Uniform(0x100, 0x60000));
    }
    ASSERT_TRUE(Check()) << "after operation " << op;
  }
  live_.merge(settled);
  ASSERT_TRUE(Check());
  EXPECT_GT(failures, 0u);
  EXPECT_GT(g_heap_recovery_totals->regions_released, 0u) << "the run never needed a recovery";
}

}  // namespace
}  // namespace tarn::core
