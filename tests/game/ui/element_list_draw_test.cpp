// The list box's drawing pass as the template elements see it: each section placed on the record
// stack at its rectangle, rows stepping by their height plus the spacing, the row's or cell's text
// and value published while a template child draws, the cursor cell's step only while
// highlighting shows, the list box's tint on the colour stack, and every stack back where it was
// afterwards (also when it was already full). Also the state stack's push and pop by mode.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/ui/element_calls.h"
#include "game/ui/element_child.h"
#include "game/ui/element_colour.h"
#include "game/ui/element_draw.h"
#include "game/ui/element_draw_state.h"
#include "game/ui/element_keys.h"
#include "game/ui/element_list_box.h"
#include "game/ui/element_node.h"
#include "game/ui/element_owner.h"
#include "orvix/console/heaps.h"
#include "orvix/console/memory_routines.h"
#include "orvix/registration/guest_function.h"
#include "tests/support/element_tree.h"

namespace tarn::ui {

// What one template child saw of the drawing state when it drew.
struct ListDrawSeen {
  uint32_t target;
  // Copied unit by unit at draw time, because the published pointer is back to 0 once the pass is
  // over.
  std::u16string text;
  uint32_t value;
  int16_t x, y;  // the top record's position
  // Counts the record the child draws under, so 1 means that earlier sections and rows have
  // dropped theirs.
  uint32_t records;
  float colour[4];
};
// The recorders below are free functions reached by guest address and know only their target, so
// what they see goes into globals that SetUp clears.
std::vector<ListDrawSeen> g_list_draw_seen;
// The last clock each target was advanced to (the cursor cell's step).
std::vector<std::pair<uint32_t, float>> g_list_draw_advanced;

// Works from the global state pointer as a real target would, and copies by value, since the pass
// changes the state again as soon as this returns.
void ListDrawTestDraw(uint32_t target) {
  const ElementDrawState& s = core::GuestRef<ElementDrawState>(*g_element_draw_state);
  ListDrawSeen d{target, {}, s.override_value, 0, 0, s.record_count, {}};
  // The text is big-endian 16-bit units. The walk ends at a null pointer, at the zero unit or
  // after 64 units, so a text without an end fails a comparison and does not hang the test.
  for (uint32_t t = s.override_text; t != 0 && d.text.size() < 64; t += 2) {
    const uint16_t c = core::GuestRef<be<uint16_t>>(t);
    if (c == 0) break;
    d.text.push_back(char16_t(c));
  }
  // The record count is a number of entries, so the top one is at count - 1. With 0 records, or a
  // count above the capacity, x and y stay 0 and nothing is read outside the array.
  if (s.record_count > 0 && s.record_count <= kElementDrawStackEntries) {
    d.x = s.records[s.record_count - 1].origin.x;
    d.y = s.records[s.record_count - 1].origin.y;
  }
  // Unlike the record count, the colour depth is itself the index of the entry in use: depth 0
  // means the base entry, not an empty stack.
  for (uint32_t i = 0; i < 4; ++i) d.colour[i] = s.colors[s.color_depth].v[i];
  g_list_draw_seen.push_back(d);
}
TARN_GUEST_FUNCTION(ListDrawTestDraw);
// Gives each recording target the same rectangle. Its last number is the row height that
// kRowHeight repeats, so the two have to change together.
void ListDrawTestBounds(uint32_t, uint32_t rect) { core::GuestRef<ElementRect16>(rect) = ElementRect16{0, 100, 0, 20}; }
TARN_GUEST_FUNCTION(ListDrawTestBounds);
// Adds one entry per call, so the list's length tells how many cells were stepped and its order
// tells which.
void ListDrawTestAdvance(uint32_t target, float clock, float) { g_list_draw_advanced.push_back({target, clock}); }
TARN_GUEST_FUNCTION(ListDrawTestAdvance);
// Fills the running and clock slots, whose calls these tests do not look at.
void ListDrawTestIgnore(uint32_t) {}
TARN_GUEST_FUNCTION(ListDrawTestIgnore);
// Replaces only the type answer of the node class, so that a template is taken as one with a table
// of steps.
uint32_t ListDrawTestSteppedType(uint32_t) { return kNodeTypeStepTable; }
TARN_GUEST_FUNCTION(ListDrawTestSteppedType);

namespace {

using core::GuestRef;

constexpr int16_t kRowHeight = 20;
// Factor between a step table's entry and the node's clock: entry 30 becomes 30 * 100 frame
// durations.
constexpr uint32_t kStepLength = 100;

// Sets up a factory-made host with its list box, a zeroed drawing state and templates whose
// children only record. Guest memory taken through Block lives until TearDown. The host is deleted
// on its own, and the list box goes with it.
class ListDrawTest : public test::ElementTreeTest {
 protected:
  void SetUp() override {
    ElementTreeTest::SetUp();
    // A fatal failure in the base SetUp returns only from that function, so it has to be asked for
    // here before guest memory is used.
    if (HasFatalFailure()) return;
    // The class tables are filled before the factory makes anything and before the node table is
    // copied below.
    ElementNodeTablesStaticInit();
    ElementNamedTablesStaticInit();
    ElementListBoxTablesStaticInit();
    ElementControlTablesStaticInit();
    ElementObjectRegistryCreate();
    tree_.emplace();  // an owner whose text lock the pass holds around the rows
    // The globals outlive a test, so the draws of the one before would otherwise be counted here.
    g_list_draw_seen.clear();
    g_list_draw_advanced.clear();
    // One 4-byte address per class slot. Slots not assigned below stay 0, so a drawing pass that
    // starts calling another slot needs a recorder for it here.
    target_table_ = Block(4 * kElementClassSlotCount);
    ElementClassTable& t = GuestRef<ElementClassTable>(target_table_);
    t.slots[kTargetSlotBounds] = TARN_GUEST_ADDRESS(ListDrawTestBounds);
    t.slots[kTargetSlotAdvance] = TARN_GUEST_ADDRESS(ListDrawTestAdvance);
    t.slots[kTargetSlotDraw] = TARN_GUEST_ADDRESS(ListDrawTestDraw);
    for (uint32_t slot : {kTargetSlotRunning, kTargetSlotClock}) t.slots[slot] = TARN_GUEST_ADDRESS(ListDrawTestIgnore);
    stepped_table_ = Block(4 * kElementClassSlotCount);
    // The whole node table is copied first and one slot replaced after it. The other way round,
    // the copy would undo the replacement.
    GuestRef<ElementClassTable>(stepped_table_) = *g_element_node_table;
    GuestRef<ElementClassTable>(stepped_table_).slots[kNodeSlotType] = TARN_GUEST_ADDRESS(ListDrawTestSteppedType);

    state_ = Block(sizeof(ElementDrawState));
    // The block is zeroed, which would make the base colour all 0. Ones are the neutral factor, so
    // a tint multiplied in shows unchanged.
    for (auto& c : S().colors[0].v) c = 1.0f;
    *g_element_draw_state = state_;
    // The list box is not made directly: it is the target of the host's child link, which is where
    // box_ comes from.
    host_ = ElementCreateByKind(0, kElementKindTextBlock);
    ASSERT_NE(host_, 0u);
    box_ = GuestRef<ElementChildLink>(host_).target;
    ASSERT_NE(box_, 0u);
    text_ = Block(512);
  }
  void TearDown() override {
    // The host goes first, while the template nodes its list box points to still exist. It is 0
    // when SetUp stopped early, as TearDown runs even then.
    if (host_ != 0) ElementCallSlot(host_, kLinkSlotDelete, uint32_t{1});
    for (uint32_t n : nodes_) {
      // With end moved to begin the destructor finds no children. They belong to blocks_ and are
      // released once, in the loop below.
      GuestRef<ElementNode>(n).links.end = GuestRef<ElementNode>(n).links.begin;  // the children are blocks
      ElementNodeDtor(n);
    }
    *g_element_draw_state = 0u;
    // Comes after the node destructors, since the nodes themselves lie in these blocks.
    for (uint32_t b : blocks_) orvix::console::GuestOperatorDelete(b);
    // Ends the tree while the base fixture is still up. Left to the optional's own destructor, it
    // would end after the base TearDown.
    tree_.reset();
    ElementTreeTest::TearDown();
  }
  // Returns zeroed guest memory that blocks_ owns. A caller must not release it, or TearDown would
  // do so a second time.
  uint32_t Block(uint32_t size) {
    const uint32_t b = MallocThunk(size);
    orvix::console::GuestMemset(b, 0, size);
    blocks_.push_back(b);
    return b;
  }
  ElementListBox& L() { return GuestRef<ElementListBox>(box_); }
  ElementDrawState& S() { return GuestRef<ElementDrawState>(state_); }
  // Writes to the first half of the shared text block, so the next call overwrites the text. The
  // loop runs to i == size to add the zero unit, and 256 bytes leave room for 127 units before it.
  uint32_t Wide(const std::u16string& s) {
    for (size_t i = 0; i <= s.size(); ++i) GuestRef<be<uint16_t>>(text_ + 2 * i) = i < s.size() ? s[i] : 0;
    return text_;
  }
  // Uses the second half of the block, from byte 256, so a narrow and a wide text can be in use at
  // once. It holds 255 characters and the zero.
  uint32_t Narrow(const std::string& s) {
    for (size_t i = 0; i <= s.size(); ++i) GuestRef<uint8_t>(text_ + 256 + i) = i < s.size() ? uint8_t(s[i]) : 0;
    return text_ + 256;
  }
  // Gives the key a template child needs to belong to the column of that name. The hash comes back
  // through guest memory, hence the 4-byte block.
  uint32_t Hash(const std::string& name) {
    const uint32_t out = Block(4);
    ElementNameCrc32(out, Narrow(name));
    return GuestRef<be<uint32_t>>(out);
  }
  // An active template node (plain, or stepped with steps 0, 10, 20, 30, 40) whose children are
  // recording targets keyed by the words given.
  uint32_t Template(std::vector<uint32_t> keys, bool stepped = false) {
    // The block has the stepped node's size even for a plain template, so the step table fields
    // below lie inside it.
    const uint32_t node = ElementNodeCtor(Block(sizeof(ElementSteppedNode)));
    nodes_.push_back(node);
    // The bit is added to the flags the constructor left, not written over them.
    GuestRef<ElementNode>(node).flags = uint8_t(GuestRef<ElementNode>(node).flags | ElementNodeFlags::kActive);
    GuestRef<ElementNode>(node).step_length = int32_t(kStepLength);
    if (stepped) {
      // The class is changed after construction, because the constructor would set its own table
      // again.
      GuestRef<ElementNode>(node).class_table = stepped_table_;
      const uint32_t table = Block(20);
      for (uint32_t i = 0; i < 5; ++i) GuestRef<be<uint32_t>>(table + 4 * i) = 10 * i;
      GuestRef<ElementSteppedNode>(node).table_begin = table;
      // The end is one past the last entry: 5 entries of 4 bytes make 20.
      GuestRef<ElementSteppedNode>(node).table_end = table + 20;
    }
    for (uint32_t key : keys) {
      const uint32_t target = Block(4);
      // A target is nothing but its class table's address. A recorder that read a field beyond
      // these 4 bytes would read outside the block.
      GuestRef<be<uint32_t>>(target) = target_table_;
      const uint32_t child = Block(sizeof(ElementChildLink));
      // A child whose key is the hash of a declared column shows that column's cell. Keys such as
      // 0x1234, which no column in its test has, show the row's text.
      GuestRef<ElementChildLink>(child).name_id = key;
      GuestRef<ElementChildLink>(child).target = target;
      GuestRef<ElementChildLink>(child).state = kElementVisible;
      // EXPECT and not ASSERT, since a fatal assertion cannot be used in a function that returns a
      // value.
      EXPECT_TRUE(ElementThunkThisPlus4B(node, child));
    }
    return node;
  }
  // The node's links are a vector of 4-byte child addresses, so child j is at begin + 4 * j. There
  // is no range check: j must be below the number of keys given to Template.
  uint32_t TargetOf(uint32_t node, uint32_t j) {
    const uint32_t child = GuestRef<be<uint32_t>>(GuestRef<ElementNode>(node).links.begin + 4 * j);
    return GuestRef<ElementChildLink>(child).target;
  }
  // Adds "r0", "r1" and so on, the digit starting again after 9, with the row number as value. The
  // check on the returned index holds only if the list is empty at the start.
  void AddRows(uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
      ASSERT_EQ(ElementListBoxAddRow(box_, Wide(u"r" + std::u16string(1, char16_t(u'0' + i % 10))), i), i);
    }
  }
  // For tests that begin with empty stacks. The test with full stacks compares with its own
  // starting depths.
  void ExpectStacksBack() {
    EXPECT_EQ(S().record_count, 0u);
    EXPECT_EQ(S().state_depth, 0u);
    EXPECT_EQ(S().color_depth, 0u);
    EXPECT_EQ(S().override_text, 0u);
  }

