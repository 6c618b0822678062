// Check boxes and radio buttons: the looks of their states checked and not, toggling by
// activation, radio buttons that only ever set themselves and clear the buttons reached through
// radio-button neighbours, each once, however long the chain.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "game/core/guest_ref.h"
#include "tests/support/test_call_log.h"
#include "game/ui/element_calls.h"
#include "game/ui/element_check_box.h"
#include "game/ui/element_child.h"
#include "game/ui/element_handlers.h"
#include "game/ui/element_node.h"
#include "game/ui/element_owner.h"
#include "orvix/console/heaps.h"
#include "orvix/console/memory_routines.h"
#include "orvix/registration/guest_function.h"
#include "tests/support/element_tree.h"

namespace tarn::ui {

namespace {
// What CheckBoxTestHandlerEvent returns. SetUp puts it back to 0 before each test, so a test that
// wants its handlers to take the activation sets 1 in its own body.
uint32_t g_activation_answer = 0;
}  // namespace

uint32_t CheckBoxTestHandlerEvent(uint32_t handler, uint32_t control) {
  tarn::test::TestCallRecord("HandlerEvent", handler, control);
  return g_activation_answer;
}
TARN_GUEST_FUNCTION(CheckBoxTestHandlerEvent);

namespace {

using core::GuestRef;
using tarn::test::TestCall;

constexpr uint8_t kEnabled = ElementLinkFlags::kEnabled;
constexpr uint8_t kPressed = ElementLinkFlags::kPressed;
constexpr uint8_t kFocus = ElementLinkFlags::kFocused;
constexpr uint8_t kHovered = ElementLinkFlags::kHighlighted;

// Owns what the tests build: Block records every allocation and TearDown frees them together, so
// tests free nothing themselves. A test that calls Listen must also call ReleaseStacks before it
// ends, because the listening elements live in those blocks.
class ElementCheckBoxTest : public test::ElementTreeTest {
 protected:
  void SetUp() override {
    ElementTreeTest::SetUp();
    // A fatal assertion in the base SetUp returns only from that function, so without this check
    // the code below would run on a fixture that was not set up.
    if (HasFatalFailure()) return;
    tree_.emplace();
    ElementNodeTypeTablesStaticInit();
    ElementControlTablesStaticInit();
    box_behaviour_ = tree_->NewTarget(3);
    radio_behaviour_ = tree_->NewTarget(4);
    handler_table_ = Block(4 * kElementClassSlotCount);
    ElementClassTable& t = GuestRef<ElementClassTable>(handler_table_);
    // Slots 2 to 13 share one recorder, so the activation is logged whichever of them it arrives
    // through. The other slots stay zero from Block's clearing.
    for (uint32_t slot = 2; slot <= 13; ++slot) t.slots[slot] = TARN_GUEST_ADDRESS(CheckBoxTestHandlerEvent);
    g_activation_answer = 0;
  }
  void TearDown() override {
    for (uint32_t b : blocks_) orvix::console::GuestOperatorDelete(b);
    tree_.reset();
    ElementTreeTest::TearDown();
  }
  uint32_t Block(uint32_t size) {
    const uint32_t b = MallocThunk(size);
    EXPECT_NE(b, 0u);
    orvix::console::GuestMemset(b, 0, size);
    blocks_.push_back(b);
    return b;
  }
  // Box and Radio build the same ElementCheckBox structure; only the constructor and the behaviour
  // passed to it differ.
  uint32_t Box() { return ElementCheckBoxCtor(Block(sizeof(ElementCheckBox)), box_behaviour_); }
  uint32_t Radio() { return ElementRadioButtonCtor(Block(sizeof(ElementCheckBox)), radio_behaviour_); }
  // A handler that hears the activation (the handler stack keeps its storage in the test's blocks).
  void Listen(uint32_t element) {
    const uint32_t handler = Block(sizeof(ElementHandler));
    GuestRef<ElementHandler>(handler) = ElementHandler{handler_table_, 2, 1, {}};
    // The assertion leaves only Listen when it fails, so an element whose push failed is never put
    // on the list that ReleaseStacks walks.
    ASSERT_TRUE(ElementHandlerStackPush(element, handler));
    handler_stacks_.push_back(element);
  }
  void ReleaseStacks() {
    for (uint32_t e : handler_stacks_) ElementHandlerStackRelease(e);
    handler_stacks_.clear();
  }
  // S and Checked return references into guest memory, so a test can set up a state directly,
  // without going through the slots that notify.
  static uint8_t& S(uint32_t e) { return GuestRef<ElementControl>(e).base.flags; }
  static uint8_t& Checked(uint32_t e) { return GuestRef<ElementCheckBox>(e).checked; }
  // Directions as the tests use them: 0 is up, 1 is down, 3 is right and 2 is the way back from
  // right. A link is one-way, so a pair needs two calls.
  static void Link(uint32_t from, uint32_t direction, uint32_t to) {
    GuestRef<ElementControl>(from).neighbours[direction] = to;
  }
  // Counts the logged notifications whose second word is this element; each comparison adds 0 or
  // 1.
  size_t Notified(uint32_t e) const {
    size_t n = 0;
    for (const auto& c : CallsOf("TargetEnabledChanged")) n += c.words[1] == e;
    return n;
  }
  // Optional so that the tree is made after the base SetUp and destroyed before the base TearDown.
  std::optional<test::ElementTree> tree_;
  uint32_t box_behaviour_ = 0, radio_behaviour_ = 0, handler_table_ = 0;
  std::vector<uint32_t> blocks_, handler_stacks_;
};

TEST_F(ElementCheckBoxTest, TheLookOfACheckedBoxIsItsUncheckedLookPlusFive) {
  struct Case { uint8_t flags; uint32_t look; } cases[] = {
      {0, 2}, {kPressed | kHovered | kFocus, 2},           // disabled wins
      {kEnabled | kPressed | kHovered | kFocus, 1},        // then pressed
      {kEnabled | kHovered | kFocus, 4}, {kEnabled | kFocus, 3}, {kEnabled, 0},
  };
  for (const uint32_t e : {Box(), Radio()}) {
    // Both kinds must share one visual-state function, so the same table of looks serves them. An
    // enabled, focused element gives 3 unchecked and 3 + 5 = 8 checked.
    EXPECT_EQ(ElementSlotTarget(e, kLinkSlotVisualState), TARN_GUEST_ADDRESS(ElementCheckBoxVisualState));
    for (const Case& c : cases) {
      for (uint8_t checked : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "flags " << int(c.flags) << " checked " << int(checked));
        S(e) = c.flags;
        Checked(e) = checked;
        EXPECT_EQ(ElementCallSlot<uint32_t>(e, kLinkSlotVisualState), c.look + 5u * checked);
      }
    }
  }
}

TEST_F(ElementCheckBoxTest, ActivatingABoxTogglesItAndOnlyChangesNotify) {
  const uint32_t box = Box();
  Listen(box);
  g_activation_answer = 1;  // the handlers take the activation
  // Each step starts from the checked value the last one left: 0 to 1, back to 0, still 0 while
  // disabled, then 1 again. The order therefore matters, and the check after the loop relies on
  // the final 1.
  struct Step { uint8_t flags; uint32_t answer; uint8_t checked; size_t notified; } steps[] = {
      {kEnabled, 1, 1, 1}, {kEnabled, 1, 0, 1}, {0, 0, 0, 0}, {kEnabled | kPressed, 1, 1, 1},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << "flags " << int(s.flags));
    S(box) = s.flags;
    calls_.clear();
    EXPECT_EQ(ElementCallSlot<uint32_t>(box, kLinkSlotActivate), s.answer);
    EXPECT_EQ(Checked(box), s.checked);
    EXPECT_EQ(Notified(box), s.notified);
    EXPECT_EQ(CallsOf("HandlerEvent").size(), s.answer != 0 ? 1u : 0u) << "the activation reaches the handlers";
  }
  calls_.clear();
  // Comparing the whole word 0x101 with the stored 1 would see a change and notify.
  ElementCallSlot(box, kLinkSlotSetChecked, uint32_t{0x101});  // the low byte: already 1
  EXPECT_EQ(Notified(box), 0u) << "the value it already has notifies nobody";
  ReleaseStacks();
}

