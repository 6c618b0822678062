// The forwarding target operations (the handler stack's answer, the activation rule of the second
// input, no argument for the pointer's enter and leave), the rectangle query by kind, the kind-6
// target's construction, and the kind-11 rectangle holder's part, kind and Accept.
#include "game/ui/element_targets.h"

#include <gtest/gtest.h>

#include <vector>

#include "game/core/guest_ref.h"
#include "game/ui/element_calls.h"
#include "game/ui/element_child.h"
#include "game/ui/element_create.h"
#include "game/ui/element_handlers.h"
#include "game/ui/element_list_box.h"
#include "game/ui/element_owner.h"
#include "game/ui/element_serializer.h"
#include "orvix/console/heaps.h"
#include "orvix/console/memory_routines.h"
#include "orvix/registration/guest_function.h"
#include "tests/support/element_tree.h"

namespace tarn::ui {

namespace {
// What the handler's notify slots return. It outlives a single test, so SetUp puts it back to 0
// and tests set it before they forward.
uint32_t g_target_handler_answer = 0;
}  // namespace

// Slot 0 of the handler's table: gives the handler block back when bit 0 of flags is set and
// returns the address either way.
uint32_t TargetsTestHandlerDelete(uint32_t handler, uint32_t flags) {
  if (flags & 1) orvix::console::GuestOperatorDelete(handler);
  return handler;
}
TARN_GUEST_FUNCTION(TargetsTestHandlerDelete);
// One function serves slots 1 to 13, so the log shows which handler, control and argument were
// passed but not which slot was used.
uint32_t TargetsTestNotify(uint32_t handler, uint32_t control, uint32_t argument) {
  tarn::test::TestCallRecord("Notify", handler, control, argument);
  return g_target_handler_answer;
}
TARN_GUEST_FUNCTION(TargetsTestNotify);
// Reads the kind from the word at offset 8 of the target, which lets a test change an object's
// kind by storing a number there.
uint32_t TargetsTestKind(uint32_t target) { return core::GuestRef<be<uint32_t>>(target + 8); }
TARN_GUEST_FUNCTION(TargetsTestKind);
// Returns 0x5A, a value unlike 0 or 1, so that a caller handing back the operation's result can be
// told from one that answers by itself.
uint32_t TargetsTestSerializerOperation(uint32_t serializer, uint32_t object) {
  tarn::test::TestCallRecord("SerializerOperation", serializer, object);
  return 0x5A;
}
TARN_GUEST_FUNCTION(TargetsTestSerializerOperation);

namespace {

using core::GuestRef;
using tarn::test::TestCall;

class ElementTargetsTest : public test::ElementTreeTest {
 protected:
  // Builds one control with one handler on its stack. The spies go in before the control is
  // created, and the handler's table is complete before the handler is pushed, since the forwards
  // reach the handler through that table.
  void SetUp() override {
    ElementTreeTest::SetUp();
    if (HasFatalFailure()) return;
    ElementControlTablesStaticInit();
    test::ControlSlotSpiesInstall();
    g_target_handler_answer = 0;
    handler_table_ = MallocThunk(sizeof(ElementClassTable));
    orvix::console::GuestMemset(handler_table_, 0, sizeof(ElementClassTable));
    ElementClassTable& t = GuestRef<ElementClassTable>(handler_table_);
    t.slots[0] = TARN_GUEST_ADDRESS(TargetsTestHandlerDelete);
    // Starts at 1 to leave the delete function in slot 0.
    for (uint32_t slot = 1; slot <= 13; ++slot) t.slots[slot] = TARN_GUEST_ADDRESS(TargetsTestNotify);
    control_ = ElementCreateByKind(0, 2);
    handler_ = MallocThunk(sizeof(ElementHandler));
    GuestRef<ElementHandler>(handler_) = ElementHandler{handler_table_, 1, 1, {}};  // the by-value reference
    ASSERT_TRUE(ElementHandlerStackPush(control_, handler_));
    input_ = MallocThunk(sizeof(ElementEventRecord));
  }
  void TearDown() override {
    // Deletes the control through its own slot 0; the 1 is the flag that asks for the block to be
    // freed as well.
    ElementCallSlot(control_, 0, uint32_t{1});
    ElementTreeTest::TearDown();
  }
  // Rewrites the single shared record and returns its address. Two calls therefore give the same
  // address, and the record holds only the latest type.
  uint32_t Input(uint32_t type) {
    GuestRef<ElementEventRecord>(input_) = ElementEventRecord{type, ElementPoint16{}};
    return input_;
  }
  uint32_t handler_table_ = 0, control_ = 0, handler_ = 0, input_ = 0;
};

// For types 13 and 47 the control is activated, for 27, 48 and 52 it is cancelled, and the result
// is 1 in both groups. For other types the result follows the handler's answer and neither spy is
// called.
TEST_F(ElementTargetsTest, TheSecondInputActivatesOnItsTypesWhateverTheHandlersAnswer) {
  struct Case {
    uint32_t type, handler_answer, result;
    size_t activations, alternates;
  };
  // The columns are type, handler answer, result, activations and cancels. Type 13 with answer 0
  // still gives 1, while type 14 gives 0 or 1 as the handler does. In the last row the answer
  // 0x100 is a nonzero word whose low byte is 0, and the result expected is 0.
  const Case cases[] = {{14, 0, 0, 0, 0}, {14, 1, 1, 0, 0}, {13, 0, 1, 1, 0}, {47, 1, 1, 1, 0},
                        {27, 0, 1, 0, 1}, {48, 0, 1, 0, 1}, {52, 1, 1, 0, 1}, {0x100, 0x100, 0, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    g_target_handler_answer = c.handler_answer;
    // Activations and cancels are counted per case, so the log must start empty on every pass.
    calls_.clear();
    EXPECT_EQ(ElementTargetForward7(0, control_, Input(c.type)), c.result);
    EXPECT_EQ(CallsOf("ElementControlActivate").size(), c.activations);
    EXPECT_EQ(CallsOf("ElementControlCancel").size(), c.alternates);
  }
}

// The target argument is 0 throughout: these operations work from the control and its handlers,
// and the target itself is not needed.
TEST_F(ElementTargetsTest, ForwardsHandTheirArgumentOrNoneToTheHandlers) {
  g_target_handler_answer = 1;
  calls_.clear();
  EXPECT_EQ(ElementTargetForward6(0, control_, Input(1)), 1u);
  EXPECT_EQ(ElementTargetForward8(0, control_, Input(2)), 1u);
  EXPECT_EQ(ElementTargetForward10(0, control_, 0x1234), 1u);
  EXPECT_EQ(ElementTargetForward12(0, control_), 1u);
  EXPECT_EQ(ElementTargetForward13(0, control_), 1u);
  const auto n = CallsOf("Notify");
  // Five forwards must give five notifications, one for each. Stopping here on a mismatch also
  // keeps the indexing below in range.
  ASSERT_EQ(n.size(), 5u);
  EXPECT_EQ(n[0].words[2], input_);
  // Entry 2 belongs to the third forward, whose plain number must arrive unchanged and not be
  // treated as a record's address.
  EXPECT_EQ(n[2].words[2], 0x1234u);
  g_target_handler_answer = 0;
  EXPECT_EQ(ElementTargetForward13(0, control_), 0u);
}

TEST_F(ElementTargetsTest, TheRectangleQueryCopiesOnlyForKindsWithARectangle) {
  *g_element_default_rect = ElementRect16{1, 2, 3, 4};
  const uint32_t target = MallocThunk(sizeof(ElementKind6Target));
  orvix::console::GuestMemset(target, 0, sizeof(ElementKind6Target));
  // Starts with bit 6 set and bit 7 clear so that both changes show: 0x7F with bit 7 set is 0xFF,
  // and with bit 6 cleared is 0xBF.
  GuestRef<ElementKind6Target>(target).flags = 0x7F;
  ASSERT_EQ(ElementKind6TargetCtor(target), target);
  const ElementKind6Target& t = GuestRef<ElementKind6Target>(target);
  EXPECT_EQ(t.class_table, g_element_kind6_target_table.address());
  // The current part is an address inside the same block, so copying the target's bytes elsewhere
  // would leave the copy pointing at the old part.
  EXPECT_EQ(t.current_part, target + uint32_t(offsetof(ElementKind6Target, part)));
  EXPECT_EQ(t.part.class_table, g_element_part_b_table.address());
  EXPECT_EQ(t.flags, 0xBF) << "bit 7 set, bit 6 cleared, the rest kept";
  const uint32_t out = MallocThunk(sizeof(ElementRect16));
  // The nines differ from the default rectangle, so a query that copies nothing can be seen.
  GuestRef<ElementRect16>(out) = ElementRect16{9, 9, 9, 9};
  EXPECT_EQ(ElementCallSlot<uint32_t>(target, kTargetSlotBounds, out), out);
  EXPECT_EQ(GuestRef<ElementRect16>(out).left, 1);
  EXPECT_EQ(GuestRef<ElementRect16>(out).bottom, 4);
  // A target of kind 7 or 12 with the same layout: untouched, still answered.
  const uint32_t table = MallocThunk(sizeof(ElementClassTable));
  // Only the kind slot is filled in. The query is therefore called directly below, because this
  // table has no bounds entry to go through.
  orvix::console::GuestMemset(table, 0, sizeof(ElementClassTable));
  GuestRef<ElementClassTable>(table).slots[kTargetSlotKind] = TARN_GUEST_ADDRESS(TargetsTestKind);
  // From here the block no longer behaves as a kind-6 target: its kind is whatever the word at
  // offset 8 says.
  GuestRef<ElementKind6Target>(target).class_table = table;
  for (uint32_t kind : {7u, 12u}) {
    GuestRef<be<uint32_t>>(target + 8) = kind;
    GuestRef<ElementRect16>(out) = ElementRect16{9, 9, 9, 9};
    // The return value is the output address even when nothing is written, so a caller can't tell
    // from it whether the rectangle was filled.
    EXPECT_EQ(ElementTargetGetRect(target, out), out);
    EXPECT_EQ(GuestRef<ElementRect16>(out).left, 9) << kind;
  }
}

TEST_F(ElementTargetsTest, TheRectangleHolderOwnsItsPartAndHandsItselfToItsSerializerOperation) {
  *g_element_default_colour = 0x80402010u;
  *g_element_default_rect = ElementRect16{-1, 2, -3, 4};
  // The 11 passed here is the kind the holder later reports through its kind slot. The default
  // colour and rectangle must be set before this call, as they are taken at creation.
  const uint32_t holder = ElementCreateRectTarget(0, 11);
  ASSERT_NE(holder, 0u);
  *g_element_default_rect = ElementRect16{9, 9, 9, 9};
  const ElementRectPartHolder& h = GuestRef<ElementRectPartHolder>(holder);
  EXPECT_EQ(h.class_table, g_element_rect_part_holder_table.address());
  EXPECT_EQ(h.current_part, holder + uint32_t(offsetof(ElementRectPartHolder, part)));
  EXPECT_EQ(h.part.base.class_table, g_element_part_rect_table.address());
  EXPECT_EQ(h.part.base.colour.get(), 0x80402010u);
  EXPECT_EQ(ElementCallSlot<uint32_t>(holder, kTargetSlotKind), 11u);
  const uint32_t out = MallocThunk(sizeof(ElementRect16));
  ElementCallSlot(holder, kTargetSlotBounds, out);
  // The default was changed to nines after the creation, so reading -1 shows that the holder keeps
  // its own copy.
  EXPECT_EQ(GuestRef<ElementRect16>(out).left, -1) << "the defaults at its creation, later changes not";
  EXPECT_EQ(GuestRef<ElementRect16>(out).bottom, 4);

  // Its Accept calls the rectangle holder's operation of the serializer with itself.
  const uint32_t table = MallocThunk(sizeof(ElementVisitorTable));
  orvix::console::GuestMemset(table, 0, sizeof(ElementVisitorTable));
  // The other slots stay null, so an Accept that chose a different operation could not reach the
  // recording function.
  GuestRef<ElementVisitorTable>(table).slots[kVisitorSlotRectPartHolder] = TARN_GUEST_ADDRESS(TargetsTestSerializerOperation);
  // Four bytes are enough, since the serializer's class table is all that the call needs from it.
  const uint32_t serializer = MallocThunk(4);
  GuestRef<be<uint32_t>>(serializer) = table;
  calls_.clear();
  EXPECT_EQ(ElementCallSlot<uint32_t>(holder, kTargetSlotAccept, serializer), 0x5Au);
  const auto c = CallsOf("SerializerOperation");
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0].words[0], serializer);
  EXPECT_EQ(c[0].words[1], holder);
  // Comes last because h refers to the holder's memory, which this delete releases.
  ElementCallSlot(holder, kTargetSlotDelete, uint32_t{1});
}

}  // namespace
}  // namespace tarn::ui
