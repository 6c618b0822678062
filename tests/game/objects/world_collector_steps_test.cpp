// The three slot steps of the world lists' records under the collector: slots and their targets'
// words move with their blocks, plain numbers stay, and a second step over a visited target does
// not relocate its words again.
#include <gtest/gtest.h>

#include "game/core/byte_array.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/objects/collector_routines.h"
#include "game/objects/game_object.h"
#include "tests/support/heap_fixture.h"

namespace tarn::objects {
namespace {

using orvix::be;

constexpr uint32_t kPlainNumber = 0x1FFF;

class WorldCollectorStepsTest : public test::CollectorTest {
 protected:
  uint32_t Zeroed(uint32_t n) { return core::NewLockedZeroed(n); }
  void FreeGap(uint32_t gap) {
    core::HeapLockScope lock;
    core::HeapFree(gap);
  }
  be<uint32_t>& Word(uint32_t address) { return At<be<uint32_t>>(address); }
};

TEST_F(WorldCollectorStepsTest, PairAndLinkedSlotsMoveTheirTargetsWordsOnce) {
  const uint32_t slots = Zeroed(16);  // in front of the gap: it stays
  const uint32_t gap = Zeroed(4096);
  // A pair slot's target: a slot to a record whose pointer at +12 names a block, and a pointer.
  const uint32_t inner_block = NewObject(1, 32);
  const uint32_t inner = Zeroed(16);
  Word(inner + 12) = inner_block;
  const uint32_t second = NewObject(2, 32);
  const uint32_t pair = Zeroed(sizeof(PairSlotTarget));
  At<PairSlotTarget>(pair) = {inner, second};
  // A linked slot's target: a game object whose linked record moves.
  const uint32_t linked = NewObject(3, 32);
  const uint32_t object = Zeroed(sizeof(GameObject));
  At<GameObject>(object).physics = linked;
  FreeGap(gap);
  const size_t inner_root = AddRoot(inner_block), second_root = AddRoot(second), linked_root = AddRoot(linked);
  Word(slots) = pair;
  Word(slots + 4) = object;
  Word(slots + 8) = kPlainNumber;
  Word(slots + 12) = kPlainNumber;
  SetRoots([&] {
    MarkRootArray();
    core::GcVisitObject(slots);
    for (int twice = 0; twice < 2; ++twice) {
      GcMarkPairSlot(slots);
      GcMarkLinkedSlot(slots + 4);
    }
    GcMarkPairSlot(slots + 8);
    GcMarkLinkedSlot(slots + 12);
  });
  core::GcCollect();
  const uint32_t p = Word(slots), o = Word(slots + 4);
  EXPECT_LT(p, pair);
  EXPECT_LT(o, object);
  EXPECT_EQ(Word(slots + 8), kPlainNumber);
  EXPECT_EQ(Word(slots + 12), kPlainNumber);
  const PairSlotTarget& t = At<PairSlotTarget>(p);
  EXPECT_EQ(t.second, Root(second_root));
  EXPECT_LT(uint32_t(t.slot), inner);
  EXPECT_EQ(Word(t.slot + 12), Root(inner_root));
  EXPECT_EQ(At<GameObject>(o).physics, Root(linked_root));
  EXPECT_TRUE(PatternIntact(Root(inner_root)));
  EXPECT_TRUE(test::CheckHeapInvariants());
}

TEST_F(WorldCollectorStepsTest, ARefArrayMovesItsStorageAndReferencesAndKeepsItsNumbers) {
  const uint32_t array = Zeroed(sizeof(core::ByteArray));
  const uint32_t gap = Zeroed(4096);
  const uint32_t a = NewObject(4, 32), b = NewObject(5, 32);
  const uint32_t data = Zeroed(4 * 4);
  for (const auto& [i, value] : {std::pair{0u, a}, {1u, 0x100u}, {2u, b}, {3u, b}}) Word(data + 4 * i) = value;
  At<core::ByteArray>(array) = {data, 4, 3, {}};
  FreeGap(gap);
  be<uint32_t> moved_a = 0, moved_b = 0;
  SetRoots([&] {
    core::GcVisitObject(array);
    GcMarkRefArray(array);
    GcMarkRefArray(array);  // visited references are not relocated again
    core::GcVisitObject(At<core::ByteArray>(array).data);
    moved_a = Word(At<core::ByteArray>(array).data);
    moved_b = Word(At<core::ByteArray>(array).data + 8);
  });
  core::GcCollect();
  const core::ByteArray& r = At<core::ByteArray>(array);
  EXPECT_LT(uint32_t(r.data), data);
  EXPECT_LT(uint32_t(moved_a), a);
  EXPECT_EQ(Id(moved_a), 4u) << "the reference names its moved block";
  EXPECT_EQ(Id(moved_b), 5u);
  EXPECT_EQ(Word(r.data + 4), 0x100u) << "a plain number stays";
  EXPECT_EQ(Word(r.data + 12), b) << "past the count: not the step's";
  EXPECT_TRUE(test::CheckHeapInvariants());
}

}  // namespace
}  // namespace tarn::objects
