// A fixed trace of allocations, resizes and frees through the locked entry points, digested step by
// step: every address handed out, and at checkpoints the heap's state record, its region records
// and every byte of its committed space. The expected digests come from a reference run of the
// allocator; any change of address, block layout, header, link, list order or statistic changes
// them. A change that speeds the heap up must leave them as they are.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "game/core/heap.h"
#include "game/core/heap_address_space.h"
#include "game/core/heap_state.h"
#include "tests/support/heap_fixture.h"
#include "tests/support/heap_walker.h"

namespace tarn::core {
namespace {

// FNV-1a, 64 bits.
class Digest {
 public:
  void Add(const uint8_t* bytes, size_t size) {
    for (size_t i = 0; i < size; ++i) value_ = (value_ ^ bytes[i]) * 0x100000001B3ull;
  }
  void Add(uint32_t word) { Add(reinterpret_cast<const uint8_t*>(&word), sizeof(word)); }
  uint64_t value() const { return value_; }

 private:
  uint64_t value_ = 0xCBF29CE484222325ull;
};

class HeapTraceTest : public test::GameHeapTest {
 protected:
  static constexpr uint32_t kSlots = 1024;
  static constexpr int kSteps = 24000;
  static constexpr int kCheckpointEvery = 3000;

  // Mostly small records, some buffers, a few blocks large enough to be mapped on their own; a
  // working set that rises and falls, so that the top grows and is trimmed again.
  uint32_t NextSize() {
    const uint32_t kind = rng_() % 100;
    if (kind < 60) return 8 + rng_() % 72;
    if (kind < 90) return 80 + rng_() % 944;
    if (kind < 99) return 1024 + rng_() % 31744;
    return 0x40000 + rng_() % 0x40000;
  }

  // The state record, the region records and the committed words of every region, wherever the
  // state record is placed.
  void AddWords(Digest& digest, uint32_t from, uint32_t to) {
    for (uint32_t at = from; at < to; at += 4) digest.Add(test::HeapStateRelative(At<orvix::be<uint32_t>>(at)));
  }
  void AddHeapWords(Digest& digest) {
    const uint32_t state = g_heap_state.address();
    AddWords(digest, state, state + uint32_t(sizeof(HeapState)));
    for (uint32_t r = HeapRegionNewest(); r != 0; r = At<HeapRegion>(r).older) {
      const HeapRegion& region = At<HeapRegion>(r);
      AddWords(digest, r, r + uint32_t(sizeof(HeapRegion)));
      if (region.top_committed > region.start()) AddWords(digest, region.start(), region.top_committed);
    }
  }

  std::mt19937 rng_{2024};
};

TEST_F(HeapTraceTest, AddressesAndHeapWordsMatchTheReferenceRun) {
  std::vector<uint32_t> slots(kSlots, 0);
  Digest addresses;
  std::vector<uint64_t> checkpoints;
  for (int step = 0; step < kSteps; ++step) {
    const uint32_t slot = rng_() % kSlots;
    const bool grow_phase = (step / 4000) % 2 == 0;
    uint32_t& p = slots[slot];
    if (p == 0) {
      if (grow_phase || rng_() % 3 == 0) {
        const uint32_t n = NextSize();
        p = NewLocked(n);
        ASSERT_NE(p, 0u) << "step " << step;
        At<orvix::be<uint32_t>>(p) = n;  // the owner's first word
        addresses.Add(p);
      }
    } else if (rng_() % 8 == 0) {
      const uint32_t n = NextSize();
      p = HeapReallocLocked(p, n);
      ASSERT_NE(p, 0u) << "step " << step;
      At<orvix::be<uint32_t>>(p) = n;
      addresses.Add(p);
    } else if (!grow_phase || rng_() % 3 == 0) {
      HeapFreeLocked(p);
      p = 0;
    }
    if ((step + 1) % kCheckpointEvery == 0) {
      Digest words;
      AddHeapWords(words);
      checkpoints.push_back(words.value());
    }
  }
  for (uint32_t& p : slots) {
    if (p != 0) HeapFreeLocked(p);
  }
  Digest end;
  AddHeapWords(end);
  checkpoints.push_back(end.value());

  const HeapState& heap = Heap();
  EXPECT_GT(heap.peak_mapped_count, 0u) << "the trace maps blocks on their own";
  EXPECT_LT(heap.system_bytes, heap.peak_system_bytes) << "the trace trims the top";

  EXPECT_EQ(addresses.value(), 17507444969915722843ull);
  const std::vector<uint64_t> expected = {17118540021402809789ull, 3952668347782371968ull,  10306365872691018957ull,
                                          744328088937680257ull,   7737539404487936045ull,  1386373528345103426ull,
                                          9759039961373541187ull,  2369162969452144545ull,  12637248709332043972ull};
  EXPECT_EQ(checkpoints, expected);
}

}  // namespace
}  // namespace tarn::core
