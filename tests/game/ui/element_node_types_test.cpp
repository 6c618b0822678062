// Tree nodes made by node type: each of types 0 to 4 answers its type through its class, starts
// as the plain node does with its own fields cleared, and is destroyed through its class with what
// it owns (a step table, children); other types give no node.
#include <gtest/gtest.h>

#include <limits>

#include "game/core/guest_ref.h"
#include "game/ui/element_calls.h"
#include "game/ui/element_child.h"
#include "game/ui/element_create.h"
#include "game/ui/element_draw_state.h"
#include "game/ui/element_keys.h"
#include "game/ui/element_node.h"
#include "game/ui/element_owner.h"
#include "orvix/console/heaps.h"
#include "orvix/console/memory_routines.h"
#include "orvix/registration/guest_function.h"
#include "tests/support/element_tree.h"

namespace tarn::ui {

namespace {
ElementPoint16 g_drawn_under{};
uint32_t g_drawn_depth = 0;
}  // namespace

// A child's target: where the drawing state's top record puts it.
void NodeTypesTestTargetDraw(uint32_t) {
  const ElementDrawState& s = core::GuestRef<ElementDrawState>(*g_element_draw_state);
  g_drawn_depth = s.record_count;
  g_drawn_under = s.records[s.record_count - 1].origin;
}
TARN_GUEST_FUNCTION(NodeTypesTestTargetDraw);

namespace {

using core::GuestRef;

class ElementNodeTypesTest : public test::ElementTreeTest {
 protected:
  void SetUp() override {
    ElementTreeTest::SetUp();
    if (HasFatalFailure()) return;
    ElementNodeTypeTablesStaticInit();
  }
};

TEST_F(ElementNodeTypesTest, EachTypeAnswersItselfAndStartsCleared) {
  for (uint32_t type = 0; type <= 4; ++type) {
    SCOPED_TRACE(type);
    const uint32_t node = ElementNodeCreateByType(type);
    ASSERT_NE(node, 0u);
    EXPECT_EQ(ElementCallSlot<uint32_t>(node, kNodeSlotType), type);
    const ElementNode& n = GuestRef<ElementNode>(node);
    EXPECT_EQ(n.step_length, kElementNodeDefaultStepLength);
    EXPECT_EQ(n.links.begin, 0u);
    EXPECT_EQ(n.flags, ElementNodeFlags::kRunning | ElementNodeFlags::kActive);
    EXPECT_EQ(ElementSlotTarget(node, kNodeSlotDraw), type == kNodeTypePair16
                                                          ? TARN_GUEST_ADDRESS(ElementOffsetNodeDraw)
                                                          : uint32_t(g_element_node_table->slots[kNodeSlotDraw]))
        << "every node but the offset node draws its children as the plain node does";
    if (type == kNodeTypeContainer) {
      EXPECT_EQ(GuestRef<ElementContainer>(node).current, 0u);
    }
    if (type == kNodeTypeStepTable || type == kNodeTypeStepTableB) {
      const ElementSteppedNode& s = GuestRef<ElementSteppedNode>(node);
      const uint32_t entries = type == kNodeTypeStepTable ? kStepNodeEntries : kStepNodeBEntries;
      ASSERT_NE(s.table_begin, 0u);
      EXPECT_EQ(s.table_end - s.table_begin, 4 * entries) << "five entries for type 2, ten for type 3";
      float clock = -1.0f;
      EXPECT_TRUE(ElementNodeTableStepValue(node, entries - 1, clock));
      EXPECT_EQ(clock, 0.0f) << "every entry starts at frame 0";
      EXPECT_FALSE(ElementNodeTableStepValue(node, entries, clock)) << "past the table";
    }
    if (type == kNodeTypePair16) {
      EXPECT_EQ(GuestRef<ElementNodePair16>(node).first, 0);
      EXPECT_EQ(GuestRef<ElementNodePair16>(node).second, 0);
    }
    ElementCallSlot(node, kNodeSlotDelete, uint32_t{1});
  }
}

TEST_F(ElementNodeTypesTest, OtherTypesGiveNoNode) {
  for (uint32_t type : {5u, 7u, 13u, 0x80000000u, 0xFFFFFFFFu}) EXPECT_EQ(ElementNodeCreateByType(type), 0u) << type;
}

// A step-table node owns its table, and every node its children: both go with the node (the
// sanitizer build sees a leak or a double free).
TEST_F(ElementNodeTypesTest, DestroyingThroughTheClassFreesTheStepTableAndTheChildren) {
  for (uint32_t type : {kNodeTypeStepTable, kNodeTypeStepTableB, kNodeTypeContainer}) {
    SCOPED_TRACE(type);
    const uint32_t node = ElementNodeCreateByType(type);
    ASSERT_NE(node, 0u);
    if (type != kNodeTypeContainer) {
      const uint32_t table = MallocThunk(8);
      ElementSteppedNode& s = GuestRef<ElementSteppedNode>(node);
      s.table_begin = table;
      s.table_end = table + 8;
      s.table_storage_end = table + 8;
    }
    const uint32_t child = ElementNodeCreateByType(kNodeTypePlain);
    ASSERT_TRUE(ElementThunkThisPlus4B(node, child));  // a node in place of an element: deleted through slot 0
    ElementCallSlot(node, kNodeSlotDelete, uint32_t{1});
  }
}

}  // namespace
}  // namespace tarn::ui

