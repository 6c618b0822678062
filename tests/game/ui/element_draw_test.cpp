// Elements drawn through their targets with draw listeners before and after, the drawing state's
// mode setter, creation and destruction, the counted-reference copy, and a screen's bulk
// attachment of handlers and listeners.
#include <gtest/gtest.h>

#include <vector>

#include "game/core/guest_ref.h"
#include "game/ui/element_calls.h"
#include "game/ui/element_child.h"
#include "game/ui/element_container.h"
#include "game/ui/element_create.h"
#include "game/ui/element_draw.h"
#include "game/ui/element_draw_state.h"
#include "game/ui/element_handlers.h"
#include "game/ui/element_keys.h"
#include "game/ui/element_node.h"
#include "game/ui/element_owner.h"
#include "orvix/console/heaps.h"
#include "orvix/console/memory_routines.h"
#include "orvix/registration/guest_function.h"
#include "tests/support/element_tree.h"

namespace tarn::ui {

namespace {
// These two are at file scope because the functions in the guest tables receive guest addresses
// only and cannot reach the fixture. SetUp resets both.
std::vector<uint32_t> g_takers;       // listeners whose passes answer true
uint32_t g_dropper = 0;               // a listener that drops the element's listeners when called
}  // namespace

// The deleting entry of the listener table. It records the call before it frees the storage, and
// it frees only when bit 0 of the flags is set, so a test can count destructions.
uint32_t DrawTestListenerDelete(uint32_t listener, uint32_t flags) {
  tarn::test::TestCallRecord("ListenerDelete", listener);
  if (flags & 1) orvix::console::GuestOperatorDelete(listener);
  return listener;
}
TARN_GUEST_FUNCTION(DrawTestListenerDelete);
// The shared body of both passes. The call is recorded first, then the dropper empties the
// element's list from inside its own call, and last comes the answer, which is 1 for a taker.
uint32_t DrawTestPass(const char* name, uint32_t listener, uint32_t element) {
  tarn::test::TestCallRecord(name, listener, element);
  if (listener == g_dropper) ElementDropListeners(element);
  for (uint32_t t : g_takers) {
    if (t == listener) return 1;
  }
  // The word is non-zero but its low byte is 0. A caller that tested the whole word would end its
  // pass at the first listener.
  return 0x100;  // only the low byte answers
}
uint32_t DrawTestBefore(uint32_t listener, uint32_t element) { return DrawTestPass("Before", listener, element); }
TARN_GUEST_FUNCTION(DrawTestBefore);
uint32_t DrawTestAfter(uint32_t listener, uint32_t element) { return DrawTestPass("After", listener, element); }
TARN_GUEST_FUNCTION(DrawTestAfter);
void DrawTestTargetDraw(uint32_t target) { tarn::test::TestCallRecord("TargetDraw", target); }
TARN_GUEST_FUNCTION(DrawTestTargetDraw);
// Unlike the listener's delete, this one is not recorded, so deleting an element adds no target
// entry to the call list.
uint32_t DrawTestTargetDelete(uint32_t target, uint32_t flags) {
  if (flags & 1) orvix::console::GuestOperatorDelete(target);
  return target;
}
TARN_GUEST_FUNCTION(DrawTestTargetDelete);

namespace {

using core::GuestRef;
using tarn::test::TestCall;

// Builds guest class tables whose entries are the recording functions above, so the draw code
// calls back into the test through ordinary table slots and the order of calls can be compared.
class ElementDrawTest : public test::ElementTreeTest {
 protected:
  void SetUp() override {
    ElementTreeTest::SetUp();
    if (HasFatalFailure()) return;
    // The three table initialisers run before any element or node is made in a test.
    ElementNodeTypeTablesStaticInit();
    ElementControlTablesStaticInit();
    ElementTablesStaticInit();
    g_takers.clear();
    g_dropper = 0;
    // The order is the slot order: delete in slot 0, the before-pass in slot 1, the after-pass in
    // slot 2.
    listener_table_ = Table({TARN_GUEST_ADDRESS(DrawTestListenerDelete), TARN_GUEST_ADDRESS(DrawTestBefore),
                             TARN_GUEST_ADDRESS(DrawTestAfter)});
    target_table_ = Table({TARN_GUEST_ADDRESS(DrawTestTargetDelete)});
    // The draw entry is set by its index because Table fills slots from 0 upwards without gaps.
    GuestRef<ElementClassTable>(target_table_).slots[kTargetSlotDraw] = TARN_GUEST_ADDRESS(DrawTestTargetDraw);
    ElementDrawStateCreate();
    state_ = *g_element_draw_state;
    ASSERT_NE(state_, 0u);
  }
  void TearDown() override {
    ElementDrawStateDestroy();
    ElementTreeTest::TearDown();
  }
  static uint32_t Table(std::initializer_list<uint32_t> slots) {
    const uint32_t t = MallocThunk(sizeof(ElementClassTable));
    // Slots that are not listed stay 0; the allocation is cleared first rather than relied on to
    // be zero.
    orvix::console::GuestMemset(t, 0, sizeof(ElementClassTable));
    uint32_t i = 0;
    for (uint32_t s : slots) GuestRef<ElementClassTable>(t).slots[i++] = s;
    return t;
  }
  // The count starts at 1, which is the caller's own reference. The caller either releases it at
  // the end or hands it over to a list. Passing 0 for enabled makes a listener that the passes
  // skip.
  uint32_t NewListener(uint8_t enabled = 1) {
    const uint32_t l = MallocThunk(sizeof(ElementHandler));
    GuestRef<ElementHandler>(l) = ElementHandler{listener_table_, 1, enabled, {}};
    return l;
  }
  // A plain element drawing through the recording target.
  uint32_t NewElement() {
    // A target here is nothing but its class table word, hence four bytes.
    const uint32_t target = MallocThunk(4);
    GuestRef<be<uint32_t>>(target) = target_table_;
    return ElementCtor(MallocThunk(sizeof(ElementChildLink)), target);
  }
  ElementDrawState& S() const { return GuestRef<ElementDrawState>(state_); }
  uint32_t listener_table_ = 0, target_table_ = 0, state_ = 0;
};

TEST_F(ElementDrawTest, ANewDrawingStateShowsEverythingAndIsDestroyedOnce) {
  EXPECT_EQ(S().screen_width, kElementDrawReferenceWidth);
  EXPECT_EQ(S().screen_height, kElementDrawReferenceHeight);
  EXPECT_EQ(float(S().value), kElementFullIntensity);
  EXPECT_EQ(float(S().step), kElementInitialStep);
  EXPECT_EQ(float(S().colors[0].v[3]), 1.0f);
  EXPECT_EQ(S().current_mode, -1);
  EXPECT_EQ(S().dirty, 1);
  ElementDrawStateDestroy();
  EXPECT_EQ(*g_element_draw_state, 0u);
  ElementDrawStateDestroy();  // harmless with none
  // The test leaves a live state behind for TearDown and stores its address again, since the old
  // one was freed.
  ElementDrawStateCreate();
  state_ = *g_element_draw_state;
}

// The setter refuses two cases: the mode already set, and 2 over 0. Otherwise it saves the old
// mode and marks the state dirty. Only a change to mode 1 also saves the value and lowers it by
// the step: 0.75 less 0.25 gives 0.5.
TEST_F(ElementDrawTest, TheModeSetterSavesChangesAndLowersTheValueForModeOne) {
  struct Case {
    const char* name;
    int32_t old_mode, mode;
    bool changes;
    float value_after;
  };
  // value 0.75, step 0.25.
  const Case cases[] = {
      {"the same mode", 1, 1, false, 0.75f}, {"2 over 0", 0, 2, false, 0.75f},  {"2 over 1", 1, 2, true, 0.75f},
      {"1 over 0", 0, 1, true, 0.5f},        {"0 over 1", 1, 0, true, 0.75f},   {"-4 over 3", 3, -4, true, 0.75f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A depth other than 0 shows that the setter works on the entry at the current depth and not
    // on the outermost one.
    S().state_depth = 2;
    S().modes[2] = c.old_mode;
    // The 99 here and the 0.125 below are markers: they survive unless the setter really saves
    // something over them.
    S().previous_modes[2] = 99;
    S().value = 0.75f;
    S().previous_value = 0.125f;
    S().step = 0.25f;
    S().dirty = 0;
    ElementStateSetMode(state_, c.mode);
    EXPECT_EQ(S().modes[2], c.changes ? c.mode : c.old_mode);
    EXPECT_EQ(S().previous_modes[2], c.changes ? c.old_mode : 99);
    EXPECT_EQ(S().dirty, c.changes ? 1 : 0);
    EXPECT_EQ(float(S().value), c.value_after);
    // The saved value becomes 0.75 for "1 over 0" alone. "The same mode" also asks for 1 but
    // changes nothing, so the marker stays.
    EXPECT_EQ(float(S().previous_value), c.mode == 1 && c.changes ? 0.75f : 0.125f);
  }
  S().state_depth = 0;
}

TEST_F(ElementDrawTest, ListenersRunNewestFirstUntilOneTakesAndNeverDecideTheDraw) {
  const uint32_t e = NewElement();
  const uint32_t target = GuestRef<ElementChildLink>(e).target;
  const uint32_t l1 = NewListener(), l2 = NewListener(), l3 = NewListener(), off = NewListener(0);
  // The list is walked newest first, so adding l1, off, l2, l3 gives the order l3, l2, off, l1.
  for (uint32_t l : {l1, off, l2, l3}) {
    // Adding a listener takes over one reference from the caller. Taking an extra one first (1 to
    // 2) lets the test keep its own, so the listeners outlive the element.
    ElementRefAdd(l);
    ASSERT_TRUE(ElementAddListener(e, l));
  }
  EXPECT_EQ(GuestRef<ElementHandler>(l1).count, 2u) << "the test's reference and the list's";
  // In each pass l3 answers 0x100, which does not take, and l2 answers 1, which ends that pass.
  // The after-pass starts again from the newest.
  g_takers = {l2};
  calls_.clear();
  ElementDraw(e);
  EXPECT_EQ(calls_, (std::vector<tarn::test::TestCall>{{"Before", {l3, e, 0}},
                                                {"Before", {l2, e, 0}},
                                                {"TargetDraw", {target, 0, 0}},
                                                {"After", {l3, e, 0}},
                                                {"After", {l2, e, 0}}}))
      << "L1 and the disabled one are not reached; a true ends only its own pass";

  // At the threshold the target is not drawn; the passes still run.
  S().colors[0].v[3] = kElementDrawThreshold;
  g_takers.clear();
  calls_.clear();
  ElementDraw(e);
  EXPECT_TRUE(CallsOf("TargetDraw").empty());
  // With no takers each pass runs through l3, l2 and l1. The disabled listener is skipped, so the
  // count is three and not four.
  EXPECT_EQ(CallsOf("Before").size(), 3u);
  EXPECT_EQ(CallsOf("After").size(), 3u);
  S().colors[0].v[3] = 1.0f;

  // Hidden, or before its first key: nothing at all. One fixed value (-2): drawn.
  struct Case {
    const char* name;
    uint8_t state;
    int32_t index;
    bool drawn;
  };
  const Case cases[] = {{"hidden", 0, 0, false}, {"before its first key", kElementVisible, kElementKeyIndexBefore, false},
                        {"one fixed value", kElementVisible, kElementKeyIndexNone, true},
                        {"not yet timed", kElementVisible, 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GuestRef<ElementChildLink>(e).state = c.state;
    ElementSetKeyIndex(e, c.index);
    calls_.clear();
    ElementDraw(e);
    EXPECT_EQ(CallsOf("TargetDraw").size(), c.drawn ? 1u : 0u);
    EXPECT_EQ(CallsOf("Before").empty(), !c.drawn);
  }

  // Dropping the element: each listener loses the list's reference, none is destroyed.
  ElementCallSlot(e, 0, uint32_t{1});
  // The list held a reference to the disabled listener as well, so all four fall from 2 to 1. The
  // release in the loop then gives up the test's own reference.
  for (uint32_t l : {l1, l2, l3, off}) {
    EXPECT_EQ(GuestRef<ElementHandler>(l).count, 1u);
    ElementRefRelease(l);
  }
}

TEST_F(ElementDrawTest, AListenerThatDropsTheListDuringItsCallIsDestroyedAfterThePass) {
  const uint32_t e = NewElement();
  // The dropper is added last and is therefore called first, while the older one is still waiting
  // in the list.
  const uint32_t older = NewListener(), dropper = NewListener();
  // Each held by the list alone: the by-value reference handed over.
  ASSERT_TRUE(ElementAddListener(e, older));
  ASSERT_TRUE(ElementAddListener(e, dropper));
  EXPECT_EQ(GuestRef<ElementHandler>(dropper).count, 1u) << "a count of 1 stays 1, held by the list";
  g_dropper = dropper;
  calls_.clear();
  ElementDraw(e);
  EXPECT_EQ(GuestRef<ElementChildLink>(e).listener, 0u);
  EXPECT_EQ(CallsOf("Before"), (std::vector<tarn::test::TestCall>{{"Before", {dropper, e, 0}}}))
      << "the older one left the list before its turn";
  EXPECT_TRUE(CallsOf("After").empty()) << "the after-pass finds no list";
  // The dropper holds its list reference alone and gives it up inside its own call. The pass must
  // therefore keep the listener alive until that call has returned, or it would be freed while it
  // runs.
  EXPECT_EQ(CallsOf("ListenerDelete"), (std::vector<tarn::test::TestCall>{{"ListenerDelete", {older, 0, 0}},
                                                                   {"ListenerDelete", {dropper, 0, 0}}}))
      << "both destroyed once the pass let go of them, the dropper not during its own call";
  ElementDropListeners(e);  // no list: nothing
  ElementCallSlot(e, 0, uint32_t{1});
}

// Two guest words act as counted references. Each listener starts with a count of 2, one for the
// test and one for its word.
TEST_F(ElementDrawTest, CopyAssignLeavesASelfAssignmentAloneAndMovesOtherwise) {
  const uint32_t a = NewListener(), b = NewListener();
  const uint32_t refs = MallocThunk(8);
  GuestRef<be<uint32_t>>(refs) = a;
  GuestRef<be<uint32_t>>(refs + 4) = b;
  ElementRefAdd(a);
  ElementRefAdd(b);
  // Assigning a reference to itself must leave the count at 2. If the old value were released
  // without taking a new one, it would fall to 1.
  RefPtrCopyAssign(refs, refs);
  EXPECT_EQ(GuestRef<ElementHandler>(a).count, 2u);
  // The destination's address is returned. The first word gives up a, which goes from 2 to 1, and
  // takes b, which goes from 2 to 3, since both words now hold it.
  EXPECT_EQ(RefPtrCopyAssign(refs, refs + 4), refs);
  EXPECT_EQ(GuestRef<be<uint32_t>>(refs), b);
  EXPECT_EQ(GuestRef<ElementHandler>(a).count, 1u);
  EXPECT_EQ(GuestRef<ElementHandler>(b).count, 3u);
  calls_.clear();
  // The end of the range is exclusive, so refs to refs + 8 covers two four-byte words. Both hold
  // b, which brings its count from 3 to 1.
  RefPtrReleaseRange(refs, refs + 8);
  EXPECT_EQ(GuestRef<ElementHandler>(b).count, 1u);
  ElementRefRelease(a);
  ElementRefRelease(b);
  EXPECT_EQ(CallsOf("ListenerDelete").size(), 2u);
}

// A screen of three controls and two plain elements.
TEST_F(ElementDrawTest, BulkAttachmentReachesControlsOrEveryChildAndLeavesTheOtherAlone) {
  const uint32_t screen = ElementNodeCreateByType(kNodeTypeContainer);
  std::vector<uint32_t> children;
  for (uint32_t kind : {2u, 0u, 9u, 1u, 2u}) {
    children.push_back(ElementCreateByKind(0, kind));
    ASSERT_TRUE(ElementThunkThisPlus4B(screen, children.back()));
  }
  const uint32_t handler = NewListener(), listener = NewListener();
  // The call uses up the reference it is given, so one is added beforehand. The count goes from 1
  // to 2, gains three for the controls and loses the argument's one, which leaves 4.
  ElementRefAdd(handler);
  ElementContainerAddHandler(screen, handler);
  EXPECT_EQ(GuestRef<ElementHandler>(handler).count, 1u + 3u);
  ElementRefAdd(listener);
  ElementContainerAddListener(screen, listener);
  // Listeners go to plain elements as well as controls, so all five children hold a reference in
  // addition to the test's.
  EXPECT_EQ(GuestRef<ElementHandler>(listener).count, 1u + 5u);

  ElementContainerClearHandlers(screen);
  EXPECT_EQ(GuestRef<ElementHandler>(handler).count, 1u);
  EXPECT_EQ(GuestRef<ElementHandler>(listener).count, 6u) << "the listener lists stay";
  // The handler is attached a second time so that dropping the listeners below can be seen to
  // leave the handler stacks untouched.
  ElementRefAdd(handler);
  ElementContainerAddHandler(screen, handler);
  ElementContainerDropListeners(screen);
  EXPECT_EQ(GuestRef<ElementHandler>(listener).count, 1u);
  EXPECT_EQ(GuestRef<ElementHandler>(handler).count, 4u) << "the handler stacks stay";
  ElementContainerDropListeners(screen);  // none left: nothing

  // When the stacks hold the last references, clearing destroys the handler.
  ElementRefRelease(handler);
  calls_.clear();
  // The test's reference is gone and three remain, one for each control. The first two releases
  // lower the count, and the third destroys the handler, so exactly one delete is recorded.
  ElementContainerClearHandlers(screen);
  EXPECT_EQ(CallsOf("ListenerDelete"), (std::vector<tarn::test::TestCall>{{"ListenerDelete", {handler, 0, 0}}}));

  // Without children only the argument is released.
  const uint32_t empty = ElementNodeCreateByType(kNodeTypeContainer);
  // With no children nothing keeps the argument, so in both calls the count goes from 1 to 2 and
  // back to 1. The same record serves as handler and as listener here.
  ElementRefAdd(listener);
  ElementContainerAddHandler(empty, listener);
  ElementRefAdd(listener);
  ElementContainerAddListener(empty, listener);
  EXPECT_EQ(GuestRef<ElementHandler>(listener).count, 1u);
  // The screen's listener lists were dropped above, so this is the last reference, and the nodes
  // deleted below no longer refer to the record.
  ElementRefRelease(listener);
  ElementCallSlot(empty, kNodeSlotDelete, uint32_t{1});
  ElementCallSlot(screen, kNodeSlotDelete, uint32_t{1});
}

}  // namespace
}  // namespace tarn::ui