  // Optional so that the tree is made after the base SetUp and ended before the base TearDown, not
  // with the fixture object.
  std::optional<test::ElementTree> tree_;
  uint32_t host_ = 0, box_ = 0, state_ = 0, text_ = 0, target_table_ = 0, stepped_table_ = 0;
  std::vector<uint32_t> nodes_, blocks_;
};

TEST_F(ListDrawTest, SectionsArePlacedAtTheirRectanglesAndRowsStepByHeightPlusSpacing) {
  struct Case {
    const char* name;
    uint8_t max_visible;
    // Signed, as rows may overlap: -2 makes a step of 18 from a height of 20.
    int8_t spacing;
    int16_t first;
    uint32_t rows_drawn;
  };
  for (const Case& c : {Case{"three rows, spacing -2", 3, -2, 0, 3}, Case{"rows shown 0", 0, 4, 0, 0},
                        Case{"a window from row 2", 2, 5, 2, 2}}) {
    SCOPED_TRACE(c.name);
    g_list_draw_seen.clear();
    const uint32_t header = Template({0}), rows = Template({0}), footer = Template({0});
    L().header_template.target = header;
    L().rows_template.target = rows;
    L().footer_template.target = footer;
    L().max_visible = c.max_visible;
    L().row_spacing = c.spacing;
    // The cases share one list box, so the rows go before AddRows, which expects its first index
    // to be 0.
    ElementListBoxClearRows(box_);
    AddRows(5);
    // A relayout would bring the window back to the selection (row 0).
    L().first_visible = c.first;
    if (c.first == 0) L().flags = uint8_t(L().flags | ElementListBoxFlags::kLayoutDirty);
    ElementListBoxDraw(box_);
    EXPECT_EQ(L().flags & ElementListBoxFlags::kLayoutDirty, 0) << "the pass lays out once";
    // The 2 are the header and the footer, which draw once each even when no row is shown.
    ASSERT_EQ(g_list_draw_seen.size(), c.rows_drawn + 2);
    const ListDrawSeen& h = g_list_draw_seen.front();
    EXPECT_EQ(h.target, TargetOf(header, 0));
    EXPECT_EQ(h.x, L().header_area.left);
    EXPECT_EQ(h.y, L().header_area.top);
    EXPECT_EQ(h.records, 1u);
    EXPECT_TRUE(h.text.empty()) << "no text is published for the header";
    for (uint32_t i = 0; i < c.rows_drawn; ++i) {
      const ListDrawSeen& r = g_list_draw_seen[1 + i];
      EXPECT_EQ(r.target, TargetOf(rows, 0));
      EXPECT_EQ(r.x, L().rows_area.left);
      // The offset counts from the start of the window, not from row 0. With spacing -2 the rows
      // lie at 0, 18 and 36 below the top; in the window from row 2 with spacing 5, rows 2 and 3
      // lie at 0 and 25.
      EXPECT_EQ(r.y, L().rows_area.top + int32_t(i) * (kRowHeight + c.spacing)) << i;
      EXPECT_EQ(r.text, u"r" + std::u16string(1, char16_t(u'0' + c.first + i)));
      EXPECT_EQ(r.records, 1u) << "one record per row, dropped after it";
    }
    const ListDrawSeen& f = g_list_draw_seen.back();
    EXPECT_EQ(f.target, TargetOf(footer, 0));
    EXPECT_EQ(f.x, L().footer_area.left);
    EXPECT_EQ(f.y, L().footer_area.top);
    // The row drawn last stays noted, by its number in the list: 0 + 3 - 1 = 2, and 2 + 2 - 1 = 3
    // for the window. With no rows 0 is expected, although the first case left 2.
    EXPECT_EQ(L().drawn_row, c.rows_drawn == 0 ? 0 : c.first + int16_t(c.rows_drawn) - 1);
    ExpectStacksBack();
  }
}

TEST_F(ListDrawTest, ChildrenOfAColumnShowTheirCellAndTheOthersTheRowText) {
  const uint32_t a = Hash("a"), b = Hash("b");
  // The middle child's key names no column, which puts the row's own text between the two cells.
  const uint32_t rows = Template({a, 0x1234, b});
  L().rows_template.target = rows;
  L().max_visible = 3;
  AddRows(3);
  // Asking for a name declares its column, so the order of these two lines decides the indices
  // used below.
  ASSERT_EQ(ElementListBoxColumnIndexByName(box_, Narrow("a")), 0u);
  ASSERT_EQ(ElementListBoxColumnIndexByName(box_, Narrow("b")), 1u);
  for (int16_t row : {0, 1}) {
    // Each call reuses the same guest text, so the expected list below also shows that a cell
    // keeps its own copy.
    ElementListBoxSetCellTextW(box_, row, 0, Wide(u"a" + std::u16string(1, char16_t(u'0' + row))));
    ElementListBoxSetCellTextW(box_, row, 1, Wide(u"b" + std::u16string(1, char16_t(u'0' + row))));
    // The cells are looked up only after both texts are set, as a row has no cells before the
    // first one is given.
    const uint32_t cells = GuestRef<ElementListRow>(ElementListRowAt(box_, uint32_t(row))).cells.v.begin;
    // Cell 1 is one cell size past the first. Its word28 is the value published with the text: 70
    // in row 0 and 71 in row 1, while column a's cells keep 0.
    GuestRef<ElementListCell>(cells + sizeof(ElementListCell)).word28 = 70u + uint32_t(row);
  }
  ElementListBoxDraw(box_);
  // Row 2's cells were never set: it has none, and its children draw like one of no column.
  const std::vector<std::pair<std::u16string, uint32_t>> expected = {
      {u"a0", 0}, {u"r0", 0}, {u"b0", 70}, {u"a1", 0}, {u"r1", 0}, {u"b1", 71}, {u"r2", 0}, {u"r2", 0}, {u"r2", 0}};
  ASSERT_EQ(g_list_draw_seen.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(g_list_draw_seen[i].text, expected[i].first) << i;
    EXPECT_EQ(g_list_draw_seen[i].value, expected[i].second) << i;
    // Three children draw per row, so draw 5 is child 2 of row 1.
    EXPECT_EQ(g_list_draw_seen[i].target, TargetOf(rows, uint32_t(i % 3))) << i;
  }
  EXPECT_EQ(S().override_value, 0u);
  ExpectStacksBack();
}

TEST_F(ListDrawTest, TheCursorCellTakesStepThreeOnlyWhileHighlightingShows) {
  const uint32_t a = Hash("a"), b = Hash("b");
  const uint32_t rows = Template({a, b}, true);
  L().rows_template.target = rows;
  L().max_visible = 2;
  AddRows(2);
  ElementListBoxColumnIndexByName(box_, Narrow("a"));
  ElementListBoxColumnIndexByName(box_, Narrow("b"));
  for (int16_t row : {0, 1}) {
    // The cells have to exist, since a row without them has no cell to step.
    for (int8_t col : {0, 1}) ElementListBoxSetCellTextW(box_, row, col, Wide(u"c"));
  }
  L().selected = 1;
  L().column_cursor = 1;
  // Step 3 is the fourth table entry, 30, so the clock is 30 * 100 frame durations.
  const float step3 = 30.0f * kStepLength * kElementFrameDuration;
  struct Case {
    const char* name;
    uint8_t flags;
    bool highlighted;
  };
  // Bit 0x20 shows the highlight only together with the host's focus or with 0x10. The first and
  // last cases each leave out one half of a pair.
  for (const Case& c : {Case{"0x20 without focus", ElementListBoxFlags::kHighlightB, false},
                        Case{"0x20 with the host focused", ElementListBoxFlags::kHighlightB | ElementListBoxFlags::kHostFocused, true},
                        Case{"0x20 with 0x10", ElementListBoxFlags::kHighlightB | ElementListBoxFlags::kHighlightC, true},
                        Case{"focus without 0x20", ElementListBoxFlags::kHostFocused, false}}) {
    SCOPED_TRACE(c.name);
    g_list_draw_advanced.clear();
    // Assigned whole, so that no bit from the case before takes part.
    L().flags = c.flags;  // column moves enabled: cell states are set
    ElementListBoxDraw(box_);
    ASSERT_EQ(g_list_draw_advanced.size(), 4u) << "one step per drawn cell";
    for (size_t i = 0; i < 4; ++i) {
      // Two rows of two children draw as (0,0), (0,1), (1,0), (1,1), so index 3 is the cursor's
      // cell. The other three go to step 0, whose clock is 0.
      const bool cursor = i == 3;  // row 1, column 1
      EXPECT_EQ(g_list_draw_advanced[i].first, TargetOf(rows, uint32_t(i % 2)));
      EXPECT_FLOAT_EQ(g_list_draw_advanced[i].second, cursor && c.highlighted ? step3 : 0.0f) << i;
    }
  }
  // With column moves disabled no cell state is set; each row draws with its own clock.
  g_list_draw_advanced.clear();
  L().flags = ElementListBoxFlags::kColumnMovesDisabled | ElementListBoxFlags::kHighlightB | ElementListBoxFlags::kHostFocused;
  // Only row 1 gets a clock of its own. It draws last, so the shared template node is left with
  // this value.
  GuestRef<ElementListRow>(ElementListRowAt(box_, 1)).clock = 0.75f;
  ElementListBoxDraw(box_);
  EXPECT_TRUE(g_list_draw_advanced.empty());
  EXPECT_FLOAT_EQ(GuestRef<ElementNode>(rows).clock, 0.75f) << "the last row's clock";
}

TEST_F(ListDrawTest, TheTintMultipliesTheEnclosingColourAndIsPoppedAfterThePass) {
  L().rows_template.target = Template({0});
  L().footer_template.target = Template({0});
  L().max_visible = 1;
  AddRows(1);
  // The channels differ, so a product taken with the wrong channel would show.
  const float enclosing[4] = {0.5f, 1.0f, 0.25f, 1.0f};
  for (uint32_t i = 0; i < 4; ++i) S().colors[0].v[i] = enclosing[i];
  // The tint is the colour of the list box's own placement. Its top byte, 0xFF, is expected at
  // index 3 and the 0x80 bytes at 0 to 2, so channel 0 becomes 0.5 * 128 * the byte scale.
  GuestRef<ElementPartOrigin>(L().placement_address).base.colour = 0xFF808080;
  ElementListBoxDraw(box_);
  ASSERT_EQ(g_list_draw_seen.size(), 2u);
  // The row and the footer must see the same product. A tint multiplied in again for the footer
  // would make its colour darker.
  for (const ListDrawSeen& d : g_list_draw_seen) {
    for (uint32_t i = 0; i < 4; ++i) {
      const float byte = i < 3 ? 128.0f : 255.0f;
      EXPECT_FLOAT_EQ(d.colour[i], enclosing[i] * (byte * kElementColourByteScale)) << i;
    }
  }
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(float(S().colors[0].v[i]), enclosing[i]) << "the enclosing entry unchanged";
  ExpectStacksBack();
}

// Stacks already at full depth take no entry from the pass, and the pass pops none of theirs: an
// unbounded push would write past the records into the published text and past the colours into
// the state stack.
TEST_F(ListDrawTest, FullStacksDropThePassesPushesWithTheirPops) {
  L().header_template.target = Template({0});
  L().rows_template.target = Template({0});
  L().max_visible = 2;
  AddRows(2);
  // Full means two things here: the record count is a number, so it equals the capacity, while the
  // colour and state depths are indices and stop one lower.
  S().record_count = kElementDrawStackEntries;
  S().color_depth = kElementDrawStackEntries - 1;
  for (auto& c : S().colors[kElementDrawStackEntries - 1].v) c = 1.0f;  // the entry in use shows
  S().state_depth = kElementDrawStackEntries - 1;
  S().modes[kElementDrawStackEntries - 1] = 1;
  ElementListBoxDraw(box_);
  ASSERT_EQ(g_list_draw_seen.size(), 3u);
  EXPECT_EQ(g_list_draw_seen[1].text, u"r0") << "the rows still draw, with their texts";
  // A pop that ran although its push was dropped would leave these one lower and take away an
  // entry of the enclosing element.
  EXPECT_EQ(S().record_count, kElementDrawStackEntries);
  EXPECT_EQ(S().color_depth, kElementDrawStackEntries - 1);
  EXPECT_EQ(S().state_depth, kElementDrawStackEntries - 1);
  EXPECT_EQ(S().override_text, 0u);
}

TEST_F(ListDrawTest, RowsOutsideTheVectorDrawNothingAndLeaveTheStateAlone) {
  L().rows_template.target = Template({0});
  AddRows(2);
  const uint32_t placement = Block(sizeof(ElementPartOrigin));
  // One below the first row, the first number past two rows, and one far beyond.
  for (int16_t row : {-1, 2, 300}) {
    SCOPED_TRACE(row);
    // 7 is no row of this list, so any write to the field shows.
    L().drawn_row = 7;
    ElementListBoxDrawRow(box_, row, placement);
    EXPECT_TRUE(g_list_draw_seen.empty());
    EXPECT_EQ(L().drawn_row, 7);
    ExpectStacksBack();
  }
  // The same call with a row that exists does draw, so the empty results above come from the row
  // number and not from the setup.
  ElementListBoxDrawRow(box_, 1, placement);
  ASSERT_EQ(g_list_draw_seen.size(), 1u);
  EXPECT_EQ(L().drawn_row, 1);
}

// The list box draws through its class as any element: its host's update reaches it.
TEST_F(ListDrawTest, TheHostsUpdateDrawsTheListBox) {
  L().rows_template.target = Template({0});
  // More places than rows: the pass stops at the two rows there are.
  L().max_visible = 4;
  AddRows(2);
  ElementDraw(host_);
  ASSERT_EQ(g_list_draw_seen.size(), 2u);
  EXPECT_EQ(g_list_draw_seen[1].text, u"r1");
}

TEST_F(ListDrawTest, TheStateStackSavesAndRestoresTheValueByMode) {
  struct Case {
    const char* name;
    int32_t mode;
    // In order: the value between push and pop, then the value and the previous value after the
    // pop.
    float value_inside, value_after, previous_after;
  };
  // value 0.75, previous value 0.25.
  for (const Case& c : {Case{"mode 0 keeps the value", 0, 0.75f, 0.75f, 0.75f},
                        Case{"mode 2 shows the previous value inside", 2, 0.25f, 0.75f, 0.25f},
                        Case{"mode 1 saves nothing", 1, 0.75f, 0.75f, 0.25f}}) {
    SCOPED_TRACE(c.name);
    S().state_depth = 0;
    S().modes[0] = c.mode;
    // A leftover in the entry about to be used, which the push has to set to 0.
    S().previous_modes[1] = 5;
    S().value = 0.75f;
    S().previous_value = 0.25f;
    S().step = kElementInitialStep;
    S().dirty = 0;
    ElementStatePush(state_);
    EXPECT_EQ(S().state_depth, 1u);
    EXPECT_EQ(S().modes[1], c.mode) << "the new entry inherits the mode";
    EXPECT_EQ(S().previous_modes[1], 0);
    EXPECT_EQ(float(S().value), c.value_inside);
    EXPECT_EQ(S().dirty, 1u);
    ElementStatePop(state_);
    EXPECT_EQ(S().state_depth, 0u);
    EXPECT_EQ(float(S().value), c.value_after);
    // Mode 0 leaves the saved 0.75 as the previous value. Mode 2 swaps the two and swaps them
    // back, and mode 1 touches neither, so both end at 0.25.
    EXPECT_EQ(float(S().previous_value), c.previous_after);
    // The step is scaled once by the push and once by the pop, in each of the three modes,
    // including the one that saves nothing.
    EXPECT_EQ(float(S().step), kElementInitialStep * kElementStatePushFactor * kElementStatePopFactor);
  }
  // The records copy only the colour and position: each keeps its own class table.
  const uint32_t placement = Block(sizeof(ElementPartOrigin));
  // The source has a made-up class table address, so copying the whole record would put 0xDEAD
  // into the stack.
  GuestRef<ElementPartOrigin>(placement) = ElementPartOrigin{{0xDEAD, 0x11223344}, {3, -4}};
  S().records[0].base.class_table = g_element_placement_table.address();
  ElementSmallArrayAppend(state_, placement);
  EXPECT_EQ(S().records[0].base.class_table, g_element_placement_table.address());
  EXPECT_EQ(S().records[0].base.colour, 0x11223344u);
  EXPECT_EQ(S().records[0].origin.y, -4);
  EXPECT_EQ(ElementDrawStatePopRecord(state_), 0u);
}

}  // namespace
}  // namespace tarn::ui
