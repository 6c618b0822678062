// Screens on the layer stacks: placed by level, exclusive entries hiding and deactivating those
// below, pops by level with and without all, the notifications each screen's handlers receive and
// their order, updates and draws from the top exclusive entry on, and input to the last screen.
// Also the screen's own handler notifications, update, top layer draw and layer pop.
#include <gtest/gtest.h>

#include <vector>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/ui/element_calls.h"
#include "game/ui/element_child.h"
#include "game/ui/element_container.h"
#include "game/ui/element_create.h"
#include "game/ui/element_draw_state.h"
#include "game/ui/element_framework.h"
#include "game/ui/element_handlers.h"
#include "game/ui/element_node.h"
#include "game/ui/element_owner.h"
#include "orvix/console/heaps.h"
#include "orvix/console/memory_routines.h"
#include "orvix/registration/guest_function.h"
#include "tests/support/element_tree.h"

namespace tarn::ui {

namespace {
uint32_t g_taking_handler = 0;  // the handler that takes every notification, 0 none
// A push the next notification of slot makes from inside the walk (game code on the same stack).
struct NestedPush {
  // slot is compared with the notification number LayerTestNotify receives, and stack, screen and
  // level become the arguments of the push it makes; a default record has left at 0 and so pushes
  // nothing.
  uint32_t slot = 0, stack = 0, screen = 0;
  int8_t level = 0;
  uint32_t left = 0;  // pushes still to make
};
NestedPush g_nested;
}  // namespace

// Slot 0 of the handler table. Bit 0 of the flags decides whether the block is freed, so one entry
// serves both plain destruction and destruction with release of the memory.
uint32_t LayerTestHandlerDelete(uint32_t handler, uint32_t flags) {
  tarn::test::TestCallRecord("HandlerDelete", handler);
  if (flags & 1) orvix::console::GuestOperatorDelete(handler);
  return handler;
}
TARN_GUEST_FUNCTION(LayerTestHandlerDelete);
// Common body of the five notification entries. The record leaves out the handler, so expectations
// count how many handlers heard a notification and do not say which. A result of 1 tells the walk
// that the notification was taken.
uint32_t LayerTestNotify(uint32_t slot, uint32_t handler, uint32_t container, uint32_t other) {
  tarn::test::TestCallRecord("Notify", slot, container, other);
  if (g_nested.left != 0 && slot == g_nested.slot) {
    // Counted down before the push because the push can notify again and re-enter this function;
    // counted afterwards, the inner calls would still see the old number and the nesting would not
    // be bounded by it.
    --g_nested.left;
    ElementLayerStackPush(g_nested.stack, g_nested.screen, 0, g_nested.level);
  }
  return handler == g_taking_handler ? 1 : 0;
}
uint32_t LayerTestNotify1(uint32_t h, uint32_t c) { return LayerTestNotify(1, h, c, 0); }
TARN_GUEST_FUNCTION(LayerTestNotify1);
uint32_t LayerTestNotify2(uint32_t h, uint32_t c) { return LayerTestNotify(2, h, c, 0); }
TARN_GUEST_FUNCTION(LayerTestNotify2);
uint32_t LayerTestNotify3(uint32_t h, uint32_t c, uint32_t o) { return LayerTestNotify(3, h, c, o); }
TARN_GUEST_FUNCTION(LayerTestNotify3);
uint32_t LayerTestNotify4(uint32_t h, uint32_t c, uint32_t o) { return LayerTestNotify(4, h, c, o); }
TARN_GUEST_FUNCTION(LayerTestNotify4);
// The time step is recorded as whole milliseconds so it compares as an integer: 0.5 becomes 500
// and 0.25 becomes 250, both exact in float.
uint32_t LayerTestNotify5(uint32_t h, uint32_t c, float dt) {
  return LayerTestNotify(5, h, c, uint32_t(int32_t(dt * 1000.0f)));
}
TARN_GUEST_FUNCTION(LayerTestNotify5);
void LayerTestNodeDraw(uint32_t node) { tarn::test::TestCallRecord("Draw", node); }
TARN_GUEST_FUNCTION(LayerTestNodeDraw);
void LayerTestNodeUpdate(uint32_t node, float dt) {
  tarn::test::TestCallRecord("LayerUpdate", node, uint32_t(int32_t(dt * 1000.0f)));
}
TARN_GUEST_FUNCTION(LayerTestNodeUpdate);
uint32_t LayerTestTargetInput(uint32_t target, uint32_t element, uint32_t input) {
  tarn::test::TestCallRecord("Input", target, element, input);
  return 0x77;
}
TARN_GUEST_FUNCTION(LayerTestTargetInput);
uint32_t LayerTestTargetKind(uint32_t) { return 2; }
TARN_GUEST_FUNCTION(LayerTestTargetKind);
void LayerTestReleaseHeld(uint32_t target, uint32_t element) { tarn::test::TestCallRecord("ReleaseHeld", target, element); }
TARN_GUEST_FUNCTION(LayerTestReleaseHeld);

namespace {

using core::GuestRef;
using tarn::test::TestCall;

tarn::test::TestCall N(uint32_t slot, uint32_t container, uint32_t other = 0) { return {"Notify", {slot, container, other}}; }

// Puts real containers on a real layer stack and swaps in recording table entries. Ownership is
// split: the stack refers to screens without owning them, screens_ lists those to delete, and
// handlers_ holds one reference to each handler beside the one a screen takes.
class LayerStackTest : public test::ElementTreeTest {
 protected:
  void SetUp() override {
    ElementTreeTest::SetUp();
    if (HasFatalFailure()) return;
    ElementNodeTypeTablesStaticInit();
    ElementControlTablesStaticInit();
    // These globals outlive a test, so a taker or an armed push left by one would change the next.
    g_taking_handler = 0;
    g_nested = NestedPush{};
    // The position in the list is the slot number, so entry 0 deletes and entries 1 to 5 report
    // the numbers that N expects.
    handler_table_ = Table({TARN_GUEST_ADDRESS(LayerTestHandlerDelete), TARN_GUEST_ADDRESS(LayerTestNotify1),
                            TARN_GUEST_ADDRESS(LayerTestNotify2), TARN_GUEST_ADDRESS(LayerTestNotify3),
                            TARN_GUEST_ADDRESS(LayerTestNotify4), TARN_GUEST_ADDRESS(LayerTestNotify5)});
    // Screens are containers whose draw is recorded.
    screen_table_ = Table({});
    // Copies the complete container table before replacing draw, so the other slots, delete among
    // them, keep their real behaviour.
    GuestRef<ElementClassTable>(screen_table_) = *g_element_container_table;
    GuestRef<ElementClassTable>(screen_table_).slots[kNodeSlotDraw] = TARN_GUEST_ADDRESS(LayerTestNodeDraw);
    layer_table_ = Table({});
    GuestRef<ElementClassTable>(layer_table_) = *g_element_node_table;
    GuestRef<ElementClassTable>(layer_table_).slots[kNodeSlotDraw] = TARN_GUEST_ADDRESS(LayerTestNodeDraw);
    GuestRef<ElementClassTable>(layer_table_).slots[kNodeSlotUpdate] = TARN_GUEST_ADDRESS(LayerTestNodeUpdate);
    stack_ = MallocThunk(sizeof(render::ElementLayer));
    ElementLayerStackInit(stack_, 1, 1);
    draw_state_ = MallocThunk(sizeof(ElementDrawState));
    orvix::console::GuestMemset(draw_state_, 0, sizeof(ElementDrawState));
    *g_element_draw_state = draw_state_;
  }
  void TearDown() override {
    *g_element_draw_state = 0u;
    // A stack that has had no push may own no entry storage, hence the test for 0. Freeing the
    // storage leaves the screens alone.
    if (GuestRef<render::ElementLayer>(stack_).begin != 0u) core::HeapFreeLocked(GuestRef<render::ElementLayer>(stack_).begin);
    // Screens go before the handler check: deleting one drops its references, and the counts can
    // only then be back at 1.
    for (uint32_t s : screens_) ElementCallSlot(s, kNodeSlotDelete, uint32_t{1});
    for (uint32_t h : handlers_) EXPECT_EQ(GuestRef<ElementHandler>(h).count, 1u) << "only the test's reference is left";
    for (uint32_t h : handlers_) ElementRefRelease(h);
    ElementTreeTest::TearDown();
  }
  static uint32_t Table(std::initializer_list<uint32_t> slots) {
    const uint32_t t = MallocThunk(sizeof(ElementClassTable));
    orvix::console::GuestMemset(t, 0, sizeof(ElementClassTable));
    uint32_t i = 0;
    for (uint32_t s : slots) GuestRef<ElementClassTable>(t).slots[i++] = s;
    return t;
  }
  uint32_t NewHandler(uint8_t enabled = 1) {
    const uint32_t h = MallocThunk(sizeof(ElementHandler));
    GuestRef<ElementHandler>(h) = ElementHandler{handler_table_, 1, enabled, {}};
    handlers_.push_back(h);
    return h;
  }
  // A screen with one recording handler.
  uint32_t NewScreen() {
    const uint32_t s = ElementNodeCreateByType(kNodeTypeContainer);
    GuestRef<ElementNode>(s).class_table = screen_table_;
    const uint32_t h = NewHandler();
    // The container drops a reference of its own when the screen is deleted, so one is added for
    // it first; without this TearDown would find fewer than the 1 it expects.
    ElementRefAdd(h);
    // EXPECT, because googletest's ASSERT macros return without a value and cannot be used in a
    // function that returns one.
    EXPECT_TRUE(ElementContainerPushHandler(s, h));
    screens_.push_back(s);
    return s;
  }
  std::vector<tarn::test::TestCall> Notifications() const { return CallsOf("Notify"); }
  render::ElementLayer& Stack() const { return GuestRef<render::ElementLayer>(stack_); }
  std::vector<uint32_t> Entries() const {
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < ElementLayerCount(stack_); ++i) {
      out.push_back(GuestRef<ElementLayerEntry>(Stack().begin + 8 * i).node);
    }
    return out;
  }
  uint32_t handler_table_ = 0, screen_table_ = 0, layer_table_ = 0, stack_ = 0, draw_state_ = 0;
  std::vector<uint32_t> screens_, handlers_;
};

TEST_F(LayerStackTest, APushOntoAnEmptyStackIsExclusiveActiveAndRestarted) {
  const uint32_t a = NewScreen();
  // Values the push must overwrite, so the default clock and the running flag seen afterwards come
  // from it.
  GuestRef<ElementNode>(a).clock = 5.0f;
  GuestRef<ElementNode>(a).flags = 0;
  calls_.clear();
  ASSERT_TRUE(ElementLayerStackPush(stack_, a, 0, 0));
  EXPECT_EQ(GuestRef<ElementLayerEntry>(Stack().begin).exclusive, 1) << "stored exclusive though not asked";
  EXPECT_EQ(Stack().top, 0u);
  EXPECT_EQ(Notifications(), (std::vector<tarn::test::TestCall>{N(1, a)})) << "only told it is active";
  EXPECT_EQ(float(GuestRef<ElementNode>(a).clock), kElementNodeDefaultClock);
  EXPECT_NE(GuestRef<ElementNode>(a).flags & ElementNodeFlags::kRunning, 0);
  EXPECT_EQ(ElementLayerStackSendInputA(stack_, 0x1234), 0u) << "a screen without a current control";
}

TEST_F(LayerStackTest, NonExclusiveCoversExclusiveDeactivatesAndLevelsOrder) {
  const uint32_t a = NewScreen(), b = NewScreen(), c = NewScreen(), d = NewScreen(), e = NewScreen();
  ASSERT_TRUE(ElementLayerStackPush(stack_, a, 1, 0));
  calls_.clear();
  ASSERT_TRUE(ElementLayerStackPush(stack_, b, 0, 0));
  // The covered screen hears about b before b is activated. b is not exclusive, so the top index
  // stays on a and the update and draw below start there.
  EXPECT_EQ(Notifications(), (std::vector<tarn::test::TestCall>{N(3, a, b), N(1, b)}));
  EXPECT_EQ(Stack().top, 0u);
  calls_.clear();
  ElementLayerStackUpdate(stack_, 0.5f);
  ElementLayerStackDraw(stack_);
  EXPECT_EQ(Notifications(), (std::vector<tarn::test::TestCall>{N(5, a, 500), N(5, b, 500)})) << "both update";
  EXPECT_EQ(CallsOf("Draw"), (std::vector<tarn::test::TestCall>{{"Draw", {a}}, {"Draw", {b}}})) << "both draw";

  // An exclusive one over two: the two are deactivated newest first; it becomes the top.
  calls_.clear();
  ASSERT_TRUE(ElementLayerStackPush(stack_, c, 1, 0));
  // The walk goes from the last entry down to the old top: b at index 1, then a at index 0. c
  // takes index 2, which becomes the top.
  EXPECT_EQ(Notifications(), (std::vector<tarn::test::TestCall>{N(2, b), N(2, a), N(1, c)}));
  EXPECT_EQ(Stack().top, 2u);
  calls_.clear();
  ElementLayerStackUpdate(stack_, 0.25f);
  ElementLayerStackDraw(stack_);
  EXPECT_EQ(Notifications(), (std::vector<tarn::test::TestCall>{N(5, c, 250)})) << "those below are skipped";
  EXPECT_EQ(CallsOf("Draw"), (std::vector<tarn::test::TestCall>{{"Draw", {c}}}));

  // A higher level stays above; a later, lower one goes below it, and an exclusive one not above
  // the top leaves the top where it was.
  ASSERT_TRUE(ElementLayerStackPush(stack_, d, 0, 3));
  calls_.clear();
  // Level -1 sorts below every level here, so e takes index 0 and the rest move up by one: c goes
  // from index 2 to 3, while the stored top stays 2 and so names b.
  ASSERT_TRUE(ElementLayerStackPush(stack_, e, 1, -1));
  EXPECT_EQ(Entries(), (std::vector<uint32_t>{e, a, b, c, d}));
  EXPECT_EQ(Stack().top, 2u) << "the top index is kept, now naming the entry below the exclusive one";
  EXPECT_EQ(Notifications(), (std::vector<tarn::test::TestCall>{N(1, e)})) << "nothing between the top and its place";
}

TEST_F(LayerStackTest, PopsRemoveByLevelNotifyAndRestartWhatTheyUncover) {
  const uint32_t a = NewScreen(), b = NewScreen(), c = NewScreen(), d = NewScreen(), high = NewScreen();
  ASSERT_TRUE(ElementLayerStackPush(stack_, a, 1, 0));
  ASSERT_TRUE(ElementLayerStackPush(stack_, b, 0, 0));
  ASSERT_TRUE(ElementLayerStackPush(stack_, c, 1, 0));
  ASSERT_TRUE(ElementLayerStackPush(stack_, d, 0, 0));
  ASSERT_TRUE(ElementLayerStackPush(stack_, high, 0, 2));
  // No entry at or below the level: nothing.
  calls_.clear();
  ElementLayerStackPop(stack_, 1, -5);
  EXPECT_EQ(ElementLayerCount(stack_), 5u);
  EXPECT_TRUE(Notifications().empty());

  // A non-exclusive one: deactivated, then those below uncovered down to the first exclusive.
  ElementLayerStackPop(stack_, 0, 0);
  // With all off one entry goes, the last at or below level 0. high lies above d but at level 2,
  // so the search passes over it.
  EXPECT_EQ(Entries(), (std::vector<uint32_t>{a, b, c, high})) << "level 2 stays";
  // c is told that d no longer covers it; the walk ends there because c is exclusive, and a and b
  // hear nothing.
  EXPECT_EQ(Notifications(), (std::vector<tarn::test::TestCall>{N(2, d), N(4, c, d)}));

  // An exclusive one: deactivated; the new top is a; a and b restarted (time only) and activated,
  // lowest first.
  for (uint32_t s : {a, b}) {
    GuestRef<ElementNode>(s).clock = 3.0f;
    GuestRef<ElementNode>(s).flags = 0;
  }
  calls_.clear();
  ElementLayerStackPop(stack_, 1, 0);
  EXPECT_EQ(Entries(), (std::vector<uint32_t>{a, b, high})) << "the exclusive removal ends a pop with all";
  // With c gone the nearest exclusive entry below is a at index 0, so a and the non-exclusive b
  // over it are both in view again.
  EXPECT_EQ(Notifications(), (std::vector<tarn::test::TestCall>{N(2, c), N(1, a), N(1, b)}));
  EXPECT_EQ(Stack().top, 0u);
  for (uint32_t s : {a, b}) {
    EXPECT_EQ(float(GuestRef<ElementNode>(s).clock), kElementNodeDefaultClock);
    // A push sets kRunning, as the first test shows; uncovering resets the clock alone.
    EXPECT_EQ(GuestRef<ElementNode>(s).flags & ElementNodeFlags::kRunning, 0) << "the running flag untouched";
  }
}

TEST_F(LayerStackTest, APopWithAllTakesEveryNonExclusiveEntryAndKeepsTheTop) {
  const uint32_t a = NewScreen(), b = NewScreen(), c = NewScreen(), d = NewScreen();
  ASSERT_TRUE(ElementLayerStackPush(stack_, a, 1, 0));
  ASSERT_TRUE(ElementLayerStackPush(stack_, b, 1, 0));
  ASSERT_TRUE(ElementLayerStackPush(stack_, c, 0, 0));
  ASSERT_TRUE(ElementLayerStackPush(stack_, d, 0, 0));
  ASSERT_EQ(Stack().top, 1u);
  // Every non-exclusive entry goes, each followed by its uncovered notifications; the exclusive b
  // goes next and ends the pop with a restarted and activated.
  calls_.clear();
  ElementLayerStackPop(stack_, 1, 0);
  // Each removal deactivates the entry, then tells those under it down to the first exclusive: d
  // reports to c and b, and c to b alone. Removing b, being exclusive, activates a instead of
  // sending an uncovered notification.
  EXPECT_EQ(Notifications(), (std::vector<tarn::test::TestCall>{N(2, d), N(4, c, d), N(4, b, d), N(2, c), N(4, b, c), N(2, b),
                                                         N(1, a)}));
  EXPECT_EQ(Entries(), (std::vector<uint32_t>{a}));

  // Only non-exclusive ones at or below the level: all go and the top is not recomputed.
  ElementLayerStackPop(stack_, 1, 0);
  const uint32_t high = NewScreen(), e = NewScreen(), f = NewScreen();
  // The stack is empty here, so high is index 0. e and f have a lower level and go in below it,
  // moving it to index 2.
  ASSERT_TRUE(ElementLayerStackPush(stack_, high, 1, 2));
  ASSERT_TRUE(ElementLayerStackPush(stack_, e, 0, 0));
  ASSERT_TRUE(ElementLayerStackPush(stack_, f, 0, 0));
  EXPECT_EQ(Entries(), (std::vector<uint32_t>{e, f, high}));
  // Set by hand to high's index. After the pop high is alone at index 0, so a top still reading 2
  // shows that this path writes no new value.
  Stack().top = 2;
  ElementLayerStackPop(stack_, 1, 0);
  EXPECT_EQ(Entries(), (std::vector<uint32_t>{high}));
  EXPECT_EQ(Stack().top, 2u);
}

TEST_F(LayerStackTest, InputGoesToTheLastScreensCurrentControlAndDrawsBeginAPass) {
  ElementDrawState& s = GuestRef<ElementDrawState>(draw_state_);
  s.value = 0.25f;
  // dirty and current_mode start at 0 and 7, away from the 1 and -1 the new pass must write, so a
  // draw that skipped them would show.
  s.dirty = 0;
  s.current_mode = 7;
  ElementLayerStackDraw(stack_);
  EXPECT_EQ(float(s.value), kElementFullIntensity) << "an empty stack still begins the pass";
  EXPECT_EQ(float(s.step), kElementInitialStep);
  EXPECT_EQ(s.dirty, 1);
  EXPECT_EQ(s.current_mode, -1);
  EXPECT_EQ(ElementLayerStackSendInputA(stack_, 0x1234), 0u);

  const uint32_t low = NewScreen(), top = NewScreen();
  // top is pushed first but has the higher level, so low goes in below it. The last entry is thus
  // not the latest push, and the input must still find top.
  ASSERT_TRUE(ElementLayerStackPush(stack_, top, 1, 2));
  ASSERT_TRUE(ElementLayerStackPush(stack_, low, 1, 0));
  const uint32_t target_table = Table({0, TARN_GUEST_ADDRESS(LayerTestTargetInput), TARN_GUEST_ADDRESS(LayerTestTargetInput),
                                       TARN_GUEST_ADDRESS(LayerTestTargetKind)});
  const uint32_t target = MallocThunk(4);
  GuestRef<be<uint32_t>>(target) = target_table;
  const uint32_t control = MallocThunk(sizeof(ElementControl));
  orvix::console::GuestMemset(control, 0, sizeof(ElementControl));
  GuestRef<ElementChildLink>(control).target = target;
  GuestRef<ElementContainer>(top).current = control;
  calls_.clear();
  EXPECT_EQ(ElementLayerStackSendInputA(stack_, 0x1234), 0x77u);
  EXPECT_EQ(ElementLayerStackSendInputB(stack_, 0x5678), 0x77u);
  EXPECT_EQ(CallsOf("Input"), (std::vector<tarn::test::TestCall>{{"Input", {target, control, 0x1234}},
                                                          {"Input", {target, control, 0x5678}}}))
      << "the last entry, whatever its level";
  // The control is a bare zeroed block with no class table, so the screen must not refer to it
  // when TearDown deletes the screen.
  GuestRef<ElementContainer>(top).current = 0;
}

TEST_F(LayerStackTest, ScreenNotificationsStopAtTheTakerAndSkipDisabledHandlers) {
  const uint32_t a = NewScreen();
  const uint32_t disabled = NewHandler(0), taker = NewHandler(), newest = NewHandler();
  // The screen already has the handler from NewScreen, which makes it the oldest. The walk runs
  // from the newest: newest hears it, disabled is skipped, taker ends the walk and the oldest is
  // not reached, giving two records per notification.
  for (uint32_t h : {taker, disabled, newest}) {
    ElementRefAdd(h);
    ASSERT_TRUE(ElementContainerPushHandler(a, h));
  }
  g_taking_handler = taker;
  calls_.clear();
  ElementContainerNotifyActivate(a);
  ElementContainerNotifyCovered(a, 0x1111);
  EXPECT_EQ(Notifications(), (std::vector<tarn::test::TestCall>{N(1, a), N(1, a), N(3, a, 0x1111), N(3, a, 0x1111)}))
      << "the newest, then the taker; the disabled one and the oldest not";

  // Deactivation lets go of the held element through its target, then clears the held word.
  const uint32_t target_table = Table({});
  GuestRef<ElementClassTable>(target_table).slots[kTargetSlotReleaseHeld] = TARN_GUEST_ADDRESS(LayerTestReleaseHeld);
  const uint32_t target = MallocThunk(4);
  GuestRef<be<uint32_t>>(target) = target_table;
  const uint32_t held = MallocThunk(sizeof(ElementChildLink));
  orvix::console::GuestMemset(held, 0, sizeof(ElementChildLink));
  GuestRef<ElementChildLink>(held).target = target;
  GuestRef<ElementContainer>(a).held = held;
  GuestRef<ElementContainer>(a).held_word = 9;
  calls_.clear();
  ElementContainerNotifyDeactivate(a);
  EXPECT_EQ(CallsOf("ReleaseHeld"), (std::vector<tarn::test::TestCall>{{"ReleaseHeld", {target, held, 0}}}));
  EXPECT_EQ(GuestRef<ElementContainer>(a).held, 0u);
  EXPECT_EQ(GuestRef<ElementContainer>(a).held_word, 0u);
  EXPECT_EQ(Notifications().size(), 2u);
}

TEST_F(LayerStackTest, AScreenUpdatesItselfThenItsTopLayerThenItsHandlersAndDrawsTheTopLayerOnce) {
  const uint32_t a = NewScreen();
  const uint32_t origin = MallocThunk(sizeof(ElementPoint16));
  GuestRef<ElementPoint16>(origin) = ElementPoint16{3, 4};
  calls_.clear();
  ElementContainerDrawTopLayer(a, 0);  // no layers: the origin is not read
  EXPECT_EQ(GuestRef<ElementDrawState>(draw_state_).record_count, 0);
  EXPECT_EQ(ElementContainerPopLayer(a), 0u);

  uint32_t layers[2];
  for (uint32_t& l : layers) {
    l = ElementNodeCreateByType(kNodeTypePlain);
    GuestRef<ElementNode>(l).class_table = layer_table_;
    ElementContainerPushLayer(a, l, 1);
  }
  GuestRef<ElementNode>(a).clock = 1.0f;
  GuestRef<ElementNode>(a).flags = ElementNodeFlags::kRunning;
  calls_.clear();
  ElementContainerUpdate(a, 0.5f);
  EXPECT_EQ(float(GuestRef<ElementNode>(a).clock), 1.5f) << "the node's own update first";
  EXPECT_EQ(CallsOf("LayerUpdate"), (std::vector<tarn::test::TestCall>{{"LayerUpdate", {layers[1], 500}}})) << "the top only";
  EXPECT_EQ(Notifications(), (std::vector<tarn::test::TestCall>{N(5, a, 500)}));

  *g_element_default_colour = 0xFF00FF00u;
  *g_element_default_origin = ElementPoint16{};
  calls_.clear();
  ElementContainerDrawTopLayer(a, origin);
  EXPECT_EQ(CallsOf("Draw"), (std::vector<tarn::test::TestCall>{{"Draw", {layers[1]}}}));
  const ElementDrawState& s = GuestRef<ElementDrawState>(draw_state_);
  // Dropping a record lowers the count and leaves the contents of records[0] in place, which is
  // why the origin can still be read below.
  EXPECT_EQ(s.record_count, 0) << "the record pushed for the layer is dropped again";
  EXPECT_EQ(s.records[0].origin.x, 3) << "the record held the origin";
  EXPECT_EQ(s.records[0].origin.y, 4);
  // At full depth the push is refused and nothing is dropped.
  GuestRef<ElementDrawState>(draw_state_).record_count = kElementDrawStackEntries;
  // With the stack full there is no room for the layer's record. A drop without a push would leave
  // the count one short.
  ElementContainerDrawTopLayer(a, origin);
  EXPECT_EQ(GuestRef<ElementDrawState>(draw_state_).record_count, kElementDrawStackEntries);
  GuestRef<ElementDrawState>(draw_state_).record_count = 0;

  EXPECT_EQ(ElementContainerPopLayer(a), layers[1]);
  EXPECT_EQ(ElementContainerPopLayer(a), layers[0]) << "in reverse push order, unowned";
  EXPECT_EQ(ElementContainerPopLayer(a), 0u);
  // A popped layer belongs to the caller, so the test deletes both itself.
  for (uint32_t l : layers) ElementCallSlot(l, kNodeSlotDelete, uint32_t{1});
}

// Screens pushed from inside a push's notifications: the outer screen still goes in at its level's
// place among the entries there by then, and a cascade of such pushes stops at the walks' shared
// budget.
TEST_F(LayerStackTest, PushesFromInsideNotificationsKeepTheLevelsInOrderAndStopAtTheBudget) {
  const uint32_t a = NewScreen(), b = NewScreen(), low = NewScreen(), outer = NewScreen();
  ASSERT_TRUE(ElementLayerStackPush(stack_, a, 1, 5));
  ASSERT_TRUE(ElementLayerStackPush(stack_, b, 0, 5));
  // Covering b makes the handler push a screen of level 0, below both.
  g_nested = NestedPush{kContainerNotifyCovered, stack_, low, 0, 1};
  // Before the notifications outer's place is index 2, above a and b. Covering b pushes low in at
  // index 0, which moves that place to 3; an index worked out earlier would put outer between a
  // and b.
  ASSERT_TRUE(ElementLayerStackPush(stack_, outer, 0, 5));
  EXPECT_EQ(Entries(), (std::vector<uint32_t>{low, a, b, outer})) << "above every entry of its level";

  // Every activation pushes again: the cascade ends within one budget of handler calls.
  g_nested = NestedPush{kContainerNotifyActivate, stack_, a, 7, 1u << 20};
  calls_.clear();
  ASSERT_TRUE(ElementLayerStackPush(stack_, b, 0, 7));
  EXPECT_LE(Notifications().size(), kHandlerWalkCallLimit);
  // Starts at 1 to compare each entry with the one below; equal levels are allowed, since the
  // cascade adds the same screen a at level 7 more than once.
  for (uint32_t i = 1; i < ElementLayerCount(stack_); ++i) {
    EXPECT_LE(GuestRef<ElementLayerEntry>(Stack().begin + 8 * (i - 1)).level,
              GuestRef<ElementLayerEntry>(Stack().begin + 8 * i).level);
  }
  // Disarms the push, which may still have counts left, so that nothing in the teardown can push
  // again.
  g_nested = NestedPush{};
}

}  // namespace
}  // namespace tarn::ui
