// The input behaviours of kinds 2 to 4 in front of their controls: the element's handler stack sees
// every event first and its answer comes back for what the behaviour does not take; the arrow
// keys move the focus, the activation and cancel keys reach the control, the pointer sets and
// clears pressed and hovered, and a behaviour with input off changes nothing. The value behaviour
// pushes its copy of the scalar into its node before measuring.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "game/core/guest_ref.h"
#include "tests/support/test_call_log.h"
#include "game/ui/element_calls.h"
#include "game/ui/element_child.h"
#include "game/ui/element_create.h"
#include "game/ui/element_draw_state.h"
#include "game/ui/element_framework.h"
#include "game/ui/element_handlers.h"
#include "game/ui/element_keys.h"
#include "game/ui/element_input_behavior.h"
#include "game/ui/element_list_box.h"
#include "game/ui/element_node.h"
#include "game/ui/element_owner.h"
#include "orvix/console/heaps.h"
#include "orvix/console/memory_routines.h"
#include "orvix/registration/guest_function.h"
#include "tests/support/element_tree.h"

namespace tarn::ui {

namespace {
// SetUp puts this back to 0, so a test that sets it does not affect the next one.
uint32_t g_handlers_take = 0;  // whether the element's handlers take every event (the walk's answer)
}  // namespace

// The element's handler: each event is recorded with the control's state at that moment.
uint32_t InputTestHandlerEvent(uint32_t handler, uint32_t control) {
  // The flags are the record's second word, which the pointer test reads as words[1] to tell what
  // had changed by the time the handlers ran.
  tarn::test::TestCallRecord("HandlerEvent", handler, core::GuestRef<ElementControl>(control).base.flags);
  return g_handlers_take;
}
TARN_GUEST_FUNCTION(InputTestHandlerEvent);
// Frees nothing: the handler's storage is one of the fixture's blocks and TearDown releases it.
uint32_t InputTestDelete(uint32_t object, uint32_t) { return object; }
TARN_GUEST_FUNCTION(InputTestDelete);

namespace {

using core::GuestRef;

// Equal to what the handlers answer while g_handlers_take is 0, so an event the behaviour leaves
// alone comes back as 0.
constexpr uint32_t kNotTaken = 0;
constexpr uint8_t kEnabled = ElementLinkFlags::kEnabled;
constexpr uint8_t kPressed = ElementLinkFlags::kPressed;
constexpr uint8_t kHovered = ElementLinkFlags::kHighlighted;
constexpr uint8_t kFocus = ElementLinkFlags::kFocused;

// Drives the behaviours through their own class slots and watches the control's flags and the call
// log. Controls made by Control() and memory made by Block() belong to the fixture; what a test
// creates directly it must delete or add to controls_ itself.
class ElementInputBehaviorTest : public test::ElementTreeTest {
 protected:
  void SetUp() override {
    ElementTreeTest::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so it has to be checked
    // before anything is built on it.
    if (HasFatalFailure()) return;
    tree_.emplace();
    ElementNodeTypeTablesStaticInit();
    ElementControlTablesStaticInit();
    test::ControlSlotSpiesInstall();
    ElementTablesStaticInit();
    ElementPartTablesStaticInit();
    handler_table_ = Block(4 * kElementClassSlotCount);
    ElementClassTable& t = GuestRef<ElementClassTable>(handler_table_);
    t.slots[0] = TARN_GUEST_ADDRESS(InputTestDelete);
    // One function serves all the event slots, 2 to 13, so the log shows how many events arrived
    // and in what state, but not which slot each came through.
    for (uint32_t slot = 2; slot <= 13; ++slot) t.slots[slot] = TARN_GUEST_ADDRESS(InputTestHandlerEvent);
    event_ = Block(sizeof(ElementEventRecord));
    g_handlers_take = 0;
  }
  void TearDown() override {
    // Controls go before blocks: deleting a control releases the handlers on its stack, and those
    // handlers and their class table live in blocks_.
    for (uint32_t c : controls_) ElementCallSlot(c, kLinkSlotDelete, uint32_t{1});
    for (uint32_t b : blocks_) orvix::console::GuestOperatorDelete(b);
    tree_.reset();
    ElementTreeTest::TearDown();
  }
  uint32_t Block(uint32_t size) {
    const uint32_t b = MallocThunk(size);
    orvix::console::GuestMemset(b, 0, size);
    blocks_.push_back(b);
    return b;
  }
  // A control of the kind with its behaviour and one handler that hears every event.
  uint32_t Control(uint32_t kind = 2) {
    const uint32_t c = ElementCreateByKind(0, kind);
    controls_.push_back(c);
    const uint32_t handler = Block(sizeof(ElementHandler));
    // The push takes over one of the two references, so the control's end brings the count to 1
    // and never to the handler's deletion.
    GuestRef<ElementHandler>(handler) = ElementHandler{handler_table_, 2, 1, {}};  // the test keeps one
    EXPECT_TRUE(ElementHandlerStackPush(c, handler));
    return c;
  }
  static uint32_t Behavior(uint32_t c) { return GuestRef<ElementControl>(c).base.target; }
  // Gives the live flags byte. Writing through it sets up a state without going through the
  // control's setters, so no notification runs.
  static uint8_t& S(uint32_t c) { return GuestRef<ElementControl>(c).base.flags; }
  static void SetInput(uint32_t c, uint8_t on) { GuestRef<ElementInputBehavior>(Behavior(c)).input_enabled = on; }
  uint32_t Event(uint32_t code) {
    // All events share one record; each call overwrites the code of the one before.
    GuestRef<ElementEventRecord>(event_).code = code;
    return event_;
  }
  uint32_t Send(uint32_t c, uint32_t slot, uint32_t code) {
    // Calls the slot on the behaviour, not on the control, which is passed as the first argument
    // after it.
    return ElementCallSlot<uint32_t>(Behavior(c), slot, c, Event(code));
  }
  // Optional so that the tree is built after the base SetUp and destroyed before the base
  // TearDown.
  std::optional<test::ElementTree> tree_;
  uint32_t handler_table_ = 0, event_ = 0;
  std::vector<uint32_t> blocks_, controls_;
};

TEST_F(ElementInputBehaviorTest, EachKindAnswersItsOwnKindOverTheSameHandlers) {
  for (uint32_t kind : {2u, 3u, 4u}) {
    SCOPED_TRACE(kind);
    const uint32_t c = Control(kind);
    EXPECT_EQ(TargetKind(Behavior(c)), kind);
    calls_.clear();
    // The 0 is the handlers' own answer here; the pointer test below makes them answer 1 to tell
    // the two apart.
    EXPECT_EQ(Send(c, kTargetSlotPress, 0), 0u);
    EXPECT_EQ(S(c) & kPressed, kPressed);
    EXPECT_EQ(CallsOf("HandlerEvent").size(), 1u) << "the element's handlers see the press first";
  }
}

TEST_F(ElementInputBehaviorTest, ArrowKeysMoveTheFocusToTheirNeighbour) {
  const uint32_t host = Control();
  uint32_t around[4];  // up, down, left, right
  for (uint32_t d = 0; d < 4; ++d) {
    around[d] = Control();
    GuestRef<ElementControl>(host).neighbours[d] = around[d];
  }
  // moved_to indexes around, with -1 for no move: code 37 goes to index 2, left, and 38 to index
  // 0, up. Codes 36 and 41 sit just outside the arrow range 37 to 40, and the last two rows repeat
  // arrows with input off.
  struct Case { uint32_t code; uint8_t input; uint32_t answer; int moved_to; } cases[] = {
      {37, 1, 1, 2}, {38, 1, 1, 0}, {39, 1, 1, 3}, {40, 1, 1, 1},
      {36, 1, kNotTaken, -1}, {41, 1, kNotTaken, -1}, {13, 1, kNotTaken, -1},
      {37, 0, kNotTaken, -1}, {40, 0, kNotTaken, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "code " << c.code << " input " << int(c.input));
    // Every neighbour is enabled and unfocused again before each case, since the previous move
    // left the focus on one of them.
    for (uint32_t x : around) S(x) = kEnabled;
    S(host) = kEnabled | kFocus;
    SetInput(host, c.input);
    calls_.clear();
    EXPECT_EQ(Send(host, kTargetSlotKeyDown, c.code), c.answer);
    // The count spans all controls, as each has its own handler: a move gives the key and the
    // leave on the host and the enter on the neighbour.
    EXPECT_EQ(CallsOf("HandlerEvent").size(), c.moved_to < 0 ? 1u : 3u) << "dispatch, then leave and enter";
    EXPECT_EQ(S(host) & kFocus, c.moved_to < 0 ? kFocus : 0);
    // Checks all four, so a move that also focused a second neighbour would fail.
    for (uint32_t d = 0; d < 4; ++d) {
      EXPECT_EQ(S(around[d]) & kFocus, int(d) == c.moved_to ? kFocus : 0) << "neighbour " << d;
    }
  }
}

TEST_F(ElementInputBehaviorTest, ActivationAndCancelKeysReachTheControlOthersLetGoOfPressed) {
  const uint32_t c = Control();
  // Three outcomes: a taken key answers 1 and leaves pressed set, another key with input on
  // answers 0 and clears it, and with input off even 13 and 27 answer 0 and leave it set. Codes 12
  // and 53 lie next to taken ones, 13 and 52.
  struct Case { uint32_t code; uint8_t input; uint32_t answer; const char* reached; bool pressed_after; } cases[] = {
      {13, 1, 1, "ElementControlActivate", true},  {47, 1, 1, "ElementControlActivate", true},
      {27, 1, 1, "ElementControlCancel", true},    {48, 1, 1, "ElementControlCancel", true},
      {52, 1, 1, "ElementControlCancel", true},    {100, 1, kNotTaken, nullptr, false},
      {12, 1, kNotTaken, nullptr, false},    {53, 1, kNotTaken, nullptr, false},
      {0, 1, kNotTaken, nullptr, false},     {13, 0, kNotTaken, nullptr, true},
      {27, 0, kNotTaken, nullptr, true},     {100, 0, kNotTaken, nullptr, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "code " << k.code << " input " << int(k.input));
    S(c) = kEnabled | kPressed;
    SetInput(c, k.input);
    calls_.clear();
    EXPECT_EQ(Send(c, kTargetSlotKeyUp, k.code), k.answer);
    // The bool compares as 0 or 1, so the call must happen exactly once when expected. The null
    // test comes first because a std::string cannot be built from a null pointer.
    EXPECT_EQ(CallsOf("ElementControlActivate").size(), k.reached && std::string(k.reached) == "ElementControlActivate");
    EXPECT_EQ(CallsOf("ElementControlCancel").size(), k.reached && std::string(k.reached) == "ElementControlCancel");
    EXPECT_EQ((S(c) & kPressed) != 0, k.pressed_after);
  }
}

TEST_F(ElementInputBehaviorTest, PointerEventsSetAndClearPressedAndHoveredOnlyWithInput) {
  const uint32_t c = Control();
  g_handlers_take = 1;  // their answer does not reach the pointer events' results
  // With the handlers answering 1, the result shows which path ran: rows with input on expect the
  // behaviour's 0, rows with input off expect the handlers' 1 and unchanged bits. Leave drops
  // pressed along with hovered, while release also activates.
  struct Case {
    uint32_t slot;
    uint8_t input, before, after;
    uint32_t answer;
    bool activates;
  } cases[] = {
      {kTargetSlotPress, 1, kEnabled, kEnabled | kPressed, 0, false},
      {kTargetSlotRelease, 1, kEnabled | kPressed, kEnabled, 0, true},
      {kTargetSlotEnter, 1, kEnabled, kEnabled | kHovered, 0, false},
      {kTargetSlotLeave, 1, kEnabled | kHovered | kPressed, kEnabled, 0, false},
      {kTargetSlotPress, 0, kEnabled, kEnabled, 1, false},
      {kTargetSlotRelease, 0, kEnabled | kPressed, kEnabled | kPressed, 1, false},
      {kTargetSlotEnter, 0, kEnabled, kEnabled, 1, false},
      {kTargetSlotLeave, 0, kEnabled | kHovered | kPressed, kEnabled | kHovered | kPressed, 1, false},
      // A disabled control keeps its bits whatever the behaviour asks.
      {kTargetSlotPress, 1, 0, 0, 0, false},
      {kTargetSlotLeave, 1, kHovered | kPressed, kHovered | kPressed, 0, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "slot " << k.slot << " input " << int(k.input) << " state " << int(k.before));
    S(c) = k.before;
    SetInput(c, k.input);
    calls_.clear();
    const bool takes_event = k.slot == kTargetSlotPress || k.slot == kTargetSlotRelease;
    // Press and release are called with an event record; enter and leave get the control alone.
    const uint32_t answer = takes_event ? Send(c, k.slot, 0) : ElementCallSlot<uint32_t>(Behavior(c), k.slot, c);
    EXPECT_EQ(answer, k.answer);
    EXPECT_EQ(S(c), k.after);
    const auto seen = CallsOf("HandlerEvent");
    // Fatal on a mismatch because the entries are indexed below. A release counts two, as the
    // activation reaches the same handlers as an event of its own.
    ASSERT_EQ(seen.size(), k.activates ? 2u : 1u) << "the handlers see the event, then the activation";
    EXPECT_EQ(seen[0].words[1], k.before) << "before the behaviour acts";
    if (k.activates) {
      EXPECT_EQ(seen[1].words[1] & kPressed, 0u) << "pressed is cleared before activating";
    }
  }
}

TEST_F(ElementInputBehaviorTest, ValueBehaviourGivesItsNodeTheScalarBeforeMeasuring) {
  // Made without Control(), so it has no handler and is not in controls_; the test deletes it at
  // the end.
  const uint32_t c = ElementCreateByKind(0, 1);
  const uint32_t b = GuestRef<ElementChildLink>(c).target;
  EXPECT_EQ(TargetKind(b), 1u);
  const uint32_t rect = Block(sizeof(ElementRect16));
  // Known values, so a rectangle that was not written still reads 2 in right.
  GuestRef<ElementRect16>(rect) = ElementRect16{1, 2, 3, 4};
  TargetBounds(b, rect);
  EXPECT_EQ(GuestRef<ElementRect16>(rect).right, 2) << "without a node nothing is measured";
  const uint32_t node = ElementNodeCreateByType(kNodeTypeContainer);
  GuestRef<ElementValueBehavior>(b).base.named.target = node;
  GuestRef<ElementValueBehavior>(b).node_scalar = 2.5f;
  TargetBounds(b, rect);
  EXPECT_EQ(float(GuestRef<ElementNode>(node).clock), 2.5f);
  // Detach the node before deleting it, or the behaviour would still point at freed memory when
  // the control is deleted next.
  GuestRef<ElementValueBehavior>(b).base.named.target = 0;
  ElementCallSlot(node, kNodeSlotDelete, uint32_t{1});
  ElementCallSlot(c, kLinkSlotDelete, uint32_t{1});
}

TEST_F(ElementInputBehaviorTest, ValueBehaviourNodeTakesTheStepOfTheLookOnEveryStateChange) {
  // Kind 2's behaviour is a value behaviour with input; a plain element of kind 1 has no look.
  struct Case { uint32_t kind, type; bool stepped; } cases[] = {
      {2, kNodeTypeContainer, false}, {2, kNodeTypePlain, false}, {2, kNodeTypeStepTable, true},
      {2, kNodeTypeStepTableB, true}, {2, kNodeTypePair16, false}, {1, kNodeTypeStepTable, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << k.kind << " node type " << k.type);
    const uint32_t c = ElementCreateByKind(0, k.kind);
    controls_.push_back(c);
    const uint32_t b = Behavior(c);
    const uint32_t node = ElementNodeCreateByType(k.type);
    if (k.stepped) {
      const ElementSteppedNode& n = GuestRef<ElementSteppedNode>(node);
      const uint32_t steps = (n.table_end - n.table_begin) / 4;
      // The entries become 2, 7, 12 and so on, all different and none equal to the starting -7, so
      // the value found names its step.
      for (uint32_t i = 0; i < steps; ++i) GuestRef<be<uint32_t>>(n.table_begin + 4 * i) = 5 * i + 2;
    }
    GuestRef<ElementValueBehavior>(b).base.named.target = node;
    // The copy and the node's clock start equal at -7, so any value other than that afterwards was
    // written by the state change.
    GuestRef<ElementValueBehavior>(b).node_scalar = -7.0f;
    GuestRef<ElementValueBehavior>(b).node_visible = 1;
    GuestRef<ElementNode>(node).clock = -7.0f;
    S(c) = kEnabled;
    if (k.kind == 2) {
      ElementControlSetPressed(c, 1);  // the state change reaches the behaviour's update
    } else {
      // Kind 1 goes straight to the behaviour's notification instead of through a pressed change.
      TargetEnabledChanged(b, c);
    }
    float expected = -7.0f;
    if (k.stepped) {
      // Overwrites expected with the step for the visual state the control has now, after the
      // change; rows without a step keep -7.
      ASSERT_TRUE(ElementNodeTableStepValue(node, ElementControlVisualState(c), expected));
      EXPECT_NE(expected, -7.0f);
    }
    EXPECT_EQ(float(GuestRef<ElementNode>(node).clock), expected);
    EXPECT_EQ(float(GuestRef<ElementValueBehavior>(b).node_scalar), expected) << "the copy follows the node";
    const bool running = (GuestRef<ElementNode>(node).flags & ElementNodeFlags::kRunning) != 0;
    // For a stepped node the copy follows the node's running flag; otherwise it keeps the 1 set
    // above.
    EXPECT_EQ(GuestRef<ElementValueBehavior>(b).node_visible, k.stepped ? uint8_t(running) : 1u);
    // The control outlives this loop pass and is deleted in TearDown, so it must not keep the
    // address of the node deleted here.
    GuestRef<ElementValueBehavior>(b).base.named.target = 0;
    ElementCallSlot(node, kNodeSlotDelete, uint32_t{1});
  }
}

TEST_F(ElementInputBehaviorTest, ValueBehaviourRefreshAdvancesItsCopyThroughTheRegistrationEntry) {
  const uint32_t c = ElementCreateByKind(0, 1);
  controls_.push_back(c);
  const uint32_t b = Behavior(c);
  // The refresh is reached through this entry, so without it the advance checks below would have
  // nothing to exercise.
  ASSERT_NE(uint32_t(GuestRef<ElementValueBehavior>(b).base.named.handler), 0u);
  GuestRef<ElementValueBehavior>(b).node_scalar = 2.0f;
  GuestRef<ElementValueBehavior>(b).node_visible = 1;
  ElementAdvance(c, 1.0f, 0.25f, 0, false);
  EXPECT_EQ(float(GuestRef<ElementValueBehavior>(b).node_scalar), 2.0f) << "without a node nothing is refreshed";
  const uint32_t node = ElementNodeCreateByType(kNodeTypeContainer);
  GuestRef<ElementValueBehavior>(b).base.named.target = node;
  GuestRef<ElementValueBehavior>(b).node_scalar = 3.0f;
  GuestRef<ElementValueBehavior>(b).node_visible = 1;
  // Of the two times passed, the copy moves by the second: 3.0 + 0.25 is 3.25, which a float holds
  // exactly, so an equality check is enough.
  ElementAdvance(c, 1.0f, 0.25f, 0, false);
  EXPECT_EQ(float(GuestRef<ElementValueBehavior>(b).node_scalar), 3.25f) << "the copy advanced by the elapsed time";
  GuestRef<ElementValueBehavior>(b).base.named.target = 0;
  ElementCallSlot(node, kNodeSlotDelete, uint32_t{1});
}

}  // namespace
}  // namespace tarn::ui