namespace tarn::ui {
namespace {

// A step-table node jumps to the frame of a state: entry x rate as wrapping 32-bit integers, times
// the frame duration; it starts running only when asked and the time moves; a step past the table
// changes nothing.
TEST_F(ElementNodeTypesTest, TableStepsJumpToTheirFrameAndStartOnlyOnAChange) {
  const uint32_t node = ElementNodeCreateByType(kNodeTypeStepTable);
  ElementSteppedNode& n = GuestRef<ElementSteppedNode>(node);
  const int32_t entries[] = {0, 10, 20, 0x40000000, -5};
  const uint32_t table = MallocThunk(sizeof(entries));
  for (uint32_t i = 0; i < 5; ++i) GuestRef<be<int32_t>>(table + 4 * i) = entries[i];
  n.table_begin = table;
  n.table_end = table + uint32_t(sizeof(entries));
  n.table_storage_end = n.table_end;
  struct Case {
    const char* name;
    int32_t rate;
    uint32_t index;
    uint8_t start;
    float clock_before;
    float clock_after;
    bool running_after;
  };
  const Case cases[] = {
      {"a move with start", 100, 1, 1, 0.0f, 10.0f, true},
      {"a move without start", 100, 2, 0, 0.0f, 20.0f, false},
      {"the state it shows", 100, 1, 1, 10.0f, 10.0f, false},
      {"rate 0 sends every state to 0", 0, 2, 1, 0.0f, 0.0f, false},
      {"a negative frame", 100, 4, 1, 0.0f, -5.0f, true},
      {"the product wraps before the float", 4, 3, 0, 0.0f, 0.0f, false},
      {"a NaN clock always moves", 100, 0, 1, std::numeric_limits<float>::quiet_NaN(), 0.0f, true},
      {"past the table: refused", 100, 5, 1, 7.0f, 7.0f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    n.node.step_length = c.rate;
    n.node.clock = c.clock_before;
    n.node.flags = ElementNodeFlags::kActive;
    ElementNodeApplyTableStep(node, c.index, 1, c.start);
    EXPECT_EQ(float(n.node.clock), c.clock_after);
    EXPECT_EQ((n.node.flags & ElementNodeFlags::kRunning) != 0, c.running_after);
  }
  ElementCallSlot(node, kNodeSlotDelete, uint32_t{1});
}

TEST_F(ElementNodeTypesTest, AnOffsetNodeDrawsItsChildrenUnderItsOffsetAddedToTheTopRecord) {
  ElementControlTablesStaticInit();
  ElementTablesStaticInit();
  ElementPartTablesStaticInit();
  ElementDrawStateCreate();
  const uint32_t state = *g_element_draw_state;
  ASSERT_NE(state, 0u);
  const uint32_t table = MallocThunk(sizeof(ElementClassTable));
  orvix::console::GuestMemset(table, 0, sizeof(ElementClassTable));
  GuestRef<ElementClassTable>(table).slots[kTargetSlotDraw] = TARN_GUEST_ADDRESS(NodeTypesTestTargetDraw);
  const uint32_t target = MallocThunk(4);
  GuestRef<be<uint32_t>>(target) = table;
  const uint32_t node = ElementNodeCreateByType(kNodeTypePair16);
  ASSERT_NE(node, 0u);
  const uint32_t child = ElementCtor(MallocThunk(sizeof(ElementChildLink)), target);
  ASSERT_TRUE(ElementThunkThisPlus4B(node, child));
  GuestRef<ElementNodePair16>(node).first = 10;
  GuestRef<ElementNodePair16>(node).second = -4;
  // The enclosing record at (5, 5).
  const uint32_t outer = MallocThunk(sizeof(ElementPartOrigin));
  ElementPartOriginCtor(outer);
  GuestRef<ElementPartOrigin>(outer).origin = ElementPoint16{5, 5};
  ElementSmallArrayAppend(state, outer);
  const uint8_t depth = GuestRef<ElementDrawState>(state).record_count;
  g_drawn_depth = 0;
  ElementCallSlot(node, kNodeSlotDraw);
  EXPECT_EQ(g_drawn_depth, depth + 1u) << "the child is drawn under one more record";
  EXPECT_EQ(g_drawn_under.x, 15);
  EXPECT_EQ(g_drawn_under.y, 1);
  EXPECT_EQ(GuestRef<ElementDrawState>(state).record_count, depth) << "the record is popped again";
  GuestRef<be<uint32_t>>(target) = 0;  // the node's destruction does not reach the test's target
  GuestRef<ElementChildLink>(child).target = 0;
  ElementCallSlot(node, kNodeSlotDelete, uint32_t{1});
  for (uint32_t b : {table, target, outer}) orvix::console::GuestOperatorDelete(b);
  ElementDrawStateDestroy();
}

}  // namespace
}  // namespace tarn::ui
