// The word vector and what is built on it: growth by half the capacity, insertion at every place
// (in place and into new storage, a value read before anything moves), the length error past
// 0x3FFFFFFF that leaves the vector as it was, reservation, the step-table nodes' defaults, and the
// part record that owns its part and children.
#include <gtest/gtest.h>

#include <vector>

#include "game/core/guest_ref.h"
#include "tests/support/test_call_log.h"
#include "game/ui/element_calls.h"
#include "game/ui/element_create.h"
#include "game/ui/element_node.h"
#include "game/ui/element_records.h"
#include "game/ui/element_word_vector.h"
#include "orvix/console/heaps.h"
#include "orvix/registration/guest_function.h"
#include "tests/support/element_tree.h"

namespace tarn::ui {

// Drives the guest vector of 32-bit words, and the step-table nodes and part records built on it,
// through guest memory. WordVectorTestDelete goes into slot 0 of a test class table: it logs the
// object and flags, then frees the object when bit 0 is set, so a test can read back what was
// deleted and in what order. The fixture holds one empty vector header, which Fill gives a known
// capacity and contents and Elements copies back for comparison.
uint32_t WordVectorTestDelete(uint32_t object, uint32_t flags) {
  tarn::test::TestCallRecord("Delete", object, flags);
  if (flags & 1) orvix::console::GuestOperatorDelete(object);
  return object;
}
TARN_GUEST_FUNCTION(WordVectorTestDelete);

namespace {

using core::GuestRef;

class WordVectorTest : public test::ElementTreeTest {
 protected:
  void SetUp() override {
    ElementTreeTest::SetUp();
    if (HasFatalFailure()) return;
    vector_ = orvix::console::GuestMalloc(sizeof(ElementPtrVector));
    GuestRef<ElementPtrVector>(vector_) = ElementPtrVector{};
    word_ = orvix::console::GuestMalloc(4);
  }
  // The vector routines take a value by its guest address. All calls share one cell, so the
  // address holds this value only until the next call.
  uint32_t Word(uint32_t value) {
    GuestRef<be<uint32_t>>(word_) = value;
    return word_;
  }
  std::vector<uint32_t> Elements() const {
    std::vector<uint32_t> out;
    const ElementPtrVector& v = GuestRef<ElementPtrVector>(vector_);
    for (uint32_t i = 0; i < WordVectorSize(vector_); ++i) out.push_back(GuestRef<be<uint32_t>>(v.begin + 4 * i));
    return out;
  }
  // Reserving first fixes the capacity: three values with a reserve of 3 leave a full vector, with
  // 8 they leave room for five. Values are appended to what is there, so callers start from an
  // empty header.
  void Fill(std::initializer_list<uint32_t> values, uint32_t reserve) {
    PtrVectorReserve(vector_, reserve);
    for (uint32_t v : values) StdVectorPushBack32B(vector_, Word(v));
  }
  uint32_t vector_ = 0, word_ = 0;
};

TEST_F(WordVectorTest, AppendsGrowTheCapacityByHalfAtLeastByOne) {
  std::vector<uint32_t> capacities, expected;
  for (uint32_t i = 0; i < 13; ++i) {
    StdVectorPushBack32B(vector_, Word(100 + i));
    // A capacity is noted only when it changes. Each step adds half, rounded down, and at least
    // one: 0 to 1, 1 to 2, 2+1=3, 3+1=4, 4+2=6, 6+3=9, 9+4=13.
    if (capacities.empty() || capacities.back() != WordVectorCapacity(vector_)) capacities.push_back(WordVectorCapacity(vector_));
    expected.push_back(100 + i);
  }
  EXPECT_EQ(capacities, (std::vector<uint32_t>{1, 2, 3, 4, 6, 9, 13}));
  EXPECT_EQ(Elements(), expected);
}

TEST_F(WordVectorTest, InsertionsPutTheCopiesBeforeThePositionWhereverTheyFit) {
  struct Case {
    const char* name;
    std::initializer_list<uint32_t> start;
    // The insertion puts count copies of 9 before index at. With four elements, at 1 and count 2,
    // three elements follow, so the shifted range overlaps its old place; with three elements, at
    // 2 and count 3, one follows and some copies land past the old end.
    uint32_t reserve, at, count;
    std::vector<uint32_t> after;
  };
  for (const Case& c : {Case{"into new storage, in the middle", {1, 2, 3}, 3, 1, 2, {1, 9, 9, 2, 3}},
                        Case{"in place, more following than inserted", {1, 2, 3, 4}, 8, 1, 2, {1, 9, 9, 2, 3, 4}},
                        Case{"in place, fewer following than inserted", {1, 2, 3}, 8, 2, 3, {1, 2, 9, 9, 9, 3}},
                        Case{"at the end, as appends", {1, 2}, 8, 2, 2, {1, 2, 9, 9}},
                        Case{"at the front", {1, 2}, 2, 0, 1, {9, 1, 2}},
                        Case{"into an empty vector", {}, 0, 0, 3, {9, 9, 9}},
                        Case{"none", {1, 2}, 2, 1, 0, {1, 2}}}) {
    SCOPED_TRACE(c.name);
    // An empty header takes the capacity back to 0. If the 8 of an earlier case stayed, a reserve
    // of 2 would change nothing and "at the front" would no longer start from a full vector.
    GuestRef<ElementPtrVector>(vector_) = ElementPtrVector{};
    Fill(c.start, c.reserve);
    const uint32_t storage = GuestRef<ElementPtrVector>(vector_).begin;
    StdVectorInsertN32B(vector_, WordVectorAt(vector_, c.at), c.count, Word(9));
    EXPECT_EQ(Elements(), c.after);
    if (c.count == 0) {
      EXPECT_EQ(GuestRef<ElementPtrVector>(vector_).begin, storage) << "nothing allocated";
    }
  }
  // The value may be an element of the vector itself: it is read before anything moves.
  GuestRef<ElementPtrVector>(vector_) = ElementPtrVector{};
  Fill({5, 6, 7}, 8);
  StdVectorInsertN32B(vector_, WordVectorAt(vector_, 0), 2, GuestRef<ElementPtrVector>(vector_).begin + 4);
  EXPECT_EQ(Elements(), (std::vector<uint32_t>{6, 6, 5, 6, 7}));
  const WordIterator at = StdVectorInsert32B(vector_, WordVectorAt(vector_, 5), Word(8));
  EXPECT_EQ(at.index, 5u);
  EXPECT_EQ(GuestRef<be<uint32_t>>(at.base + 4 * at.index), 8u);
  // A position past the end is a failed check: nothing changes.
  StdVectorInsertN32B(vector_, WordVectorAt(vector_, 7), 1, Word(1));
  // With six elements, index 6 is the end and still a position to insert at; 7 is the first that
  // is not.
  EXPECT_EQ(Elements(), (std::vector<uint32_t>{6, 6, 5, 6, 7, 8}));
}

TEST_F(WordVectorTest, SizesPastTheMaximumRaiseTheLengthErrorAndLeaveTheVector) {
  Fill({1, 2}, 2);
  const ElementPtrVector before = GuestRef<ElementPtrVector>(vector_);
  // 0x40000000 words are 2^32 bytes, which wraps to 0 in 32 bits, so the count has to be refused
  // before a byte size is worked out from it.
  StdVectorInsertN32B(vector_, WordVectorAt(vector_, 1), 0x40000000, Word(3));
  PtrVectorReserve(vector_, 0x40000000);
  const ElementPtrVector& after = GuestRef<ElementPtrVector>(vector_);
  EXPECT_EQ(after.begin, before.begin);
  EXPECT_EQ(after.end, before.end);
  EXPECT_EQ(after.storage_end, before.storage_end);
  EXPECT_EQ(Elements(), (std::vector<uint32_t>{1, 2}));
  // A vector 0x3FFFFFFD long (its storage is never touched) takes two more but not three.
  GuestRef<ElementPtrVector>(vector_) = ElementPtrVector{4, 4 + 4 * 0x3FFFFFFDu, 4 + 4 * 0x3FFFFFFDu};
  // The end is 4 + 0xFFFFFFF4 = 0xFFFFFFF8, still within 32 bits. The distance must be taken as
  // unsigned: as a signed number it is -12 and the size would be -3.
  EXPECT_EQ(WordVectorSize(vector_), 0x3FFFFFFDu);
  // 0x3FFFFFFD + 3 = 0x40000000, one past the maximum. Address 4 is no allocation, so the refusal
  // has to come before any element is read or moved.
  StdVectorInsertN32B(vector_, WordVectorAt(vector_, 0), 3, Word(3));
  EXPECT_EQ(WordVectorSize(vector_), 0x3FFFFFFDu);
  EXPECT_EQ(GuestRef<ElementPtrVector>(vector_).begin, 4u);
  GuestRef<ElementPtrVector>(vector_) = before;
}

TEST_F(WordVectorTest, ReservingMakesRoomOnlyWhenMoreIsAskedFor) {
  Fill({1, 2, 3}, 4);
  const uint32_t storage = GuestRef<ElementPtrVector>(vector_).begin;
  PtrVectorReserve(vector_, 2);
  EXPECT_EQ(GuestRef<ElementPtrVector>(vector_).begin, storage);
  EXPECT_EQ(WordVectorCapacity(vector_), 4u);
  PtrVectorReserve(vector_, 10);
  // A reserve sets the capacity to exactly what is asked, unlike an append, which would take 4 to
  // 6.
  EXPECT_EQ(WordVectorCapacity(vector_), 10u);
  EXPECT_EQ(Elements(), (std::vector<uint32_t>{1, 2, 3}));
}

TEST_F(WordVectorTest, StepTableNodesStartWithTheirDefaultSteps) {
  ElementNodeTypeTablesStaticInit();
  for (uint32_t type : {kNodeTypeStepTable, kNodeTypeStepTableB}) {
    const uint32_t node = ElementNodeCreateByType(type);
    ASSERT_NE(node, 0u);
    const uint32_t table = node + uint32_t(offsetof(ElementSteppedNode, table_begin));
    const uint32_t n = type == kNodeTypeStepTable ? kStepNodeEntries : kStepNodeBEntries;
    ASSERT_EQ(WordVectorSize(table), n) << type;
    for (uint32_t i = 0; i < n; ++i) {
      // The defaults repeat once i reaches kStepNodeEntries, so one table of defaults checks both
      // node types.
      EXPECT_EQ(GuestRef<be<uint32_t>>(GuestRef<ElementSteppedNode>(node).table_begin + 4 * i), kStepNodeDefaults[i % kStepNodeEntries]);
    }
    EXPECT_EQ(ElementCallSlot<uint32_t>(node, kNodeSlotType), type);
    ElementCallSlot(node, kNodeSlotDelete, uint32_t{1});
  }
}

TEST_F(WordVectorTest, ARecordDeletesEachChildAndItsPartOnce) {
  const uint32_t table = orvix::console::GuestMalloc(sizeof(ElementClassTable));
  GuestRef<ElementClassTable>(table) = ElementClassTable{};
  GuestRef<ElementClassTable>(table).slots[0] = TARN_GUEST_ADDRESS(WordVectorTestDelete);
  auto object = [&] {
    const uint32_t o = orvix::console::GuestMalloc(8);
    GuestRef<be<uint32_t>>(o) = table;
    return o;
  };
  for (bool with_part : {true, false}) {
    SCOPED_TRACE(with_part);
    calls_.clear();
    const uint32_t record = orvix::console::GuestMalloc(sizeof(ElementChildEntry));
    GuestRef<ElementChildEntry>(record).key_word = 0xABCD1234;
    const uint32_t part = with_part ? object() : 0;
    EXPECT_EQ(ElementRecord16Ctor(record, part), record);
    EXPECT_EQ(GuestRef<ElementChildEntry>(record).key_word, 0x1234u) << "key and name index cleared";
    EXPECT_EQ(GuestRef<ElementChildEntry>(record).actions, 0u);
    ElementRecord16ReserveChildren(record, 2);
    const uint32_t a = object(), b = object(), c = object();
    ElementRecord16AddChild(record, a);
    ElementRecord16AddChild(record, 0);  // an empty entry is skipped
    ElementRecord16AddChild(record, b);
    ElementRecord16AddChild(record, c);
    // The null child counts too: three objects and one 0 make four. The actions field holds the
    // guest address of the vector header and was 0 after construction.
    EXPECT_EQ(WordVectorSize(GuestRef<ElementChildEntry>(record).actions), 4u);
    // Flags of 0 run the destructor but keep the memory, so the record can be inspected below and
    // freed by the test.
    EXPECT_EQ(ElementRecord16DeletingDtor(record, 0), record);
    std::vector<uint32_t> deleted;
    for (const auto& call : CallsOf("Delete")) {
      EXPECT_EQ(call.words[1], 1u) << "deleting destructors";
      deleted.push_back(call.words[0]);
    }
    std::vector<uint32_t> expected{a, b, c};
    if (with_part) expected.push_back(part);
    EXPECT_EQ(deleted, expected) << "children first, then the part, each once";
    EXPECT_EQ(GuestRef<ElementChildEntry>(record).class_table, g_scripted_object_base_table.address());
    orvix::console::GuestFree(record);
  }
}

}  // namespace
}  // namespace tarn::ui
