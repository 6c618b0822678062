// The text behaviour: each child's override text and value from the tables or the defaults, the
// children drawn inside the part's record and colour with the overrides cleared after each, a
// draw that removes siblings, and the bounds from the zero rectangle moved by the part's offset.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/ui/element_calls.h"
#include "game/ui/element_child.h"
#include "game/ui/element_draw_state.h"
#include "game/ui/element_framework.h"
#include "game/ui/element_keys.h"
#include "game/ui/element_node.h"
#include "game/ui/element_owner.h"
#include "game/ui/element_text_behavior.h"
#include "orvix/console/heaps.h"
#include "orvix/console/string_routines.h"
#include "orvix/registration/guest_function.h"
#include "tests/support/element_tree.h"

namespace tarn::ui {

using core::GuestRef;

namespace {
// A copy of the draw state as one child saw it during its call. The text is copied out into a host
// string because the overrides are cleared again before the test can look at them.
struct Seen {
  uint32_t target;
  std::u16string text;
  bool has_text;
  uint32_t value;
  uint8_t color_depth;
};
// Filled by both the draw and the bounds function, in the order in which the children are called.
std::vector<Seen> g_seen;
uint32_t g_removing_node = 0;  // a child's draw leaves only the first child of this node

// Takes the snapshot from the current draw state, which must exist by then. A null text and an
// empty one would both give an empty string, so has_text keeps them apart, and the length is read
// only when the pointer is not null.
Seen SeeNow(uint32_t target) {
  const ElementDrawState& s = GuestRef<ElementDrawState>(*g_element_draw_state);
  Seen seen{target, {}, s.override_text != 0u, s.override_value, s.color_depth};
  if (seen.has_text) {
    for (uint32_t i = 0, n = orvix::console::GuestWcslen(s.override_text); i < n; ++i) {
      seen.text.push_back(char16_t(GuestRef<be<uint16_t>>(s.override_text + 2 * i).get()));
    }
  }
  return seen;
}
}  // namespace

// Records first, then, if a node is named, cuts its list to a single 4-byte link. The removed
// children are not freed; they only drop out of the list while the caller is still walking it.
void BehaviorTestChildDraw(uint32_t target) {
  g_seen.push_back(SeeNow(target));
  if (g_removing_node != 0) {
    ElementPtrVector& links = GuestRef<ElementNode>(g_removing_node).links;
    links.end = links.begin + 4u;
  }
}
TARN_GUEST_FUNCTION(BehaviorTestChildDraw);
// Answers with the rectangle stored behind the target's first word, and records the state so that
// a test can see which overrides were set while measuring.
void BehaviorTestChildBounds(uint32_t target, uint32_t rect) {
  g_seen.push_back(SeeNow(target));
  GuestRef<ElementRect16>(rect) = GuestRef<ElementRect16>(target + 4);
}
TARN_GUEST_FUNCTION(BehaviorTestChildBounds);

namespace {

class ElementTextBehaviorTest : public test::ElementTreeTest {
 protected:
  void SetUp() override {
    ElementTreeTest::SetUp();
    if (HasFatalFailure()) return;
    tree_.emplace();
    ElementNodeTypeTablesStaticInit();
    ElementControlTablesStaticInit();
    ElementTablesStaticInit();
    ElementPartTablesStaticInit();
    // The children's functions read the draw state through its global, so it has to exist before
    // the first draw or bounds call.
    ElementDrawStateCreate();
    *g_element_default_colour = 0xFFFFFFFFu;  // the part's colour: the children are shown
    g_seen.clear();
    g_removing_node = 0;
    // Only draw and bounds are filled in; the children have no delete function.
    child_table_ = MallocThunk(sizeof(ElementClassTable));
    GuestRef<ElementClassTable>(child_table_) = ElementClassTable{};
    GuestRef<ElementClassTable>(child_table_).slots[kTargetSlotDraw] = TARN_GUEST_ADDRESS(BehaviorTestChildDraw);
    GuestRef<ElementClassTable>(child_table_).slots[kTargetSlotBounds] = TARN_GUEST_ADDRESS(BehaviorTestChildBounds);
    behavior_ = orvix::console::GuestOperatorNew(sizeof(ElementTextBehavior));
    ElementTextBehaviorCtor(behavior_);
    node_ = ElementNodeCreateByType(kNodeTypeContainer);
    B().named.target = node_;
  }
  void TearDown() override {
    // The fixture deletes the node itself further down, so the behaviour is parted from it before
    // its own delete runs.
    B().named.target = 0;
    ElementCallSlot(behavior_, kTargetSlotDelete, uint32_t{1});
    // Setting end to begin empties the list, so the node's delete finds no children. Their table
    // has a null delete slot, and a call through it would fail.
    GuestRef<ElementNode>(node_).links.end = GuestRef<ElementNode>(node_).links.begin;  // the children are blocks
    ElementCallSlot(node_, kNodeSlotDelete, uint32_t{1});
    ElementDrawStateDestroy();
    tree_.reset();
    ElementTreeTest::TearDown();
  }
  ElementTextBehavior& B() const { return GuestRef<ElementTextBehavior>(behavior_); }
  // A child element with the id whose target reports bounds.
  uint32_t AddChild(uint32_t id, ElementRect16 bounds = {}) {
    // Twelve bytes: the class table word, then four 16-bit edges from offset 4, where the bounds
    // function reads them.
    const uint32_t target = MallocThunk(12);
    GuestRef<be<uint32_t>>(target) = child_table_;
    GuestRef<ElementRect16>(target + 4) = bounds;
    const uint32_t child = MallocThunk(sizeof(ElementChildLink));
    ElementCtor(child, target);
    // Written after the constructor has set up the block. This id is what the text and value
    // tables are matched against.
    GuestRef<ElementChildLink>(child).name_id = id;
    EXPECT_TRUE(ElementThunkThisPlus4B(node_, child));
    // Returns the target and not the child link, because the target is what the draw and bounds
    // functions receive and record.
    return target;
  }
  // Sets the string up as an empty in-place one before assigning, so it works on raw memory such
  // as a new table entry. The old contents are not released. The units are stored big-endian, and
  // their count is passed explicitly, so no terminator has to be written.
  static void Assign(uint32_t string, const std::u16string& s) {
    GuestRef<ElementWideString>(string) = ElementWideString{};
    GuestRef<ElementWideString>(string).capacity = kWideStringInPlaceCapacity;
    const uint32_t units = MallocThunk(uint32_t(2 * s.size() + 2));
    for (size_t i = 0; i < s.size(); ++i) GuestRef<be<uint16_t>>(units + 2 * uint32_t(i)) = s[i];
    ASSERT_TRUE(ElementWideStringAssign(string, units, uint32_t(s.size())));
  }
  // The tables: texts for ids 5 and 7 (one past the in-place units), values 50 for 5 and 0 for 6.
  void FillTables() {
    const uint32_t texts = MallocThunk(sizeof(ElementPtrVector));
    const uint32_t entries = orvix::console::GuestOperatorNew(2 * sizeof(TextTableEntry));
    GuestRef<TextTableEntry>(entries).id = 5;
    // The string sits inside the entry, straight after its 4-byte id.
    Assign(entries + 4, u"five");
    GuestRef<TextTableEntry>(entries + sizeof(TextTableEntry)).id = 7;
    Assign(entries + sizeof(TextTableEntry) + 4, u"seven or more");
    // The vector is begin, end and capacity end; the last two are equal because the block is
    // exactly full.
    GuestRef<ElementPtrVector>(texts) = ElementPtrVector{entries, entries + 2 * uint32_t(sizeof(TextTableEntry)),
                                                         entries + 2 * uint32_t(sizeof(TextTableEntry))};
    B().text_table = texts;
    const uint32_t values = MallocThunk(sizeof(ElementPtrVector));
    const uint32_t v = orvix::console::GuestOperatorNew(2 * sizeof(ValueTableEntry));
    GuestRef<ValueTableEntry>(v) = ValueTableEntry{5, 50};
    // Value entries are 8 bytes, an id and a value, so the second lies at 8 and the end at 16. Id
    // 7 is left out on purpose, and id 6 has an entry whose value is 0, giving two ways to reach
    // the default of 9.
    GuestRef<ValueTableEntry>(v + 8) = ValueTableEntry{6, 0};
    GuestRef<ElementPtrVector>(values) = ElementPtrVector{v, v + 16, v + 16};
    B().value_table = values;
    B().default_value = 9;
  }
  const ElementDrawState& S() const { return GuestRef<ElementDrawState>(*g_element_draw_state); }

