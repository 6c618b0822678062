// The object lists handler: actions kept by category and run in the order added, each category on
// its own, every run taking nothing so older handlers still hear the event; a category outside 0
// to 11 (a reader's missing name index, -1) stores and runs nothing; destruction deletes every
// action once, categories in ascending order.
#include <gtest/gtest.h>

#include <vector>

#include "game/core/guest_ref.h"
#include "tests/support/test_call_log.h"
#include "game/ui/element_calls.h"
#include "game/ui/element_child.h"
#include "game/ui/element_create.h"
#include "game/ui/element_handlers.h"
#include "game/ui/element_object_lists.h"
#include "game/ui/element_owner.h"
#include "orvix/console/heaps.h"
#include "orvix/console/memory_routines.h"
#include "orvix/registration/guest_function.h"
#include "tests/support/element_tree.h"

namespace tarn::ui {

// An action object: its run and its deleting destructor are recorded (its storage is the test's).
uint32_t ObjectListsTestActionDelete(uint32_t action, uint32_t flags) {
  // Recording is all this does, even for flags 1: an action's bytes belong to the fixture's block
  // list and are released in TearDown, so freeing them here would free them twice.
  tarn::test::TestCallRecord("ActionDelete", action, flags);
  return 0;
}
TARN_GUEST_FUNCTION(ObjectListsTestActionDelete);
void ObjectListsTestActionRun(uint32_t action) { tarn::test::TestCallRecord("ActionRun", action); }
TARN_GUEST_FUNCTION(ObjectListsTestActionRun);

namespace {

using core::GuestRef;

class ElementObjectListsTest : public test::ElementTreeTest {
 protected:
  // A failed ASSERT in the base SetUp only leaves that function, so the fatal state is checked
  // before the guest heap is used.
  void SetUp() override {
    ElementTreeTest::SetUp();
    if (HasFatalFailure()) return;
    ElementControlTablesStaticInit();
    action_table_ = Block(4 * kElementClassSlotCount);
    GuestRef<ElementClassTable>(action_table_).slots[0] = TARN_GUEST_ADDRESS(ObjectListsTestActionDelete);
    GuestRef<ElementClassTable>(action_table_).slots[kActionSlotRun] = TARN_GUEST_ADDRESS(ObjectListsTestActionRun);
    lists_ = ElementCreateByKindB(0, kHandlerKindObjectLists);
    ASSERT_NE(lists_, 0u);
  }
  // lists_ is nonzero only while the fixture still owns the handler; a test that deletes it or
  // hands it to a control sets it to 0. The handler goes before the blocks because its destruction
  // calls each action through action_table_, and both the actions and that table are blocks.
  void TearDown() override {
    if (lists_ != 0) ElementObjectListsDeletingDtor(lists_, 1);
    for (uint32_t b : blocks_) orvix::console::GuestOperatorDelete(b);
    ElementTreeTest::TearDown();
  }
  uint32_t Block(uint32_t size) {
    const uint32_t b = MallocThunk(size);
    orvix::console::GuestMemset(b, 0, size);
    blocks_.push_back(b);
    return b;
  }
  // An action is just its class table word, which is enough for the handler to call its delete and
  // run slots. The other slots of the shared table stay 0.
  uint32_t Action() {
    const uint32_t a = Block(4);
    GuestRef<be<uint32_t>>(a) = action_table_;
    return a;
  }
  // Returns the first argument of each recorded call, the action's address, in the order of the
  // log, so comparing vectors checks order and number as well as identity.
  std::vector<uint32_t> Recorded(std::string_view routine) const {
    std::vector<uint32_t> out;
    for (const auto& c : CallsOf(routine)) out.push_back(c.words[0]);
    return out;
  }
  uint32_t lists_ = 0, action_table_ = 0;
  std::vector<uint32_t> blocks_;
};

TEST_F(ElementObjectListsTest, ACategoryRunsItsActionsInTheOrderAddedAndNoOther) {
  const uint32_t a = Action(), b = Action(), c = Action(), other = Action();
  // Category 5 gets storage for three entries first, while category 11 is added to without a
  // reserve, so both ways of filling a list are covered.
  ElementObjectListsReserve(lists_, 3, 5);
  for (uint32_t x : {a, b, c}) ElementObjectListsAdd(lists_, x, 5);
  ElementObjectListsAdd(lists_, other, 11);
  EXPECT_EQ(ElementObjectListsCount(lists_, 5), 3u);
  EXPECT_EQ(ElementObjectListsAt(lists_, 1, 5), b);
  EXPECT_EQ(ElementObjectListsAt(lists_, 3, 5), 0u) << "past the list";
  // 4 and 6 are the neighbours of the filled category 5, and 0 and 11 are the ends of the range,
  // so an index off by one would run a wrong list.
  struct Case { uint32_t category; std::vector<uint32_t> run; } cases[] = {
      {5, {a, b, c}}, {4, {}}, {6, {}}, {0, {}}, {11, {other}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.category);
    calls_.clear();
    // Run k is handler slot 2 + k, and takes nothing.
    EXPECT_EQ(ElementCallSlot<uint32_t>(lists_, kObjectListFirstRunSlot + k.category), 0u);
    EXPECT_EQ(Recorded("ActionRun"), k.run);
  }
}

TEST_F(ElementObjectListsTest, ACategoryOutsideTheTwelveStoresAndRunsNothing) {
  const uint32_t a = Action();
  // These are -1, the first index past the end, and the lowest signed value: a range check that
  // looked at one side only, or at signed values only, would let one through.
  for (uint32_t category : {0xFFFFFFFFu, 12u, 0x80000000u}) {
    SCOPED_TRACE(category);
    ElementObjectListsReserve(lists_, 4, category);
    ElementObjectListsAdd(lists_, a, category);
    EXPECT_EQ(ElementObjectListsCount(lists_, category), 0u);
    calls_.clear();
    ElementObjectListsRun(lists_, category);
    EXPECT_TRUE(CallsOf("ActionRun").empty());
  }
  // A refused reserve must not allocate in some other category either, so every list word is still
  // 0.
  for (uint32_t k = 0; k < kObjectListCategories; ++k) EXPECT_EQ(GuestRef<ElementObjectLists>(lists_).lists[k], 0u) << k;
  calls_.clear();
  ElementObjectListsDeletingDtor(lists_, 1);
  lists_ = 0;
  EXPECT_TRUE(CallsOf("ActionDelete").empty()) << "the refused action was never owned";
}

TEST_F(ElementObjectListsTest, DestructionDeletesEachActionOnceCategoriesInAscendingOrder) {
  const uint32_t a = Action(), b = Action(), c = Action(), d = Action();
  // Added as c, a, b, d but deleted as a, b, c, d: category 2 comes before 9, and inside a
  // category the order of adding holds.
  ElementObjectListsAdd(lists_, c, 9);
  ElementObjectListsAdd(lists_, a, 2);
  ElementObjectListsAdd(lists_, b, 2);
  ElementObjectListsAdd(lists_, d, 9);
  ElementObjectListsReserve(lists_, 8, 7);  // a list with storage and no entry
  calls_.clear();
  ElementObjectListsDeletingDtor(lists_, 1);
  lists_ = 0;
  EXPECT_EQ(Recorded("ActionDelete"), (std::vector<uint32_t>{a, b, c, d}));
  for (const auto& call : CallsOf("ActionDelete")) EXPECT_EQ(call.words[1], 1u) << "deleting destructor, flags 1";
}

TEST_F(ElementObjectListsTest, OnAControlsStackEveryEventRunsItsCategoryAndGoesOnToOlderHandlers) {
  const uint32_t control = ElementCreateByKind(0, 2);
  ASSERT_NE(control, 0u);
  const uint32_t on_press = Action(), on_enter = Action();
  // Categories are handler slots less the first run slot, which is 2: event 8 runs category 6 and
  // event 12 category 10. Event 13 falls on category 11, which is empty here, so its dispatch
  // records nothing.
  ElementObjectListsAdd(lists_, on_press, 8 - kObjectListFirstRunSlot);
  ElementObjectListsAdd(lists_, on_enter, 12 - kObjectListFirstRunSlot);
  // This reference is the one the stack holds. Deleting the control later drops it, which destroys
  // the handler and, through it, both actions.
  ElementRefAdd(lists_);
  ASSERT_TRUE(ElementHandlerStackPush(control, lists_));
  calls_.clear();
  EXPECT_EQ(ElementHandlerStackDispatch8(control, 0), 0u);
  EXPECT_EQ(ElementHandlerStackDispatch12(control), 0u);
  EXPECT_EQ(ElementHandlerStackDispatch13(control), 0u);
  EXPECT_EQ(Recorded("ActionRun"), (std::vector<uint32_t>{on_press, on_enter}));
  lists_ = 0;  // the control's stack holds the last reference
  calls_.clear();
  ElementCallSlot(control, kLinkSlotDelete, uint32_t{1});
  EXPECT_EQ(Recorded("ActionDelete"), (std::vector<uint32_t>{on_press, on_enter}));
}

}  // namespace
}  // namespace tarn::ui
