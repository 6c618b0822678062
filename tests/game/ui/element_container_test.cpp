// A screen's current control: the choice from the preferred and enabled bits with the Leave and
// Enter calls it makes, setting it, input to its target followed by the pick of the highlighted
// control, and the controls' links resolved from their ids.
#include <gtest/gtest.h>

#include <vector>

#include "game/core/guest_ref.h"
#include "tests/support/test_call_log.h"
#include "game/ui/element_calls.h"
#include "game/ui/element_child.h"
#include "game/ui/element_framework.h"
#include "game/ui/element_handlers.h"
#include "game/ui/element_list_box.h"
#include "game/ui/element_named.h"
#include "game/ui/element_node.h"
#include "game/ui/element_owner.h"
#include "game/ui/element_text.h"
#include "orvix/console/heaps.h"
#include "orvix/console/memory_routines.h"
#include "orvix/registration/guest_function.h"
#include "tests/support/element_tree.h"

namespace tarn::ui {

uint32_t g_container_test_highlight = 0;  // the control the target's input highlights, or 0

// Answering the button kind keeps these targets out of the link pass, which asks only text and
// list box targets.
uint32_t ContainerTestKind(uint32_t) { return kElementKindButton; }
TARN_GUEST_FUNCTION(ContainerTestKind);
// Takes the place of a target's input handling. It sets the highlighted bit before it returns, so
// the container's pick after the input finds the new control. The answer 7 is an arbitrary nonzero
// value that shows the target's result being passed back to the caller.
uint32_t ContainerTestInput(uint32_t target, uint32_t element, uint32_t input) {
  tarn::test::TestCallRecord("InputA", target, element, input);
  if (g_container_test_highlight != 0) {
    uint8_t& f = core::GuestRef<ElementChildLink>(g_container_test_highlight).flags;
    f = uint8_t(f | ElementLinkFlags::kFocused);
  }
  return 7;
}
TARN_GUEST_FUNCTION(ContainerTestInput);
// Frees nothing, because the fixture keeps the addresses of its targets in targets_ and frees them
// itself in TearDown.
uint32_t ContainerTestDelete(uint32_t object, uint32_t) { return object; }
TARN_GUEST_FUNCTION(ContainerTestDelete);
void ContainerTestIgnore(uint32_t) {}
TARN_GUEST_FUNCTION(ContainerTestIgnore);
// A text target: class, current part, then its link-source base (class, the id its link names).
uint32_t ContainerTestTextKind(uint32_t) { return kElementKindText; }
TARN_GUEST_FUNCTION(ContainerTestTextKind);
// The source address is that of the listener_table field inside a text target, so the field's
// offset is subtracted to reach the whole object and its link_id. The id is returned through the
// guest address in result, not as the function's value.
uint32_t ContainerTestGetLink(uint32_t result, uint32_t source) {
  tarn::test::TestCallRecord("GetLink", source);
  core::GuestRef<be<uint32_t>>(result) = core::GuestRef<ElementText>(source - offsetof(ElementText, listener_table)).link_id;
  return result;
}
TARN_GUEST_FUNCTION(ContainerTestGetLink);
void ContainerTestSetLinked(uint32_t source, uint32_t element) { tarn::test::TestCallRecord("SetLinked", source, element); }
TARN_GUEST_FUNCTION(ContainerTestSetLinked);
// Only records the call. The block stays allocated, so the test that made the handler can free it
// afterwards.
uint32_t ContainerTestHandlerDelete(uint32_t handler, uint32_t flags) {
  tarn::test::TestCallRecord("HandlerDelete", handler, flags);
  return handler;
}
TARN_GUEST_FUNCTION(ContainerTestHandlerDelete);

namespace {

using core::GuestRef;
using tarn::test::TestCall;

constexpr uint8_t kEnabled = ElementLinkFlags::kEnabled, kHighlighted = ElementLinkFlags::kFocused;
constexpr uint8_t kPreferred = kControlPreferred;

// Each test works on one real container with real button controls, whose targets are replaced by
// small test objects sharing table_. The spies on the control slots record the Enter and Leave
// calls, and the target stubs record input and link calls. All of it lands in calls_ in the order
// it happened.
class ElementContainerTest : public test::ElementTreeTest {
 protected:
  void SetUp() override {
    ElementTreeTest::SetUp();
    if (HasFatalFailure()) return;
    ElementNodeTypeTablesStaticInit();
    ElementControlTablesStaticInit();
    test::ControlSlotSpiesInstall();
    g_container_test_highlight = 0;
    table_ = MallocThunk(4 * kElementClassSlotCount);
    // The slots are zeroed first, so those not filled below hold 0 instead of whatever the heap
    // block contained.
    orvix::console::GuestMemset(table_, 0, 4 * kElementClassSlotCount);
    ElementClassTable& t = GuestRef<ElementClassTable>(table_);
    t.slots[kTargetSlotDelete] = TARN_GUEST_ADDRESS(ContainerTestDelete);
    t.slots[kTargetSlotKind] = TARN_GUEST_ADDRESS(ContainerTestKind);
    t.slots[kTargetSlotKeyDown] = TARN_GUEST_ADDRESS(ContainerTestInput);
    t.slots[kTargetSlotEnabledChanged] = TARN_GUEST_ADDRESS(ContainerTestIgnore);
    container_ = ElementNodeCreateByType(kNodeTypeContainer);
    ASSERT_NE(container_, 0u);
  }
  void TearDown() override {
    // The container goes first, while the targets and their class table still exist, because
    // deleting an element also calls the delete slot of its target. A test that deletes the
    // container itself sets container_ to 0, which skips this call.
    if (container_ != 0) ElementCallSlot(container_, kNodeSlotDelete, uint32_t{1});
    for (uint32_t t : targets_) orvix::console::GuestOperatorDelete(t);
    orvix::console::GuestOperatorDelete(table_);
    ElementTreeTest::TearDown();
  }
  // Appends a control of the state (and id) to the container.
  uint32_t Add(uint8_t state, uint32_t id = 0) {
    const uint32_t c = ElementCreateByKind(0, kElementKindButton);
    const uint32_t target = MallocThunk(4);
    GuestRef<be<uint32_t>>(target) = table_;
    targets_.push_back(target);
    // The button came with a target of its own. It is deleted through its own class before the
    // pointer is overwritten, since nothing else holds its address.
    ElementCallSlot(GuestRef<ElementChildLink>(c).target, kTargetSlotDelete, uint32_t{1});  // the test's target instead
    GuestRef<ElementChildLink>(c).target = target;
    // The whole flag byte is replaced, so a state of 0 really gives a disabled control although a
    // newly made one starts enabled.
    GuestRef<ElementChildLink>(c).flags = state;
    GuestRef<ElementChildLink>(c).name_id = id;
    EXPECT_TRUE(ElementThunkThisPlus4B(container_, c));
    return c;
  }
  // The Enter and Leave calls, in order: +control for Enter, -control for Leave.
  std::vector<int64_t> Moves() const {
    // Guest addresses are unsigned 32-bit values, so widening them to 64 bits leaves the sign free
    // to tell Enter from Leave. One signed list keeps the relative order of the two kinds of call,
    // which separate lists would lose.
    std::vector<int64_t> out;
    for (const auto& c : calls_) {
      if (c.routine == "ElementControlGainFocus") out.push_back(int64_t(c.words[0]));
      if (c.routine == "ElementControlLoseFocus") out.push_back(-int64_t(c.words[0]));
    }
    return out;
  }
  uint32_t Current() const { return GuestRef<ElementContainer>(container_).current; }
  uint32_t table_ = 0, container_ = 0;
  std::vector<uint32_t> targets_;
};

TEST_F(ElementContainerTest, TheCurrentControlIsTheFirstEnabledPreferredElseTheFirstEnabled) {
  struct Case {
    const char* name;
    std::vector<uint8_t> states;
    int chosen;  // index, or -1
  };
  // The preferred bit counts only together with the enabled bit. In the last case the preferred
  // control is disabled, so the choice falls back to the first enabled one, index 0. In the fourth
  // the preferred control at index 1 wins over the enabled one before it.
  const Case cases[] = {
      {"no controls", {}, -1},
      {"all disabled, one preferred", {kPreferred, kHighlighted}, -1},
      {"two enabled preferred", {kEnabled | kPreferred, kEnabled | kPreferred}, 0},
      {"enabled, then enabled preferred", {kEnabled, kEnabled | kPreferred}, 1},
      {"enabled before preferred disabled", {kEnabled, kPreferred}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case gets a new container, since controls left from the case before would take part in
    // the choice.
    ElementCallSlot(container_, kNodeSlotDelete, uint32_t{1});
    container_ = ElementNodeCreateByType(kNodeTypeContainer);
    std::vector<uint32_t> controls;
    for (uint8_t s : c.states) controls.push_back(Add(s));
    // Forgets the calls made while the controls were being added, so that Moves shows only what
    // the update does.
    calls_.clear();
    ElementContainerUpdateCurrent(container_);
    EXPECT_EQ(Current(), c.chosen < 0 ? 0u : controls[size_t(c.chosen)]);
    if (c.chosen < 0) {
      EXPECT_TRUE(Moves().empty()) << "highlights stay as they are";
    } else {
      EXPECT_EQ(Moves(), (std::vector<int64_t>{int64_t(controls[size_t(c.chosen)])}));
    }
  }
}

TEST_F(ElementContainerTest, OtherHighlightedEnabledControlsLeaveBeforeTheChosenEnters) {
  // The controls are added from left to right, so the chosen one is the last child. It is picked
  // for its preferred bit even though lit is enabled, already highlighted and earlier in the list.
  const uint32_t lit = Add(kEnabled | kHighlighted), dark = Add(kHighlighted), chosen = Add(kEnabled | kPreferred);
  ElementContainerUpdateCurrent(container_);
  EXPECT_EQ(Moves(), (std::vector<int64_t>{-int64_t(lit), int64_t(chosen)})) << "the disabled one hears nothing";
  EXPECT_NE(GuestRef<ElementChildLink>(dark).flags & kHighlighted, 0);
  calls_.clear();
  // Control 0 means that no control is current. Only the chosen control gets a Leave, because lit
  // lost its highlight in the update above and dark is disabled.
  ElementContainerSetCurrent(container_, 0);
  EXPECT_EQ(Moves(), (std::vector<int64_t>{-int64_t(chosen)}));
  EXPECT_EQ(Current(), 0u);
  ElementContainerSetCurrent(container_, dark);
  EXPECT_EQ(Current(), dark) << "a disabled control can be made current";
}

TEST_F(ElementContainerTest, InputGoesToTheCurrentTargetThenTheHighlightedControlIsPicked) {
  const uint32_t input = MallocThunk(8);
  // With no current control there is no target to ask, so the answer is 0 and the input goes
  // nowhere.
  EXPECT_EQ(ElementContainerSendInputA(container_, input), 0u) << "no current element";
  EXPECT_TRUE(CallsOf("InputA").empty());
  const uint32_t a = Add(kEnabled), b = Add(kEnabled);
  ElementContainerUpdateCurrent(container_);
  ASSERT_EQ(Current(), a);
  // The update highlighted a when it made it current. Clearing that bit leaves the pick after the
  // input with no highlighted control, which must not reset the current one to 0.
  GuestRef<ElementChildLink>(a).flags = kEnabled;  // nothing highlighted after the input
  EXPECT_EQ(ElementContainerSendInputA(container_, input), 7u);
  EXPECT_EQ(CallsOf("InputA"), (std::vector<tarn::test::TestCall>{{"InputA", {GuestRef<ElementChildLink>(a).target, a, input}}}));
  EXPECT_EQ(Current(), a) << "unchanged";
  // The stub now highlights b while a's target is handling the input, so a still receives this
  // input and b becomes current only afterwards.
  g_container_test_highlight = b;
  ElementContainerSendInputA(container_, input);
  EXPECT_EQ(Current(), b);
  orvix::console::GuestOperatorDelete(input);
}

TEST_F(ElementContainerTest, LinkIdsResolveToTheChildrenOfThoseIds) {
  const uint32_t a = Add(kEnabled, 11), b = Add(kEnabled, 12);
  ElementControl& c = GuestRef<ElementControl>(a);
  // Four cases sit in the four link slots. Id 12 finds b, id 99 finds no child and replaces the
  // earlier neighbour with null, id 0 leaves its neighbour b in place, and the last slot has
  // neither id nor neighbour and stays null.
  c.link_ids[0] = 12;
  c.link_ids[1] = 99;
  c.neighbours[1] = b;
  c.neighbours[2] = b;  // id 0: kept
  ElementContainerResolveLinks(container_);
  EXPECT_EQ(c.neighbours[0], b);
  EXPECT_EQ(c.neighbours[1], 0u) << "no child has id 99";
  EXPECT_EQ(c.neighbours[2], b);
  EXPECT_EQ(c.neighbours[3], 0u);
}

// The text and list box targets' links: an id that a child has, one that none has (null handed
// over), and id 0 (not handed over); other kinds are not asked.
TEST_F(ElementContainerTest, TargetLinksNameTheChildOfTheirIdOrNone) {
  ElementListBoxTablesStaticInit();
  ElementNamedTablesStaticInit();
  ElementObjectRegistryCreate();
  const uint32_t range = ElementCreateByKind(0, 12);  // a range control without its range
  GuestRef<ElementChildLink>(range).name_id = 21u;
  ASSERT_TRUE(ElementThunkThisPlus4B(container_, range));
  const uint32_t text_table = MallocThunk(4 * kElementClassSlotCount);
  const uint32_t source_table = MallocThunk(4 * kElementClassSlotCount);
  for (uint32_t t : {text_table, source_table}) orvix::console::GuestMemset(t, 0, 4 * kElementClassSlotCount);
  GuestRef<ElementClassTable>(text_table).slots[kTargetSlotKind] = TARN_GUEST_ADDRESS(ContainerTestTextKind);
  GuestRef<ElementClassTable>(text_table).slots[kTargetSlotDelete] = TARN_GUEST_ADDRESS(ContainerTestDelete);
  GuestRef<ElementClassTable>(source_table).slots[kLinkSourceSlotGetLink] = TARN_GUEST_ADDRESS(ContainerTestGetLink);
  GuestRef<ElementClassTable>(source_table).slots[kLinkSourceSlotSetLinked] = TARN_GUEST_ADDRESS(ContainerTestSetLinked);
  // The link source is a second class pointer inside the text object, so its slots receive the
  // address of that field and not the object's start. ContainerTestGetLink subtracts the same
  // offset again.
  constexpr uint32_t kLinkSource = offsetof(ElementText, listener_table);
  std::vector<uint32_t> sources;
  // Id 21 belongs to the range control added above, no child has id 99, and id 0 stands for no
  // link. The three sources are kept in this order for the comparison with the recorded calls.
  for (uint32_t id : {21u, 99u, 0u}) {
    const uint32_t text = MallocThunk(sizeof(InterfaceText));
    targets_.push_back(text);
    // Two tables are needed because the object is reached in two ways: the first word answers its
    // kind and deletion, the listener_table field answers the link calls.
    GuestRef<be<uint32_t>>(text) = text_table;
    GuestRef<ElementText>(text).listener_table = source_table;
    GuestRef<ElementText>(text).link_id = id;
    sources.push_back(text + kLinkSource);
    const uint32_t e = ElementCreateByKind(0, kElementKindText);
    GuestRef<ElementChildLink>(e).target = text;
    ASSERT_TRUE(ElementThunkThisPlus4B(container_, e));
  }
  const uint32_t list = ElementCreateByKind(0, kElementKindTextBlock);
  ASSERT_TRUE(ElementThunkThisPlus4B(container_, list));
  const uint32_t box = GuestRef<ElementChildLink>(list).target;
  // A list box keeps the id of its linked control in client_word, so 21 must lead to the range
  // control.
  GuestRef<ElementListBox>(box).client_word = 21u;
  calls_.clear();
  ElementContainerResolveTargetLinks(container_);
  // The text with id 0 is asked for its link as well, which makes three GetLink calls but only two
  // SetLinked calls.
  EXPECT_EQ(CallsOf("GetLink").size(), 3u) << "only the text targets among the test's targets";
  EXPECT_EQ(CallsOf("SetLinked"), (std::vector<tarn::test::TestCall>{{"SetLinked", {sources[0], range, 0}},
                                                              {"SetLinked", {sources[1], 0, 0}}}));
  EXPECT_EQ(GuestRef<ElementListBox>(box).range, range) << "the list box links its range";
  GuestRef<ElementListBox>(box).client_word = 0u;
  // The 5 is a marker and not an address. It would be replaced if an id of 0 were looked up or
  // treated as a link to nothing.
  GuestRef<ElementListBox>(box).range = 5u;
  ElementContainerResolveTargetLinks(container_);
  EXPECT_EQ(GuestRef<ElementListBox>(box).range, 5u) << "id 0 leaves the link alone";
  // Removes the marker, so that the list box doesn't hold a false address when it is deleted.
  GuestRef<ElementListBox>(box).range = 0u;
  for (uint32_t t : {text_table, source_table}) orvix::console::GuestOperatorDelete(t);
}

// The container's own handlers: each push holds one more reference, removing releases them all
// (none is nothing), and the container's destruction releases the last one.
TEST_F(ElementContainerTest, TheContainersHandlersAreCountedReferences) {
  const ElementContainer& c = GuestRef<ElementContainer>(container_);
  EXPECT_EQ(ElementCallSlot<uint32_t>(container_, kNodeSlotType), kNodeTypeContainer);
  // Joining the words with OR gives 0 only if each of them is 0, so one comparison covers them
  // all.
  EXPECT_EQ(c.current | c.held | c.word_a | c.held_word, 0u) << "a new container holds nothing";
  EXPECT_EQ(c.handlers.begin | c.handlers.end | c.layers.begin | c.layers.end, 0u);
  ElementContainerRemoveHandlers(container_);
  EXPECT_EQ(c.handlers.begin, 0u) << "removing none changes nothing";
  const uint32_t table = MallocThunk(4 * kElementClassSlotCount);
  orvix::console::GuestMemset(table, 0, 4 * kElementClassSlotCount);
  GuestRef<ElementClassTable>(table).slots[0] = TARN_GUEST_ADDRESS(ContainerTestHandlerDelete);
  const uint32_t h = MallocThunk(sizeof(ElementHandler));
  GuestRef<ElementHandler>(h) = ElementHandler{table, 1, 1, {}};  // the test's reference
  for (int i = 0; i < 2; ++i) {
    // Pushing uses up the reference it is given and leaves one held by the container, so each
    // round raises the count by exactly one: 1 at the start, then 2, then 3.
    ElementRefAdd(h);  // the one passed by value
    EXPECT_TRUE(ElementContainerPushHandler(container_, h));
  }
  EXPECT_EQ(GuestRef<ElementHandler>(h).count, 3u) << "the same handler twice: two references";
  ElementContainerRemoveHandlers(container_);
  EXPECT_EQ(GuestRef<ElementHandler>(h).count, 1u);
  EXPECT_NE(c.handlers.begin, 0u) << "the storage stays";
  // End equal to begin means an empty list. The allocated block is kept and serves the push that
  // follows.
  EXPECT_EQ(c.handlers.end, c.handlers.begin);
  ElementRefAdd(h);
  ASSERT_TRUE(ElementContainerPushHandler(container_, h));
  // The count goes from 1 to 2 with the added reference, stays at 2 through the push and falls to
  // 1 here. The handler must still be alive, which the empty HandlerDelete list confirms.
  ElementRefRelease(h);  // the container now holds the last reference
  EXPECT_TRUE(CallsOf("HandlerDelete").empty());
  ElementCallSlot(container_, kNodeSlotDelete, uint32_t{1});
  // Keeps TearDown from deleting the container a second time.
  container_ = 0;
  EXPECT_EQ(CallsOf("HandlerDelete"), (std::vector<tarn::test::TestCall>{{"HandlerDelete", {h, 1, 0}}}));
  for (uint32_t b : {h, table}) orvix::console::GuestOperatorDelete(b);
}

// A pushed layer starts again at the starting clock with its running flag as asked, every time it
// is pushed, lies on top, and outlives the container.
TEST_F(ElementContainerTest, APushedLayerRestartsAndGoesOnTop) {
  const uint32_t layer = ElementNodeCreateByType(kNodeTypePlain);
  const uint32_t other = ElementNodeCreateByType(kNodeTypePlain);
  ASSERT_NE(layer, 0u);
  ASSERT_NE(other, 0u);
  const ElementContainer& c = GuestRef<ElementContainer>(container_);
  // The second round pushes the layer while its running flag is still set from the first, so it
  // shows that the flag is cleared on request and not merely left alone. The clock is moved to 5
  // each time to make the restart visible.
  for (bool playing : {true, false}) {
    SCOPED_TRACE(playing);
    GuestRef<ElementNode>(layer).clock = 5.0f;
    ElementContainerPushLayer(container_, layer, playing);
    EXPECT_EQ(float(GuestRef<ElementNode>(layer).clock), kElementNodeDefaultClock);
    EXPECT_EQ((GuestRef<ElementNode>(layer).flags & ElementNodeFlags::kRunning) != 0, playing);
  }
  ElementContainerPushLayer(container_, other, true);
  // An entry is a 4-byte guest address, so three pushes span 12 bytes.
  ASSERT_EQ(c.layers.end - c.layers.begin, 12u) << "the same layer twice gives two entries";
  EXPECT_EQ(GuestRef<be<uint32_t>>(c.layers.begin), layer);
  EXPECT_EQ(GuestRef<be<uint32_t>>(c.layers.begin + 4), layer);
  EXPECT_EQ(GuestRef<be<uint32_t>>(c.layers.begin + 8), other) << "the last pushed is on top";
  ElementCallSlot(container_, kNodeSlotDelete, uint32_t{1});
  container_ = 0;
  EXPECT_EQ(ElementCallSlot<uint32_t>(layer, kNodeSlotType), kNodeTypePlain) << "the layers outlive the container";
  // The container doesn't own its layers, so the test deletes each of them once, although layer
  // was listed twice.
  for (uint32_t n : {layer, other}) ElementCallSlot(n, kNodeSlotDelete, uint32_t{1});
}

}  // namespace
}  // namespace tarn::ui