TEST_F(ElementCheckBoxTest, ARadioButtonIsNeverUncheckedByItsOwnActivation) {
  const uint32_t radio = Radio();
  Listen(radio);
  g_activation_answer = 1;
  S(radio) = 0;
  EXPECT_EQ(ElementCallSlot<uint32_t>(radio, kLinkSlotActivate), 0u) << "disabled";
  EXPECT_EQ(Checked(radio), 0);
  S(radio) = kEnabled;
  EXPECT_EQ(ElementCallSlot<uint32_t>(radio, kLinkSlotActivate), 1u);
  EXPECT_EQ(Checked(radio), 1);
  // Drops the first activation's record, so the empty HandlerEvent list below speaks for the
  // second activation alone.
  calls_.clear();
  EXPECT_EQ(ElementCallSlot<uint32_t>(radio, kLinkSlotActivate), 0u) << "already checked";
  EXPECT_EQ(Checked(radio), 1);
  EXPECT_TRUE(CallsOf("HandlerEvent").empty());
  ReleaseStacks();
}

TEST_F(ElementCheckBoxTest, CheckingARadioButtonClearsItsGroupOnceEachThroughRadioButtonsOnly) {
  // A ring a -> b -> c -> a (down links) with back links (up), d beside b, a box e beside c and a
  // radio button f reached only through e.
  const uint32_t a = Radio(), b = Radio(), c = Radio(), d = Radio(), e = Box(), f = Radio();
  Link(a, 1, b), Link(b, 1, c), Link(c, 1, a);
  Link(b, 0, a), Link(c, 0, b), Link(a, 0, c);
  Link(b, 3, d), Link(d, 2, b), Link(c, 3, e), Link(e, 3, f);
  // Written directly, so nothing is notified yet. Since a is already 1, setting it to 1 below
  // notifies nobody about a, yet its group must still be cleared. The check box e stops the walk,
  // which keeps f checked too.
  for (uint32_t x : {a, b, c, d, e, f}) Checked(x) = 1;
  Checked(c) = 0;
  calls_.clear();
  ElementCallSlot(a, kLinkSlotSetChecked, uint32_t{1});
  struct Expect { uint32_t element; uint8_t checked; size_t notified; } expected[] = {
      {a, 1, 0}, {b, 0, 1}, {c, 0, 0}, {d, 0, 1}, {e, 1, 0}, {f, 1, 0}};
  for (const Expect& x : expected) {
    SCOPED_TRACE(testing::Message() << "element " << std::hex << x.element);
    EXPECT_EQ(Checked(x.element), x.checked);
    EXPECT_EQ(Notified(x.element), x.notified) << "cleared once, and only when it was checked";
  }
  // Depth first, up before down: a's up is c (already clear), c's up is b, and b's right d is
  // cleared before the walk comes back to a's down link.
  std::vector<uint32_t> asked;
  for (const auto& call : CallsOf("TargetEnabledChanged")) asked.push_back(call.words[1]);
  EXPECT_EQ(asked, (std::vector<uint32_t>{b, d}));
  calls_.clear();
  // The single notification in the whole log is a's own.
  ElementCallSlot(a, kLinkSlotSetChecked, uint32_t{0});
  EXPECT_EQ(Checked(a), 0);
  EXPECT_EQ(Notified(a), 1u) << "unchecking clears no group";
  EXPECT_EQ(CallsOf("TargetEnabledChanged").size(), 1u);
}

