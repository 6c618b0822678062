// The element's key list and state word: construction, frame order of inserted keys (equal frames
// in insertion order, the signed field), the lookup by frame number, the index-none state, the
// exact reservation, and destruction of the target and every key record once.
#include <gtest/gtest.h>

#include <vector>

#include "game/core/guest_ref.h"
#include "tests/support/test_call_log.h"
#include "game/ui/element_calls.h"
#include "game/ui/element_framework.h"
#include "game/ui/element_keys.h"
#include "game/ui/element_node.h"
#include "game/ui/element_owner.h"
#include "orvix/console/heaps.h"
#include "orvix/console/memory_routines.h"
#include "orvix/registration/guest_function.h"
#include "tests/support/element_tree.h"

namespace tarn::ui {

// Records the object and flags, then hands the object back without freeing it. The target and key
// records it is called on come from Block and stay listed in blocks_, so freeing here would make
// TearDown give the same memory back twice.
uint32_t KeysTestDelete(uint32_t object, uint32_t flags) {
  tarn::test::TestCallRecord("KeysTestDelete", object, flags);
  return object;
}
TARN_GUEST_FUNCTION(KeysTestDelete);

namespace {

using core::GuestRef;

class ElementKeysTest : public test::ElementTreeTest {
 protected:
  void SetUp() override {
    ElementTreeTest::SetUp();
    // A fatal failure in the base SetUp returns from that function alone, so this check keeps the
    // guest calls below from running on a half-made fixture.
    if (HasFatalFailure()) return;
    ElementTablesStaticInit();
    table_ = Block(4 * kElementClassSlotCount);
    // Slot 0 is the delete entry; the other slots stay zero from Block, so a record with this
    // table can take no other virtual call.
    GuestRef<ElementClassTable>(table_).slots[0] = TARN_GUEST_ADDRESS(KeysTestDelete);
    element_ = ElementCtor(Block(sizeof(ElementChildLink)), 0);
  }
  void TearDown() override {
    // The blocks go back raw, with no delete slot called, so the teardown adds no recorded calls.
    for (uint32_t b : blocks_) orvix::console::GuestOperatorDelete(b);
    ElementTreeTest::TearDown();
  }
  uint32_t Block(uint32_t size) {
    const uint32_t b = MallocThunk(size);
    orvix::console::GuestMemset(b, 0, size);
    blocks_.push_back(b);
    return b;
  }
  // A key record of the frame number (its 12-bit field).
  uint32_t Key(uint32_t frame_field) {
    const uint32_t r = Block(sizeof(ElementChildEntry));
    GuestRef<ElementChildEntry>(r).class_table = table_;
    // The frame number is stored as 12 raw bits and read back signed: 0xFFF reads as -1 and 2148
    // as 2148 - 4096 = -1948.
    GuestRef<ElementChildEntry>(r).key_word = (frame_field & kChildIdMask) << kChildIdShift;
    return r;
  }
  std::vector<uint32_t> Keys() {
    std::vector<uint32_t> out;
    const ElementPtrVector& v = GuestRef<ElementPtrVector>(GuestRef<ElementChildLink>(element_).entries);
    for (uint32_t a = v.begin; a < v.end; a += 4) out.push_back(GuestRef<be<uint32_t>>(a));
    return out;
  }
  uint32_t table_ = 0, element_ = 0;
  std::vector<uint32_t> blocks_;
};

TEST_F(ElementKeysTest, ANewElementIsVisibleAtKeyZeroAndKeepsTheLowStateBits) {
  const uint32_t block = Block(sizeof(ElementChildLink));
  // Filled with ones so that the constructor's work shows: the key index and draw mode must come
  // out 0 while the kElementStateKept bits survive.
  GuestRef<ElementChildLink>(block).step_word = 0xFFFFFFFFu;
  GuestRef<ElementChildLink>(block).state = 0x01;
  const uint32_t target = Block(4);
  const uint32_t e = ElementCtor(block, target);
  const ElementChildLink& l = GuestRef<ElementChildLink>(e);
  EXPECT_EQ(l.class_table, g_element_table.address());
  EXPECT_EQ(l.target, target);
  EXPECT_EQ(l.entries, 0u);
  EXPECT_EQ(ElementKeyIndex(e), 0);
  EXPECT_EQ(ElementDrawMode(e), 0);
  EXPECT_EQ(l.step_word & kElementStateKept, kElementStateKept);
  EXPECT_EQ(l.state, kElementVisible | 0x01);
  // Index none keeps the draw mode and the low bits.
  GuestRef<ElementChildLink>(e).step_word = (3u << kElementDrawModeShift) | kElementStateKept;
  ElementSetIndexNone(e);
  EXPECT_EQ(ElementKeyIndex(e), kElementKeyIndexNone);
  EXPECT_EQ(ElementDrawMode(e), 3);
  EXPECT_EQ(l.step_word & kElementStateKept, kElementStateKept);
  // 3 reads back as 3 but 4 as 4 - 8 = -4, since 4 sets the sign bit of a three-bit field.
  GuestRef<ElementChildLink>(e).step_word = 4u << kElementDrawModeShift;
  EXPECT_EQ(ElementDrawMode(e), -4) << "the mode is signed";
}

TEST_F(ElementKeysTest, KeysGoInFrameOrderWithEqualFramesInInsertionOrder) {
  EXPECT_EQ(ElementFindChildById(element_, 3), 0u) << "no list";
  const uint32_t a5 = Key(5), a3 = Key(3), b5 = Key(5), m1 = Key(0xFFF), b3 = Key(3), neg = Key(2048 + 100);
  // After a5, a3, b5 the list is a3, a5, b5; m1 (-1) goes to the front, and b3 lands behind a3 but
  // before a5.
  for (uint32_t k : {a5, a3, b5, m1, b3}) ASSERT_TRUE(ElementElementListInsertSorted(element_, k));
  EXPECT_EQ(Keys(), (std::vector<uint32_t>{m1, a3, b3, a5, b5}));
  ASSERT_TRUE(ElementElementListInsertSorted(element_, neg));
  EXPECT_EQ(Keys().front(), neg) << "-1948 sorts before every other";
  EXPECT_EQ(ElementFindChildById(element_, 5), a5) << "the first of equal frames";
  EXPECT_EQ(ElementFindChildById(element_, -1), m1);
  EXPECT_EQ(ElementFindChildById(element_, -1948), neg);
  // 4 falls between stored frames, and the lookup must report none instead of the nearest one.
  EXPECT_EQ(ElementFindChildById(element_, 4), 0u);
}

TEST_F(ElementKeysTest, ReservingMakesTheListAndRoomForExactlyTheCount) {
  ASSERT_TRUE(ElementElementListReserve(element_, 0));
  const uint32_t list = GuestRef<ElementChildLink>(element_).entries;
  ASSERT_NE(list, 0u) << "an empty list, not none";
  EXPECT_TRUE(Keys().empty());
  ASSERT_TRUE(ElementElementListInsertSorted(element_, Key(1)));
  ASSERT_TRUE(ElementElementListReserve(element_, 7));
  // Refers to the vector header, which stays put while reservations replace the storage, so the
  // later checks read fresh values.
  const ElementPtrVector& v = GuestRef<ElementPtrVector>(list);
  EXPECT_EQ(v.storage_end - v.begin, 28u);
  EXPECT_EQ(Keys().size(), 1u);
  ASSERT_TRUE(ElementElementListReserve(element_, 3)) << "never shrinks";
  EXPECT_EQ(v.storage_end - v.begin, 28u);
  const uint32_t begin = v.begin;
  EXPECT_FALSE(ElementElementListReserve(element_, kElementVectorMaxCount + 1)) << "the length error";
  EXPECT_EQ(uint32_t(v.begin), begin);
  EXPECT_EQ(Keys().size(), 1u);
}

TEST_F(ElementKeysTest, DestroyingDeletesTheTargetAndEveryKeyOnce) {
  const uint32_t target = Block(4);
  GuestRef<be<uint32_t>>(target) = table_;
  // Allocated outside Block because the delete call with flag 1 frees the element; listed in
  // blocks_, it would be freed again.
  const uint32_t e = ElementCtor(MallocThunk(sizeof(ElementChildLink)), target);
  const uint32_t k1 = Key(1), k2 = Key(2);
  // Inserted as k2, k1 so that the expected k1, k2 shows deletion following the list's frame
  // order, after the target.
  ASSERT_TRUE(ElementElementListInsertSorted(e, k2));
  ASSERT_TRUE(ElementElementListInsertSorted(e, k1));
  calls_.clear();
  ElementCallSlot(e, kLinkSlotDelete, uint32_t{1});
  const std::vector<tarn::test::TestCall> expected = {
      {"KeysTestDelete", {target, 1, 0}}, {"KeysTestDelete", {k1, 1, 0}}, {"KeysTestDelete", {k2, 1, 0}}};
  EXPECT_EQ(CallsOf("KeysTestDelete"), expected);
}

}  // namespace
}  // namespace tarn::ui
