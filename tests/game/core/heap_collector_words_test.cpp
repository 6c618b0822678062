// The collector's result word for word: fragmented heaps with references between their blocks
// are collected, and every word of the swept space (moved payloads, headers, links and what the
// moves leave in the free space), the heap's state record and the roots are checked against
// digests recorded from the collector's first, block-by-block form.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/core/heap_state.h"
#include "tests/support/heap_fixture.h"

namespace tarn::core {
namespace {

using test::FieldKind;

struct LayoutCase {
  const char* name;
  uint32_t seed;
  uint32_t blocks;
  uint32_t min_payload;
  uint32_t max_payload;
  uint32_t free_percent;  // chance that a block is freed
  bool alternate;         // every other block freed instead
  bool free_first;        // the first block freed as well
  uint64_t digest;
};

class HeapCollectorWordsTest : public test::CollectorTest, public ::testing::WithParamInterface<LayoutCase> {
 protected:
  // FNV-1a over the words of [from, to), a page at a time, skipping pages the trim gave back.
  void HashRange(uint64_t& h, uint32_t from, uint32_t to) {
    for (uint32_t at = from; at < to; at += 4) {
      if ((at & 0xFFF) == 0 || at == from) {
        const uint32_t page_end = std::min<uint32_t>((at | 0xFFF) + 1, to);
        if (!memory().IsAccessible(at, page_end - at)) {
          at = page_end - 4;
          continue;
        }
      }
      Mix(h, test::HeapStateRelative(At<orvix::be<uint32_t>>(at)));
    }
  }
  static void Mix(uint64_t& h, uint32_t word) {
    for (int i = 0; i < 4; ++i) {
      h ^= (word >> (8 * i)) & 0xFF;
      h *= 0x100000001B3ull;
    }
  }
};

TEST_P(HeapCollectorWordsTest, EveryWordMatchesTheBlockByBlockCollection) {
  const LayoutCase& c = GetParam();
  std::mt19937 rng(c.seed);
  std::vector<uint32_t> objects;
  std::vector<bool> freed;
  for (uint32_t i = 0; i < c.blocks; ++i) {
    const uint32_t size = std::uniform_int_distribution<uint32_t>(c.min_payload, c.max_payload)(rng);
    objects.push_back(NewObject(i + 1, size, 2));
    freed.push_back((c.free_first && i == 0) || (c.alternate ? i % 2 == 1 : rng() % 100 < c.free_percent));
  }
  const uint32_t space_start = BlockOfPayload(objects[0]);
  size_t roots = 0;
  std::vector<uint32_t> live;
  for (uint32_t i = 0; i < c.blocks; ++i) {
    if (!freed[i]) live.push_back(objects[i]);
  }
  ASSERT_FALSE(live.empty());
  // References between the live blocks: exact ones and interior ones; a third of them are roots,
  // some roots point inside their objects.
  for (uint32_t object : live) {
    SetField(object, 0, FieldKind::kObject, live[rng() % live.size()]);
    SetField(object, 1, FieldKind::kInterior, live[rng() % live.size()] + 4 + 4 * (rng() % 4));
  }
  for (size_t i = 0; i < live.size(); i += 3) roots = AddRoot(live[i]) + 1;
  for (size_t i = 1; i < live.size(); i += 7) roots = AddRoot(live[i] + 12, FieldKind::kInterior) + 1;
  for (uint32_t i = 0; i < c.blocks; ++i) {
    if (freed[i]) HeapFreeLocked(objects[i]);
  }

  GcCollect();

  const HeapState& heap = Heap();
  const uint32_t top = heap.top;
  uint64_t h = 0xCBF29CE484222325ull;
  HashRange(h, space_start, top + Block(top).size());
  HashRange(h, g_heap_state.address(), g_heap_state.address() + uint32_t(sizeof(HeapState)));
  for (size_t i = 0; i < roots; ++i) Mix(h, Root(i));
  EXPECT_EQ(h, c.digest) << c.name << ": got " << std::hex << "0x" << h;
  EXPECT_TRUE(test::CheckHeapInvariants());
  EXPECT_EQ(g_gc_move_table->pairs, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, HeapCollectorWordsTest,
    ::testing::Values(LayoutCase{"every other block free", 11, 900, 8, 2000, 0, true, false, 0xcee686cc36b9dbd7},
                      LayoutCase{"runs of live blocks, small holes from the fast lists", 12, 1200, 8, 90, 40, false, false, 0x12d71ed15af0c780},
                      LayoutCase{"mixed sizes, a third free", 13, 800, 8, 1500, 33, false, false, 0xd7aa7c2a6cd8dd8a},
                      LayoutCase{"large blocks over many granules", 14, 120, 2000, 40000, 50, false, false, 0x4c88e404b7fde3b3},
                      LayoutCase{"only the first block free", 15, 300, 8, 600, 0, false, true, 0x41d688c8a378bae3},
                      LayoutCase{"nothing free", 16, 300, 8, 600, 0, false, false, 0x3ccb507a66e3901d},
                      LayoutCase{"almost everything free", 17, 600, 8, 700, 92, false, false, 0x551a3c7bb22cdd7d}),
    [](const ::testing::TestParamInfo<LayoutCase>& info) { return "Case" + std::to_string(info.index); });

}  // namespace
}  // namespace tarn::core