TEST_F(ElementCheckBoxTest, AChainOfAHundredThousandRadioButtonsClearsWithoutDeepRecursion) {
  constexpr uint32_t kCount = 100000;
  // One block holds all the buttons side by side, so TearDown has a single allocation to free and
  // at(i) finds a button by arithmetic.
  const uint32_t block = Block(kCount * sizeof(ElementCheckBox));
  ASSERT_NE(block, 0u);
  auto at = [&](uint32_t i) { return block + i * uint32_t(sizeof(ElementCheckBox)); };
  for (uint32_t i = 0; i < kCount; ++i) {
    ElementRadioButtonCtor(at(i), radio_behaviour_);
    // Linked only once both ends are constructed. Every button also points back up, so the walk
    // has to cope with neighbours it has already visited.
    if (i > 0) Link(at(i - 1), 1, at(i)), Link(at(i), 0, at(i - 1));
  }
  // Buttons 99999 and 50000 are the only checked ones, so reaching them means passing long runs of
  // buttons that are already clear.
  Checked(at(kCount - 1)) = 1;
  Checked(at(kCount / 2)) = 1;
  tarn::test::TestCallLogInstall(nullptr);  // a hundred thousand kind questions need no record
  ElementRadioButtonSetChecked(at(0), 1);
  // Logging goes back to calls_, which CallsOf depends on, as soon as the long walk is over.
  tarn::test::TestCallLogInstall(&calls_);
  EXPECT_EQ(Checked(at(0)), 1);
  EXPECT_EQ(Checked(at(kCount / 2)), 0);
  EXPECT_EQ(Checked(at(kCount - 1)), 0) << "the far end of the chain is reached";
}

}  // namespace
}  // namespace tarn::ui
