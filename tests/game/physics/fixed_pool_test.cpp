// Fixed slot pools: creation, take and return with their lists, and the returns they refuse.
#include "game/physics/fixed_pool.h"

#include <gtest/gtest.h>

#include <vector>

#include "game/physics/physics_system.h"
#include "tests/support/game_object_fixture.h"

namespace tarn::physics {
namespace {

using orvix::be;

// Checks pools that live in one block: a header, then slots of equal size, each made of a next and
// a prev link followed by the element. A slot sits on the free list or on the used list; taking
// moves it to the front of the used list and returning moves it to the front of the free list. The
// helpers read links and heads straight from memory, so the tests see damage that the pool's own
// functions might hide. Refused calls are checked by comparing the header and all links before and
// after.
class FixedPoolTest : public test::GameObjectTest {
 protected:
  FixedPool& Pool(uint32_t pool) { return At<FixedPool>(pool); }
  // slot_bytes counts the links together with the element, so it has to be the size the pool was
  // made with. A wrong size reads element bytes as links.
  FixedPoolSlot& Links(uint32_t pool, uint32_t slot_bytes, uint32_t index) {
    return At<FixedPoolSlot>(pool + sizeof(FixedPool) + slot_bytes * index);
  }
  // The slot indices of a list, from its head along the next links (bounded).
  std::vector<uint32_t> List(uint32_t pool, uint32_t slot_bytes, uint16_t head) {
    std::vector<uint32_t> out;
    // The bound lets one item more than slot_count through. A list that loops then comes out
    // longer than a whole pool, so comparing it with the expected list fails instead of running
    // on.
    for (uint16_t i = head; i != kPoolNoSlot && out.size() <= Pool(pool).slot_count; i = Links(pool, slot_bytes, i).next) {
      out.push_back(i);
    }
    return out;
  }
  std::vector<uint32_t> Used(uint32_t pool, uint32_t slot_bytes) { return List(pool, slot_bytes, Pool(pool).used_head); }
  std::vector<uint32_t> Free(uint32_t pool, uint32_t slot_bytes) { return List(pool, slot_bytes, Pool(pool).free_head); }
  // Every prev link is the inverse of the next link before it.
  void ExpectDoublyLinked(uint32_t pool, uint32_t slot_bytes, const std::vector<uint32_t>& list) {
    for (size_t k = 0; k < list.size(); ++k) {
      // The first slot of a list has no neighbour before it and must hold the end mark. For the
      // list 4, 3, 1 the prev links are the end mark, 4 and 3.
      EXPECT_EQ(Links(pool, slot_bytes, list[k]).prev, k == 0 ? kPoolNoSlot : list[k - 1]) << "slot " << list[k];
    }
  }
  // The header and every link, to see that a refused return changes nothing.
  std::vector<uint16_t> Snapshot(uint32_t pool, uint32_t slot_bytes) {
    const FixedPool& p = Pool(pool);
    std::vector<uint16_t> out{p.slot_count, p.free_count, p.free_head, p.used_head};
    // Goes by slot index and not along the lists, so both lists are covered and a broken link
    // cannot cut the picture short.
    for (uint32_t i = 0; i < p.slot_count; ++i) {
      out.push_back(Links(pool, slot_bytes, i).next);
      out.push_back(Links(pool, slot_bytes, i).prev);
    }
    return out;
  }
  uint32_t Element(uint32_t pool, uint32_t slot_bytes, uint32_t index) {
    return FixedPoolElement(pool, slot_bytes, index);
  }
};

TEST_F(FixedPoolTest, TheCreatorsMakeTheirFixedPoolsWithEverySlotZeroAndFreeInIndexOrder) {
  struct Case {
    const char* name;
    uint32_t (*create)(uint32_t, uint32_t, uint32_t);
    uint32_t slots, slot_bytes;
  } cases[] = {
      {"actor pool", &FixedPoolCreate24, kActorPoolSlots, kActorPoolSlotBytes},
      {"shape pool", &FixedPoolCreate108, kShapePoolSlots, kShapePoolSlotBytes},
      {"element pool", &FixedPoolCreate84, kElementPoolSlots, kElementPoolSlotBytes},
      {"small pool", &FixedPoolCreate6, kSmallPoolSlots, kSmallPoolSlotBytes},
  };
  // An 8-byte header and 5096 slots of 108 bytes: 8 + 550368 = 550376.
  EXPECT_EQ(FixedPoolBytes(kShapePoolSlots, kShapePoolSlotBytes), 550376u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Dirty the heap where the pool will land, so that the zeroing shows.
    const uint32_t dirty = NewZeroed(FixedPoolBytes(c.slots, c.slot_bytes));
    orvix::console::GuestMemset(dirty, 0xAB, FixedPoolBytes(c.slots, c.slot_bytes));
    core::HeapFreeLocked(dirty);
    const uint32_t pool = c.create(1, 0x86, 3073);  // the count, tag and id are not read
    ASSERT_NE(pool, 0u);
    EXPECT_EQ(Pool(pool).slot_count, c.slots);
    EXPECT_EQ(Pool(pool).free_count, c.slots);
    EXPECT_EQ(Pool(pool).free_head, 0);
    EXPECT_EQ(Pool(pool).used_head, kPoolNoSlot);
    std::vector<uint32_t> in_order(c.slots);
    for (uint32_t i = 0; i < c.slots; ++i) in_order[i] = i;
    // The walk starts at the free head, so a list equal to 0, 1, 2 and so on shows the order in
    // which the slots will be handed out.
    const std::vector<uint32_t> free = Free(pool, c.slot_bytes);
    EXPECT_EQ(free, in_order);
    ExpectDoublyLinked(pool, c.slot_bytes, free);
    uint32_t nonzero = 0;
    for (uint32_t i = 0; i < c.slots; ++i) {
      // Looks at the element bytes alone, because the links before them are rightly not zero.
      // Counting the bad bytes gives one failure instead of one for each byte.
      for (uint32_t b = 0; b < c.slot_bytes - sizeof(FixedPoolSlot); ++b) nonzero += At<uint8_t>(Element(pool, c.slot_bytes, i) + b) != 0;
    }
    EXPECT_EQ(nonzero, 0u);
    core::HeapFreeLocked(pool);
  }
  EXPECT_EQ(FixedPoolCreate(kPoolNoSlot, 8), 0u) << "0xFFFF is no slot index";
}

TEST_F(FixedPoolTest, TakesInIndexOrderUntilFullThenReusesTheLastReturnedSlotFirst) {
  const uint32_t pool = FixedPoolCreate(3, kActorPoolSlotBytes);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(PoolAlloc24(pool), Element(pool, kActorPoolSlotBytes, i));
  EXPECT_EQ(PoolAlloc24(pool), 0u) << "full";
  EXPECT_EQ(Pool(pool).free_count, 0);
  EXPECT_EQ(Pool(pool).free_head, kPoolNoSlot);
  EXPECT_EQ(Used(pool, kActorPoolSlotBytes), (std::vector<uint32_t>{2, 1, 0})) << "most recently taken first";

  // A mark in slot 1 that shows whether returning or taking the slot again clears its element.
  At<be<uint32_t>>(Element(pool, kActorPoolSlotBytes, 1)) = 0x1234;
  EXPECT_TRUE(FixedPoolReturn(pool, kActorPoolSlotBytes, Element(pool, kActorPoolSlotBytes, 1)));
  // Slot 0 goes back after slot 1 and so lies in front of it: the next take gives 0, and the one
  // after that gives 1.
  EXPECT_TRUE(FixedPoolReturn(pool, kActorPoolSlotBytes, Element(pool, kActorPoolSlotBytes, 0)));
  EXPECT_EQ(Pool(pool).free_count, 2);
  EXPECT_EQ(PoolAlloc24(pool), Element(pool, kActorPoolSlotBytes, 0)) << "last in, first out";
  EXPECT_EQ(PoolAlloc24(pool), Element(pool, kActorPoolSlotBytes, 1));
  EXPECT_EQ(At<be<uint32_t>>(Element(pool, kActorPoolSlotBytes, 1)), 0x1234u) << "handed out as it was left";
}

TEST_F(FixedPoolTest, ReturningRelinksTheUsedListAroundTheSlot) {
  // The three places need different relinking. At the front the list head changes, in the middle
  // two neighbours are joined, and at the end the slot before becomes the last.
  struct Case {
    const char* name;
    uint32_t returned;
    std::vector<uint32_t> used;
  } cases[] = {
      {"the front", 4, {3, 2, 1, 0}},
      {"the middle", 2, {4, 3, 1, 0}},
      {"the end", 0, {4, 3, 2, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t pool = FixedPoolCreate(6, kShapePoolSlotBytes);
    // Five of six slots are taken, so the used list reads 4, 3, 2, 1, 0 and slot 5 stays free. The
    // returned slot then goes in front of 5, which gives the expected free list.
    for (int i = 0; i < 5; ++i) PoolAlloc108(pool);
    EXPECT_TRUE(FixedPoolReturn(pool, kShapePoolSlotBytes, Element(pool, kShapePoolSlotBytes, c.returned)));
    const std::vector<uint32_t> used = Used(pool, kShapePoolSlotBytes);
    EXPECT_EQ(used, c.used);
    ExpectDoublyLinked(pool, kShapePoolSlotBytes, used);
    const std::vector<uint32_t> free = Free(pool, kShapePoolSlotBytes);
    EXPECT_EQ(free, (std::vector<uint32_t>{c.returned, 5}));
    ExpectDoublyLinked(pool, kShapePoolSlotBytes, free);
    EXPECT_EQ(Pool(pool).free_count, 2);
  }

  const uint32_t pool = FixedPoolCreate(2, kShapePoolSlotBytes);
  // A single used slot is front and end at once, so returning it has to set the list head to the
  // end mark.
  const uint32_t only = PoolAlloc108(pool);
  EXPECT_TRUE(FixedPoolReturn(pool, kShapePoolSlotBytes, only));
  EXPECT_EQ(Pool(pool).used_head, kPoolNoSlot) << "the only used slot returned";
}

TEST_F(FixedPoolTest, AListMoveReportsTheTargetListsPreviousHead) {
  const uint32_t pool = FixedPoolCreate(3, kActorPoolSlotBytes);
  // The move works on the addresses of the two head fields, so one function serves both
  // directions: the first names the list the slot leaves, the second the list it joins.
  const uint32_t free_head = pool + offsetof(FixedPool, free_head);
  const uint32_t used_head = pool + offsetof(FixedPool, used_head);
  // Slot 1 is taken from the middle of the free list, where slot 0 is still the head. The used
  // list was empty, so the end mark is reported; the next move then finds 1 as the head.
  EXPECT_EQ(PoolListMove24(pool, 1, free_head, used_head), kPoolNoSlot);
  EXPECT_EQ(PoolListMove24(pool, 0, free_head, used_head), 1);
  EXPECT_EQ(Used(pool, kActorPoolSlotBytes), (std::vector<uint32_t>{0, 1}));
  EXPECT_EQ(Free(pool, kActorPoolSlotBytes), (std::vector<uint32_t>{2}));
  // Slot 2 is now first on the free list, so its prev link must have been reset from its former
  // neighbour to the end mark.
  ExpectDoublyLinked(pool, kActorPoolSlotBytes, Free(pool, kActorPoolSlotBytes));
}

TEST_F(FixedPoolTest, RefusesAddressesThatAreNoElementAndSlotsNotInUse) {
  const uint32_t s = kActorPoolSlotBytes;
  const uint32_t pool = FixedPoolCreate(4, s);
  PoolAlloc24(pool);
  PoolAlloc24(pool);
  const uint32_t twice = PoolAlloc24(pool);  // slot 2
  // This leaves slots 1 and 0 in use, with slot 2 returned and slot 3 not yet taken, so the cases
  // below can ask for either kind of free slot.
  EXPECT_TRUE(FixedPoolReturn(pool, s, twice));
  // Element 0 starts 12 bytes into the pool, so pool + 8 lies 4 bytes before it. Dividing -4 by
  // the slot size truncates to 0, and slot 0 is in use, so a check of the quotient alone would
  // accept that address.
  struct Case {
    const char* name;
    uint32_t element;
  } cases[] = {
      {"the header's bytes, which a truncating division puts in slot 0", pool + 8},
      {"the pool itself", pool},
      {"inside an element", Element(pool, s, 1) + 4},
      {"the link words of slot 1", Element(pool, s, 1) - 4},
      {"before the pool", pool - s},
      {"one past the last slot", Element(pool, s, 4)},
      {"far past the pool", 0xFFFFFFF0},
      {"a slot never taken", Element(pool, s, 3)},
      {"a slot returned already", twice},
  };
  // Taken once, before the loop. A change made by any refused return stays visible in the cases
  // after it.
  const std::vector<uint16_t> before = Snapshot(pool, s);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FixedPoolUsedSlot(pool, s, c.element), kPoolNoSlot);
    EXPECT_FALSE(FixedPoolReturn(pool, s, c.element));
    EXPECT_EQ(Snapshot(pool, s), before);
  }
  // The counterpart to the refusals: two true elements are still recognised, so the checks above
  // do not pass merely because everything is refused.
  EXPECT_EQ(FixedPoolUsedSlot(pool, s, Element(pool, s, 0)), 0) << "at the end of the used list";
  EXPECT_EQ(FixedPoolUsedSlot(pool, s, Element(pool, s, 1)), 1) << "at its front";
}

TEST_F(FixedPoolTest, ASlotIsInUseOnlyOnTheUsedListAndADamagedListEndsTheWalk) {
  const uint32_t s = kActorPoolSlotBytes;
  const uint32_t pool = FixedPoolCreate(4, s);
  PoolAlloc24(pool);
  PoolAlloc24(pool);
  EXPECT_TRUE(FixedPoolReturn(pool, s, PoolAlloc24(pool)));  // slot 2, back on the free list
  // Index 4 is the first past the slots and 0xFFFF is the end mark, so neither may be used to
  // reach a link.
  const struct {
    uint32_t index;
    bool in_use;
  } cases[] = {{0, true}, {1, true}, {2, false}, {3, false}, {4, false}, {0xFFFF, false}};
  for (const auto& c : cases) EXPECT_EQ(FixedPoolSlotInUse(pool, s, c.index), c.in_use) << c.index;
  // The next link of slot 1 still leads to slot 0, so a walk from the head would find it. The
  // false answer shows that the check follows prev links from the slot towards the used head and
  // gives up at a bad one.
  Links(pool, s, 0).prev = 7;  // a link past the slots
  EXPECT_FALSE(FixedPoolSlotInUse(pool, s, 0));
  Links(pool, s, 0).prev = 0;  // a loop: the walk is bounded by the slot count
  EXPECT_FALSE(FixedPoolSlotInUse(pool, s, 0));
}

TEST_F(FixedPoolTest, PoolFree108ClearsTheKitShapeAndMeshHolderWordsOfAShapeRecordOnly) {
  const uint32_t system = NewZeroed(sizeof(PhysicsSystem));
  const uint32_t pool = FixedPoolCreate108(kShapePoolSlots, 0x86, 3074);
  At<PhysicsSystem>(system).shape_pool = pool;
  *g_physics_system = system;
  const uint32_t last = Element(pool, kShapePoolSlotBytes, kShapePoolSlots - 1);
  // The header takes 8 bytes and the links 4, so element 0 lies at pool + 12. The last of the 5096
  // slots has index 5095.
  EXPECT_EQ(last, pool + 12 + 5095 * 108);
  const uint32_t record = PoolAlloc108(pool);
  const uint32_t other = PoolAlloc108(pool);
  // The element is 108 - 4 = 104 bytes long, which makes 26 words.
  constexpr uint32_t kWords = (kShapePoolSlotBytes - sizeof(FixedPoolSlot)) / 4;
  for (uint32_t e : {record, other}) {
    // Each word gets its own non-zero value, so a cleared or overwritten word can be told by its
    // position.
    for (uint32_t i = 0; i < kWords; ++i) At<be<uint32_t>>(e + 4 * i) = 0x100 + i;
  }

  PoolFree108(0);
  EXPECT_EQ(Pool(pool).free_count, kShapePoolSlots - 2) << "a null record";
  // Two bytes into an element: the address lies within the pool but is not the start of a record,
  // so nothing may be cleared or returned.
  PoolFree108(record + 2);
  EXPECT_EQ(At<be<uint32_t>>(record), 0x100u) << "an address that is no element is not written";
  EXPECT_EQ(Pool(pool).free_count, kShapePoolSlots - 2);

  PoolFree108(record);
  EXPECT_EQ(Pool(pool).free_count, kShapePoolSlots - 1);
  EXPECT_EQ(Pool(pool).free_head, 0);
  for (uint32_t i = 0; i < kWords; ++i) {
    // Words 0 and 3, at byte offsets 0 and 12, are the two that get cleared. The others keep their
    // old values for the next taker, which has to set what it needs.
    EXPECT_EQ(At<be<uint32_t>>(record + 4 * i), i == 0 || i == 3 ? 0u : 0x100 + i) << "word " << i;
  }
  // Gives the cleared word a value again, since a second clearing of a word that is already 0
  // would not be seen.
  At<be<uint32_t>>(record) = 0x55;
  PoolFree108(record);
  EXPECT_EQ(At<be<uint32_t>>(record), 0x55u) << "a second return is refused before anything is written";
  EXPECT_EQ(Pool(pool).free_count, kShapePoolSlots - 1);
  EXPECT_EQ(Used(pool, kShapePoolSlotBytes), (std::vector<uint32_t>{1}));

  *g_physics_system = 0;
  // PoolFree108 takes no pool and finds it through the physics system global. With that at 0, a
  // record still on the used list must stay untouched.
  PoolFree108(other);
  EXPECT_EQ(At<be<uint32_t>>(other), 0x100u) << "no physics system: nothing to return to";
}

TEST_F(FixedPoolTest, PoolFree6LeavesTheElementAsItWas) {
  const uint32_t pool = FixedPoolCreate6(kSmallPoolSlots, 0x86, 3077);
  const uint32_t element = FixedPoolTake(pool, kSmallPoolSlotBytes);
  At<be<uint16_t>>(element) = 0xBEEF;
  // One byte past the element's start is refused, so the slot stays taken and the next call can
  // still return it.
  PoolFree6(pool, element + 1);
  EXPECT_EQ(Pool(pool).free_count, kSmallPoolSlots - 1) << "no element";
  PoolFree6(pool, element);
  EXPECT_EQ(Pool(pool).free_count, kSmallPoolSlots);
  // Unlike PoolFree108, this return clears nothing, so a user of the small pool must not expect
  // zeros in a slot that was used before.
  EXPECT_EQ(At<be<uint16_t>>(element), 0xBEEF);
  EXPECT_EQ(FixedPoolTake(pool, kSmallPoolSlotBytes), element) << "the returned slot is the next one taken";
}

}  // namespace
}  // namespace tarn::physics
