// The control's state bits and looks, Enter, Leave and Activate with their handler walks and the
// target told of every change (and only of changes), and the directional move skipping disabled
// controls, stopping at a null link or the start, and ending on a disabled cycle.
#include <gtest/gtest.h>

#include <vector>

#include "game/core/guest_ref.h"
#include "tests/support/test_call_log.h"
#include "game/ui/element_calls.h"
#include "game/ui/element_child.h"
#include "game/ui/element_framework.h"
#include "game/ui/element_handlers.h"
#include "game/ui/element_owner.h"
#include "orvix/console/heaps.h"
#include "orvix/console/memory_routines.h"
#include "orvix/registration/guest_function.h"
#include "tests/support/element_tree.h"

namespace tarn::ui {

void ControlTestStateChanged(uint32_t target, uint32_t control) {
  tarn::test::TestCallRecord("StateChanged", target, control);
}
TARN_GUEST_FUNCTION(ControlTestStateChanged);
// The answer 1 counts as taken, so it ends the handler walk and comes back as the result of the
// control's operation.
uint32_t ControlTestNotify(uint32_t handler, uint32_t control) {
  tarn::test::TestCallRecord("Notify", handler, control);
  return 1;
}
TARN_GUEST_FUNCTION(ControlTestNotify);
uint32_t ControlTestDelete(uint32_t object, uint32_t) { return object; }
TARN_GUEST_FUNCTION(ControlTestDelete);

namespace {

using core::GuestRef;
using tarn::test::TestCall;

// Controls made here are real, but their targets and handlers are test objects that share a single
// class table. Each control gets its own target and handler block, so a recorded call can be
// traced to one control.
class ElementControlTest : public test::ElementTreeTest {
 protected:
  void SetUp() override {
    ElementTreeTest::SetUp();
    if (HasFatalFailure()) return;
    ElementControlTablesStaticInit();
    test::ControlSlotSpiesInstall();
    table_ = Block(4 * kElementClassSlotCount);
    ElementClassTable& t = GuestRef<ElementClassTable>(table_);
    t.slots[0] = TARN_GUEST_ADDRESS(ControlTestDelete);
    t.slots[kTargetSlotEnabledChanged] = TARN_GUEST_ADDRESS(ControlTestStateChanged);
    // Handlers use the same table as the targets, and slots 2 to 5 are where the handler walks
    // arrive. The loop runs last, so kTargetSlotEnabledChanged has to lie outside that range or
    // the state change stub would be overwritten.
    for (uint32_t slot = 2; slot <= 5; ++slot) t.slots[slot] = TARN_GUEST_ADDRESS(ControlTestNotify);
  }
  void TearDown() override {
    // Controls are deleted before the blocks, because their deletion still goes through the
    // targets, the handlers and table_, all of which are in blocks_.
    for (uint32_t c : controls_) ElementCallSlot(c, kLinkSlotDelete, uint32_t{1});
    for (uint32_t b : blocks_) orvix::console::GuestOperatorDelete(b);
    ElementTreeTest::TearDown();
  }
  uint32_t Block(uint32_t size) {
    const uint32_t b = MallocThunk(size);
    orvix::console::GuestMemset(b, 0, size);
    blocks_.push_back(b);
    return b;
  }
  // A control whose target records its state changes, and with one handler that takes every walk.
  uint32_t Control() {
    const uint32_t c = ElementCreateByKind(0, kElementKindButton);
    controls_.push_back(c);
    const uint32_t target = Block(4);
    GuestRef<be<uint32_t>>(target) = table_;
    ElementCallSlot(GuestRef<ElementChildLink>(c).target, kTargetSlotDelete, uint32_t{1});  // the test's target instead
    GuestRef<ElementControl>(c).base.target = target;
    const uint32_t handler = Block(sizeof(ElementHandler));
    // The count starts at 2: the push takes one reference and the other stays with the test.
    // Deleting the control therefore doesn't bring the count to 0, and the block is freed with the
    // others in TearDown.
    GuestRef<ElementHandler>(handler) = ElementHandler{table_, 2, 1, {}};  // the test keeps one
    EXPECT_TRUE(ElementHandlerStackPush(c, handler));
    return c;
  }
  // Gives direct access to the flag byte. Writing through it sets up a state without telling the
  // target, so it adds no StateChanged record.
  static uint8_t& S(uint32_t c) { return GuestRef<ElementControl>(c).base.flags; }
  uint32_t table_ = 0;
  std::vector<uint32_t> blocks_, controls_;
};

TEST_F(ElementControlTest, StateBitsChangeOnlyWhenTheyDifferAndGiveTheLooks) {
  const uint32_t c = Control();
  EXPECT_EQ(S(c), ElementLinkFlags::kEnabled) << "a new control is enabled and nothing else";
  EXPECT_EQ(ElementControlVisualState(c), kLookNormal);
  calls_.clear();
  ElementControlSetPressed(c, 1);
  ElementControlSetPressed(c, 1);
  // Three calls make two changes: pressed on, pressed on again with no effect, hovered on.
  ElementControlSetHovered(c, 1);
  EXPECT_EQ(CallsOf("StateChanged").size(), 2u) << "a bit set to its value tells nothing";
  EXPECT_EQ(ElementControlVisualState(c), kLookPressed) << "pressed before hovered";
  ElementControlSetPressed(c, 0);
  EXPECT_EQ(ElementControlVisualState(c), kLookHovered);
  ElementControlGainFocus(c);
  EXPECT_EQ(ElementControlVisualState(c), kLookHovered) << "hovered before highlighted";
  // Pressed is set again so that hovered, pressed and highlighted are all on when the control is
  // disabled. Disabling clears the first two along with the enabled bit, yet the target is told
  // once, not once per bit.
  ElementControlSetPressed(c, 1);
  calls_.clear();
  ElementSetEnabled(c, 0);
  EXPECT_EQ(S(c), ElementLinkFlags::kFocused) << "only highlighted is left";
  EXPECT_EQ(ElementControlVisualState(c), kLookDisabled);
  EXPECT_EQ(CallsOf("StateChanged").size(), 1u);
  calls_.clear();
  ElementControlSetPressed(c, 1);
  ElementControlSetHovered(c, 1);
  ElementSetEnabled(c, 0);
  EXPECT_TRUE(CallsOf("StateChanged").empty()) << "a disabled control takes neither";
  EXPECT_EQ(S(c), ElementLinkFlags::kFocused);
}

TEST_F(ElementControlTest, EnterLeaveAndActivateWalkTheHandlersOfAnEnabledControl) {
  const uint32_t c = Control();
  struct Case {
    const char* name;
    bool enabled;
    uint32_t (*op)(uint32_t);
    uint32_t result;
    bool highlighted_after;
    size_t state_changes;
  };
  // Leave is the one operation that also works on a disabled control. A control that is disabled
  // while highlighted keeps that bit, so it must still be possible to take it away. Enter and
  // Activate answer 0 in that state and reach no handler.
  const Case cases[] = {
      {"Enter", true, ElementControlGainFocus, 1, true, 1},
      {"Leave", true, ElementControlLoseFocus, 1, false, 1},
      {"Activate", true, ElementControlActivate, 1, false, 0},
      {"ActivateAlternate", true, ElementControlCancel, 1, false, 0},
      {"Enter disabled", false, ElementControlGainFocus, 0, false, 0},
      {"Leave disabled", false, ElementControlLoseFocus, 1, false, 1},
      {"Activate disabled", false, ElementControlActivate, 0, false, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Each case starts highlighted except those for Enter, which start without the bit. Otherwise
    // Enter or Leave would find the bit already at its final value and the target would hear of no
    // change.
    S(c) = uint8_t((k.enabled ? ElementLinkFlags::kEnabled : 0) | ElementLinkFlags::kFocused);
    if (k.op == ElementControlGainFocus) S(c) = uint8_t(S(c) & ~ElementLinkFlags::kFocused);
    calls_.clear();
    EXPECT_EQ(k.op(c), k.result);
    // The highlight is compared only for Enter and Leave. For the two activations the
    // highlighted_after column is just a filler.
    if (k.op == ElementControlGainFocus || k.op == ElementControlLoseFocus) {
      EXPECT_EQ((S(c) & ElementLinkFlags::kFocused) != 0, k.highlighted_after);
    }
    EXPECT_EQ(CallsOf("StateChanged").size(), k.state_changes);
    EXPECT_EQ(CallsOf("Notify").size(), k.result) << "the handler walked only when it answers";
  }
}

TEST_F(ElementControlTest, DirectionalMovesSkipDisabledControlsAndEndOnCycles) {
  const uint32_t p = Control(), q = Control(), r = Control(), q2 = Control();
  // All links and all moves here use direction 1. The links go one way only, so a path back exists
  // just where a test adds it.
  auto link = [](uint32_t from, uint32_t to) { GuestRef<ElementControl>(from).neighbours[1] = to; };
  calls_.clear();
  EXPECT_EQ(ElementCategoryListVisit(p, 1), p) << "a null link keeps the focus";
  EXPECT_TRUE(CallsOf("ElementControlLoseFocus").empty()) << "a null link";
  // P -> Q (disabled) -> R: P leaves, R enters.
  link(p, q);
  link(q, r);
  // Clearing every bit disables q, so the move passes over it without sending it an Enter or a
  // Leave.
  S(q) = 0;
  EXPECT_EQ(ElementCategoryListVisit(p, 1), r) << "the reached control holds the focus";
  EXPECT_EQ(CallsOf("ElementControlLoseFocus"), (std::vector<tarn::test::TestCall>{{"ElementControlLoseFocus", {p, 0, 0}}}));
  EXPECT_EQ(CallsOf("ElementControlGainFocus"), (std::vector<tarn::test::TestCall>{{"ElementControlGainFocus", {r, 0, 0}}}));
  EXPECT_NE(S(r) & ElementLinkFlags::kFocused, 0);
  // A chain back to the start through disabled controls, and a disabled cycle missing the start.
  for (const auto& [next, name] : {std::pair{p, "back to the start"}, std::pair{q2, "a cycle of Q and Q2"}}) {
    SCOPED_TRACE(name);
    // The first round gives p, q, q2 and back to p. In the second, q2 first points to itself and
    // the following line turns it to q, so q and q2 lead to each other and p is never reached
    // again. Without a stop for repeated controls, that walk would not end.
    link(q, q2);
    link(q2, next);
    if (next == q2) link(q2, q);
    // q is still disabled from above, so no control other than p on either path could take the
    // focus, and p must not be told to leave.
    S(q2) = 0;
    calls_.clear();
    EXPECT_EQ(ElementCategoryListVisit(p, 1), p) << "the walk ends with the focus where it was";
    EXPECT_TRUE(CallsOf("ElementControlLoseFocus").empty());
    EXPECT_TRUE(CallsOf("ElementControlGainFocus").empty());
  }
}

}  // namespace
}  // namespace tarn::ui
