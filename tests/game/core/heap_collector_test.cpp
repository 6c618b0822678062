#include "game/core/heap_collector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

#include "game/core/heap.h"
#include "game/core/heap_block_index.h"
#include "game/core/heap_object_marks.h"
#include "game/core/heap_state.h"
#include "orvix/console/critical_section.h"
#include "orvix/console/thread_priority.h"
#include "orvix/console/virtual_memory.h"
#include "tests/support/heap_fixture.h"

namespace tarn::core {
namespace {

using test::CheckHeapInvariants;
using test::FieldKind;
using test::HeapWalk;

class HeapCollectorTest : public test::CollectorTest {
 protected:
  uint32_t Free(uint32_t object) {
    HeapFreeLocked(object);
    return object;
  }
  // Whether any block of the heap's space is free (the top aside).
  bool HasFreeBlocks() {
    HeapWalk walk;
    EXPECT_TRUE(CheckHeapInvariants(&walk));
    for (const test::WalkedBlock& b : walk.blocks) {
      if (!b.in_use) return true;
    }
    return false;
  }
};

// Objects of all sizes with pointer fields between them, holes between them, small numbers and
// foreign words among the fields, roots of every kind.
TEST_F(HeapCollectorTest, MovesBlocksKeepsPayloadsAndRewritesEveryPointer) {
  std::mt19937 rng(7);
  struct Expected {
    uint32_t id;
    std::vector<std::pair<FieldKind, uint32_t>> fields;  // object fields as target ids
  };
  std::vector<uint32_t> objects;
  std::vector<uint32_t> garbage;
  constexpr uint32_t kObjects = 600;
  for (uint32_t id = 1; id <= kObjects; ++id) {
    const uint32_t size = std::uniform_int_distribution<uint32_t>(8, id % 50 == 0 ? 3000 : 300)(rng);
    objects.push_back(NewObject(id, size, 4));
    garbage.push_back(NewObject(100000 + id, std::uniform_int_distribution<uint32_t>(0, 600)(rng)));
  }
  const uint32_t unreferenced = NewObject(999999, 100);  // nothing points at it
  // Fields: object pointers, interior pointers, small numbers, foreign words.
  std::map<uint32_t, uint32_t> target_of;  // (object index << 2 | field) -> target index
  std::map<uint32_t, uint32_t> interior_offset;
  for (uint32_t i = 0; i < kObjects; ++i) {
    const uint32_t o = objects[i];
    const uint32_t t = std::uniform_int_distribution<uint32_t>(0, kObjects - 1)(rng);
    SetField(o, 0, FieldKind::kObject, objects[t]);
    target_of[i << 2] = t;
    const uint32_t u = std::uniform_int_distribution<uint32_t>(0, kObjects - 1)(rng);
    const uint32_t offset = std::uniform_int_distribution<uint32_t>(1, 8 + 8 * 4)(rng);
    SetField(o, 1, FieldKind::kInterior, objects[u] + offset);
    target_of[i << 2 | 1] = u;
    interior_offset[i] = offset;
    SetField(o, 2, FieldKind::kWord, 8191 - i);  // a number, even one that could be an address
    SetField(o, 3, FieldKind::kObject, 0);
  }
  // Only some objects are roots; the rest are reached through fields or not at all.
  for (uint32_t i = 0; i < kObjects; i += 3) AddRoot(objects[i]);
  const size_t foreign_root = AddRoot(0x82000000, FieldKind::kWord);
  const size_t number_root = AddRoot(4000, FieldKind::kWord);
  for (uint32_t g : garbage) Free(g);

  const std::vector<uint32_t> old_objects = objects;
  GcCollect();

  // Find the objects again through the roots and the fields.
  std::map<uint32_t, uint32_t> address_of;  // id -> new address
  std::function<void(uint32_t)> follow = [&](uint32_t object) {
    const uint32_t id = Id(object);
    if (address_of.count(id)) return;
    address_of[id] = object;
    for (uint32_t f : {0u, 3u}) {
      if (Field(object, f) != 0) follow(Field(object, f));
    }
  };
  for (uint32_t i = 0; i < kObjects; i += 3) follow(Root(i / 3));
  EXPECT_EQ(Root(foreign_root), 0x82000000u);
  EXPECT_EQ(Root(number_root), 4000u);

  uint32_t moved = 0;
  for (const auto& [id, address] : address_of) {
    const uint32_t i = id - 1;
    ASSERT_LT(i, kObjects);
    moved += address != old_objects[i];
    EXPECT_LE(address, old_objects[i]) << "blocks only slide down";
    EXPECT_TRUE(PatternIntact(address)) << "object " << id;
    EXPECT_EQ(Id(Field(address, 0)), target_of[i << 2] + 1);
    const uint32_t u = target_of[i << 2 | 1];
    if (address_of.count(u + 1)) {
      EXPECT_EQ(Field(address, 1), address_of[u + 1] + interior_offset[i]);
    }
    EXPECT_EQ(Field(address, 2), 8191 - i);
  }
  EXPECT_GT(moved, kObjects / 2);
  EXPECT_GT(address_of.size(), kObjects / 3);
  // Every block kept its bytes, reached or not; the unreferenced one moved too and is still
  // allocated.
  HeapWalk walk;
  ASSERT_TRUE(CheckHeapInvariants(&walk));
  uint32_t in_use = 0;
  for (const test::WalkedBlock& b : walk.blocks) {
    if (!b.in_use) continue;
    const uint32_t object = PayloadOfBlock(b.address);
    ++in_use;
    EXPECT_TRUE(PatternIntact(object)) << "object " << Id(object);
    EXPECT_EQ(HeapBlockIndexAtOrBelow(b.address + b.size - 1), b.address) << "the index follows the move";
    EXPECT_TRUE(HeapRangeInOneBlockOrOutside(object, b.size - kHeapPayloadOffset));
    if (Id(object) == 999999) {
      EXPECT_LT(object, unreferenced);
    }
  }
  EXPECT_EQ(in_use, kObjects + 1);
  EXPECT_FALSE(HasFreeBlocks()) << "the space is compacted";
  EXPECT_EQ(g_gc_move_table->pairs, 0u);
  EXPECT_EQ(g_gc_gray_stack->entries, 0u);
}

TEST_F(HeapCollectorTest, AHeapWithoutHolesMovesNothingAndStillWalksTheRoots) {
  const uint32_t a = NewObject(1, 100, 1);
  const uint32_t b = NewObject(2, 100, 1);
  SetField(a, 0, FieldKind::kObject, b);
  AddRoot(a);
  bool walked = false;
  SetRoots([&] {
    walked = true;
    EXPECT_EQ(GcRelocatePointer(a, 0), 0u);
    EXPECT_EQ(GcRelocatePointer(b + 4, 1), 0u);
    MarkRootArray();
  });
  GcCollect();
  EXPECT_TRUE(walked);
  EXPECT_EQ(Root(0), a);
  EXPECT_EQ(Field(a, 0), b);
  EXPECT_TRUE(CheckHeapInvariants()) << "and no mark is left";
}

TEST_F(HeapCollectorTest, LookupBoundsInteriorsAndGaps) {
  const uint32_t keep = NewObject(1, 40);
  const uint32_t gap = NewObject(2, 200);
  const uint32_t first = NewObject(3, 1000);  // spans several 256-byte granules
  const uint32_t second = NewObject(4, 40);
  const uint32_t gap2 = NewObject(5, 300);
  const uint32_t third = NewObject(6, 40);
  (void)keep;
  Free(gap);
  Free(gap2);
  const uint32_t first_block = BlockOfPayload(first);
  SetRoots([&] {
    const GcMoveTable& t = *g_gc_move_table;
    EXPECT_EQ(t.low, first_block);
    EXPECT_EQ(GcRelocatePointer(t.low, 1), 0u) << "low is excluded";
    EXPECT_EQ(GcRelocatePointer(t.high, 1), 0u) << "high is excluded";
    const uint32_t shift = first_block - BlockOfPayload(gap);
    EXPECT_EQ(GcRelocatePointer(first, 0), first - shift) << "the first moved payload";
    for (uint32_t offset : {1u, 255u, 256u, 700u, 1000u}) {
      EXPECT_EQ(GcRelocatePointer(first + offset, 1), first + offset - shift) << offset;
      EXPECT_EQ(GcRelocatePointer(first + offset, 0), 0u) << "no interior without the flag, " << offset;
    }
    EXPECT_EQ(GcRelocatePointer(second, 0), second - shift);
    EXPECT_EQ(GcRelocatePointer(gap, 0), 0u) << "a freed block of the old layout";
    EXPECT_EQ(GcRelocatePointer(gap + 16, 1), 0u);
    EXPECT_EQ(GcRelocatePointer(gap2 + 8, 1), 0u);
    const uint32_t third_shift = shift + (BlockOfPayload(third) - BlockOfPayload(gap2));
    EXPECT_EQ(GcRelocatePointer(third + 4, 1), third + 4 - third_shift) << "two holes: the sum of both";
  });
  GcCollect();
  EXPECT_TRUE(CheckHeapInvariants());
  EXPECT_FALSE(HasFreeBlocks());
}

TEST_F(HeapCollectorTest, AnObjectReachedTwiceIsRelocatedOnce) {
  const uint32_t gap = NewObject(1, 500);
  const uint32_t shared = NewObject(2, 40, 1);
  const uint32_t target = NewObject(3, 40);
  SetField(shared, 0, FieldKind::kObject, target);
  Free(gap);
  AddRoot(shared);
  AddRoot(shared);
  AddRoot(shared + 4, FieldKind::kInterior);
  GcCollect();
  EXPECT_EQ(Root(0), Root(1));
  EXPECT_EQ(Root(2), Root(0) + 4);
  EXPECT_EQ(Id(Field(Root(0), 0)), 3u) << "relocated once, not twice";
  EXPECT_TRUE(CheckHeapInvariants());
}

TEST_F(HeapCollectorTest, BackToBackMovesLeaveOneFreeBlockThatJoinsTheTop) {
  const uint32_t gap = NewObject(1, 300);
  const uint32_t a = NewObject(2, 100);
  const uint32_t b = NewObject(3, 100);
  const uint32_t top_before = Heap().top;
  Free(gap);
  AddRoot(a, FieldKind::kWord);
  AddRoot(b, FieldKind::kWord);
  GcCollect();
  EXPECT_EQ(Root(0), gap);
  EXPECT_EQ(Root(1), Root(0) + (b - a));
  EXPECT_EQ(Heap().top, top_before - (BlockOfPayload(a) - BlockOfPayload(gap)));
  EXPECT_FALSE(HasFreeBlocks());
}

TEST_F(HeapCollectorTest, MappedObjectsAreMarkedOnceAndCleared) {
  const uint32_t mapped = NewObject(1, 0x50000, 1);
  const uint32_t inner = NewObject(2, 40);
  SetField(mapped, 0, FieldKind::kObject, inner);
  ASSERT_TRUE(test::CheckMappedBlock(mapped));
  AddRoot(mapped);
  AddRoot(mapped);
  uint32_t gray_count = 0;
  SetRoots([&] {
    MarkRootArray();
    gray_count = g_gc_gray_stack->count;
    EXPECT_TRUE(Block(BlockOfPayload(mapped)).header.get().marked());
  });
  GcCollect();
  EXPECT_EQ(gray_count, 1u);
  EXPECT_FALSE(Block(BlockOfPayload(mapped)).header.get().marked());
  EXPECT_TRUE(CheckHeapInvariants());
}

TEST_F(HeapCollectorTest, FixtureObjectsStayInsideTheirMappedRuns) {
  // Mapped runs are placed top-down: the second lies right below the first, whose first word is
  // padding in front of its block.
  const uint32_t upper = NewObject(1, 0x50000);
  ASSERT_TRUE(test::CheckMappedBlock(upper));
  const HeapBlock& upper_block = Block(BlockOfPayload(upper));
  ASSERT_GE(upper_block.previous_size, 4u);
  const uint32_t upper_run = BlockOfPayload(upper) - upper_block.previous_size;
  constexpr uint32_t kGuard = 0xA5A5A5A5;
  At<orvix::be<uint32_t>>(upper_run) = kGuard;
  const uint32_t lower = NewObject(2, 0x50000);
  ASSERT_TRUE(test::CheckMappedBlock(lower));
  ASSERT_EQ(BlockOfPayload(lower) + Block(BlockOfPayload(lower)).size(), upper_run);
  EXPECT_EQ(At<orvix::be<uint32_t>>(upper_run), kGuard) << "the pattern ran past the lower run";
  EXPECT_TRUE(PatternIntact(lower));
  EXPECT_TRUE(PatternIntact(upper));
}

TEST_F(HeapCollectorTest, MoreMappedObjectsThanTheGrayStackHoldsAreAllCleared) {
  // Small blocks are mapped while the top cannot serve them (a heap set up but never grown) and
  // the threshold lets them.
  {
    HeapLockScope lock;
    HeapConsolidate();
  }
  Heap().map_threshold = 0x100;
  std::vector<uint32_t> mapped;
  for (uint32_t i = 0; i < kGcGrayStackCapacity + 50; ++i) {
    mapped.push_back(NewObject(i, 300));
    ASSERT_TRUE(test::CheckMappedBlock(mapped.back())) << i;
  }
  Heap().map_threshold = kHeapMapThreshold;
  for (uint32_t m : mapped) AddRoot(m);
  uint32_t gray_count = 0;
  SetRoots([&] {
    MarkRootArray();
    gray_count = g_gc_gray_stack->count;
  });
  GcCollect();
  EXPECT_EQ(gray_count, kGcGrayStackCapacity) << "never past its end";
  for (uint32_t m : mapped) ASSERT_FALSE(Block(BlockOfPayload(m)).header.get().marked()) << std::hex << m;
}

TEST_F(HeapCollectorTest, HoldsTheWorkerLocksAndTheHeapLockAndRestoresThePriority) {
  const uint32_t gap = NewObject(1, 100);
  NewObject(2, 100);
  Free(gap);
  orvix::console::GuestSetThreadPriority(orvix::console::kCurrentThreadHandle, -1);
  SetRoots([&] {
    for (uint32_t i = 0; i < kGcWorkerLockCount; ++i) {
      EXPECT_EQ(At<orvix::console::GuestCriticalSection>(GcWorkerLock(i)).owning_thread, kThreadId) << i;
    }
    EXPECT_EQ(g_heap_lock->owning_thread, kThreadId);
    EXPECT_EQ(orvix::console::GuestGetThreadPriority(orvix::console::kCurrentThreadHandle), 1);
  });
  GcCollect();
  EXPECT_EQ(orvix::console::GuestGetThreadPriority(orvix::console::kCurrentThreadHandle), -1);
  for (uint32_t i = 0; i < kGcWorkerLockCount; ++i) {
    EXPECT_EQ(At<orvix::console::GuestCriticalSection>(GcWorkerLock(i)).lock_count, -1) << i;
  }
  EXPECT_EQ(g_heap_lock->lock_count, -1);
}

TEST_F(HeapCollectorTest, StopsAtTheFencepostsOfAGapAndClearsMarksPastThem) {
  NewObject(1, 16);
  // The range after the initial one is taken, so the heap's growth jumps over a gap.
  ASSERT_TRUE(memory().Reserve(kHeapFirstRegionBase + kHeapInitialReserve, 0x100000));
  std::vector<uint32_t> chunks;
  while (At<HeapRegion>(HeapRegionNewest()).start() == kHeapFirstRegionBase) chunks.push_back(NewLocked(0x30000));
  ASSERT_GT(chunks.back(), kHeapFirstRegionBase + kHeapInitialReserve) << "the last chunk is past the gap";
  // Only the last chunks of the base space move, so that little is copied.
  const uint32_t early_gap = chunks[chunks.size() - 3];
  const uint32_t early = chunks[chunks.size() - 2];
  // Larger than anything free in the base space, so that they come from past the gap.
  const uint32_t past_gap_hole = NewObject(3, 0x31000);
  const uint32_t past = NewObject(4, 0x31000);
  ASSERT_GT(past_gap_hole, kHeapFirstRegionBase + kHeapInitialReserve);
  ASSERT_GT(past, past_gap_hole);
  Free(early_gap);
  Free(past_gap_hole);
  AddRoot(early, FieldKind::kWord);
  AddRoot(past);
  GcCollect();
  EXPECT_EQ(Root(0), early_gap) << "moved inside the base space";
  EXPECT_EQ(Root(1), past) << "the space past the gap is not swept";
  EXPECT_TRUE(CheckHeapInvariants()) << "and its marks are cleared";
}

TEST_F(HeapCollectorTest, WithoutRoomForItsTablesNothingMoves) {
  const uint32_t gap = NewObject(1, 100);
  const uint32_t kept = NewObject(2, 100);
  Free(gap);
  AddRoot(kept);
  bool walked = false;
  SetRoots([&] { walked = true; });
  // The runtime library's heap has no room: fill the address space first.
  ReserveFreeSpace(orvix::console::kUserRangeStart, orvix::console::kUserRangeEnd);
  GcCollect();
  UnblockFreeSpace();
  EXPECT_FALSE(walked);
  EXPECT_EQ(Root(0), kept);
  EXPECT_EQ(g_gc_move_table->pairs, 0u);
  EXPECT_EQ(g_gc_gray_stack->entries, 0u);
  EXPECT_EQ(g_heap_lock->lock_count, -1);
  EXPECT_TRUE(CheckHeapInvariants());
}

// Record marks of either kind, on neighbouring blocks whose index words lie side by side: each
// goes with its block when it moves, leaves nothing at the old address, and ends when the block
// is given back.
TEST_F(HeapCollectorTest, RecordMarksGoWithMovedBlocksAndEndWithFreedOnes) {
  using enum HeapRecordKind;
  struct Case {
    uint32_t payload_size;
    std::vector<HeapRecordKind> kinds;
  };
  const std::vector<Case> cases = {
      {40, {kGameObject}}, {40, {kMaterialSet}}, {200, {kGameObject, kMaterialSet}}, {40, {}}, {1500, {kMaterialSet}},
  };
  const uint32_t hole = NewObject(1, 4000);
  std::vector<uint32_t> old_objects;
  std::vector<size_t> roots;
  for (uint32_t i = 0; i < cases.size(); ++i) {
    const uint32_t object = NewObject(10 + i, cases[i].payload_size);
    for (HeapRecordKind kind : cases[i].kinds) HeapRecordMark(object, kind);
    old_objects.push_back(object);
    roots.push_back(AddRoot(object));
  }
  Free(hole);
  GcCollect();

  for (uint32_t i = 0; i < cases.size(); ++i) {
    const uint32_t object = Root(roots[i]);
    ASSERT_LT(object, old_objects[i]) << "case " << i;
    for (HeapRecordKind kind : {kGameObject, kMaterialSet}) {
      const bool expected = std::find(cases[i].kinds.begin(), cases[i].kinds.end(), kind) != cases[i].kinds.end();
      EXPECT_EQ(HeapRecordMarked(object, kind), expected) << "case " << i << " kind " << uint32_t(kind);
    }
  }
  // Blocks handed out again at the old addresses, from the top: a filler up to the first, then
  // the same sizes as before. None carries a mark that stayed behind.
  const uint32_t top = Heap().top;
  ASSERT_LT(top, BlockOfPayload(old_objects[0]));
  NewObject(2, BlockOfPayload(old_objects[0]) - top - 16);
  for (uint32_t i = 0; i < cases.size(); ++i) {
    const uint32_t object = NewObject(30 + i, cases[i].payload_size);
    ASSERT_EQ(object, old_objects[i]) << "case " << i;
    EXPECT_FALSE(HeapRecordMarked(object, kGameObject)) << "case " << i;
    EXPECT_FALSE(HeapRecordMarked(object, kMaterialSet)) << "case " << i;
  }
  // A freed marked block handed out again (from its fast list, at the same address) is unmarked.
  const uint32_t freed = Free(Root(roots[0]));
  const uint32_t again = NewObject(20, cases[0].payload_size);
  ASSERT_EQ(again, freed);
  EXPECT_FALSE(HeapRecordMarked(again, kGameObject));
  EXPECT_TRUE(HeapRecordMarked(Root(roots[1]), kMaterialSet)) << "the neighbour keeps its mark";
  EXPECT_TRUE(CheckHeapInvariants());
}
}  // namespace
}  // namespace tarn::core