  std::optional<test::ElementTree> tree_;
  uint32_t child_table_ = 0, behavior_ = 0, node_ = 0;
};

TEST_F(ElementTextBehaviorTest, EachChildDrawsWithItsEntryOrTheDefaultsAndTheOverridesEndCleared) {
  FillTables();
  // The order in which the children are added is also the order in which the draws are expected.
  const uint32_t five = AddChild(5), six = AddChild(6), seven = AddChild(7);
  struct Case {
    const char* name;
    std::u16string default_text;
    std::vector<Seen> seen;
  };
  // Child 5 finds both entries: "five" and 50. Child 6 has no text entry and a value of 0, so it
  // takes the default text and 9. Child 7 has a text but no value entry, so it also gets 9. With
  // an empty default text child 6 must see a null pointer, not an empty string. The last number of
  // a row is not compared.
  const Case cases[] = {
      {"default text", u"dflt", {{five, u"five", true, 50, 0}, {six, u"dflt", true, 9, 0}, {seven, u"seven or more", true, 9, 0}}},
      {"empty default: no text", u"", {{five, u"five", true, 50, 0}, {six, u"", false, 9, 0}, {seven, u"seven or more", true, 9, 0}}},
  };
  // Kept from before the draws: whatever the behaviour pushes must be popped again, so all three
  // have to return to these figures after every case.
  const uint8_t depth = S().color_depth, records = S().record_count, states = S().state_depth;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Assign(behavior_ + uint32_t(offsetof(ElementTextBehavior, default_text)), c.default_text);
    g_seen.clear();
    ElementCallSlot(behavior_, kTargetSlotDraw);
    // Stops on a different count, since the loop below indexes the expected rows by the same i.
    ASSERT_EQ(g_seen.size(), c.seen.size());
    for (size_t i = 0; i < g_seen.size(); ++i) {
      EXPECT_EQ(g_seen[i].target, c.seen[i].target);
      EXPECT_EQ(g_seen[i].text, c.seen[i].text);
      EXPECT_EQ(g_seen[i].has_text, c.seen[i].has_text);
      EXPECT_EQ(g_seen[i].value, c.seen[i].value) << "a value entry of 0 is no entry";
      EXPECT_EQ(g_seen[i].color_depth, depth + 1) << "inside the part's colour";
    }
    EXPECT_EQ(S().override_text, 0u);
    EXPECT_EQ(S().override_value, 0u);
    EXPECT_EQ(S().color_depth, depth);
    EXPECT_EQ(S().record_count, records);
    EXPECT_EQ(S().state_depth, states);
  }
}

// After the first draw the list's end is one link past its beginning. A draw that had saved the
// end or the count beforehand would go on to the second and third child; one that looks at the
// list again stops after one.
TEST_F(ElementTextBehaviorTest, AChildThatRemovesItsSiblingsEndsTheDraw) {
  const uint32_t first = AddChild(1);
  AddChild(2);
  AddChild(3);
  g_removing_node = node_;
  ElementTextBehaviorDraw(behavior_);
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_EQ(g_seen[0].target, first);
}

TEST_F(ElementTextBehaviorTest, BoundsUniteTheChildrenWithTheZeroRectangleAndMoveByTheOffset) {
  const uint32_t rect = MallocThunk(sizeof(ElementRect16));
  GuestRef<ElementRect16>(rect) = ElementRect16{1, 2, 3, 4};
  // Without a node there is nothing to measure, and the output rectangle keeps its values while
  // its address is still returned.
  B().named.target = 0;
  EXPECT_EQ(ElementTextBehaviorGetBounds(behavior_, rect), rect);
  EXPECT_EQ(GuestRef<ElementRect16>(rect).right, 2) << "no node: untouched";
  B().named.target = node_;
  FillTables();
  AddChild(5, ElementRect16{10, 20, 10, 20});
  // The offset belongs to the behaviour's part, not to the behaviour or its node.
  GuestRef<ElementPartOrigin>(B().part).origin = ElementPoint16{3, -4};
  ElementCallSlot(behavior_, kTargetSlotBounds, rect);
  const ElementRect16 r = GuestRef<ElementRect16>(rect);
  // The edges are given as left, right, top, bottom. Uniting 10, 20, 10, 20 with the zero
  // rectangle gives 0, 20, 0, 20, and moving by 3 and -4 gives 3, 23, -4, 16.
  EXPECT_EQ(r.left, 3);
  EXPECT_EQ(r.right, 23);
  EXPECT_EQ(r.top, -4);
  EXPECT_EQ(r.bottom, 16);
  // One entry for one child; the earlier call without a node added none.
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_EQ(g_seen[0].text, u"five") << "measured with its override text";
  EXPECT_EQ(S().override_text, 0u);
  AddChild(6, ElementRect16{-30, -5, 2, 8});
  ElementTextBehaviorGetBounds(behavior_, rect);
  // The second child reaches left to -30, which moves to -27. Its right edge of -5 adds nothing,
  // so the right stays at 20 + 3 = 23.
  EXPECT_EQ(GuestRef<ElementRect16>(rect).left, -27);
  EXPECT_EQ(GuestRef<ElementRect16>(rect).right, 23);
}

}  // namespace
}  // namespace tarn::ui
