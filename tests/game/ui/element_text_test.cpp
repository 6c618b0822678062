// The text element: construction, its metrics, bounds by alignment and autoSize, measuring (with
// the drawing state's override text), the scroll bar's reaction, and wrapping and justification
// over a font of fixed advances.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/ui/element_calls.h"
#include "game/ui/element_child.h"
#include "game/ui/element_create.h"
#include "game/ui/element_draw_state.h"
#include "game/ui/element_framework.h"
#include "game/ui/element_owner.h"
#include "game/ui/element_range.h"
#include "game/ui/element_text.h"
#include "game/ui/element_wide_text.h"
#include "orvix/console/heaps.h"
#include "tests/support/element_tree.h"
#include "tests/support/fixed_font.h"

namespace tarn::ui {
namespace {

using core::GuestRef;

// Holds one text element in a box 100 wide and 50 high, with a font whose characters are 10 wide
// and whose lines are 10 high, so expected sizes are multiples of 10. scratch_ is a string apart
// from the element, for the routines that change a string in place.
class ElementTextTest : public test::ElementTreeTest {
 protected:
  void SetUp() override {
    ElementTreeTest::SetUp();
    if (HasFatalFailure()) return;
    ElementControlTablesStaticInit();
    ElementTablesStaticInit();
    ElementDrawStateCreate();
    font_ = test::FixedFontCreate(10, 10);
    ASSERT_NE(font_, 0u);
    text_ = orvix::console::GuestOperatorNew(sizeof(ElementText));
    ASSERT_NE(text_, 0u);
    ElementTextCtor(text_);
    T().font = font_;
    Style().base.rect = ElementRect16{0, 100, 0, 50};
    // Without extra spacing the width of a line is just 10 times its characters.
    Style().letter_spacing = 0;
    scratch_ = MallocThunk(sizeof(ElementWideString));
    GuestRef<ElementWideString>(scratch_) = ElementWideString{};
    // The capacity tells whether the characters sit in the string itself or behind a heap address,
    // so an empty string needs the in-place value and not 0.
    GuestRef<ElementWideString>(scratch_).capacity = kWideStringInPlaceCapacity;
  }
  void TearDown() override {
    // The element refers to the font, so it is deleted before the font. The test for 0 covers a
    // SetUp that stopped before the element was allocated.
    if (text_ != 0) ElementCallSlot(text_, kTargetSlotDelete, uint32_t{1});
    const ElementWideString& s = GuestRef<ElementWideString>(scratch_);
    if (s.capacity > kWideStringInPlaceCapacity) orvix::console::GuestOperatorDelete(s.text);
    test::FixedFontDestroy(font_);
    ElementDrawStateDestroy();
    ElementTreeTest::TearDown();
  }
  ElementText& T() const { return GuestRef<ElementText>(text_); }
  ElementPartText& Style() const { return GuestRef<ElementPartText>(T().style); }
  test::FixedFont& Font() const { return GuestRef<test::FixedFont>(font_); }
  uint32_t OwnText() const { return text_ + uint32_t(offsetof(ElementText, text)); }
  // The alignment is a signed number in the top three bits, and the lower 29 bits are kept. 3
  // becomes 0x60000000; -3 is 101 in three bits and becomes 0xA0000000.
  void SetAlign(int32_t a) { T().align_word = (uint32_t(T().align_word) & 0x1FFFFFFFu) | (uint32_t(a) << 29); }
  static uint32_t Units(const std::u16string& s) {
    const uint32_t at = MallocThunk(uint32_t(2 * (s.size() + 1)));
    for (size_t i = 0; i <= s.size(); ++i) GuestRef<be<uint16_t>>(at + 2 * uint32_t(i)) = i < s.size() ? s[i] : 0;
    return at;
  }
  static void Assign(uint32_t string, const std::u16string& s) {
    ASSERT_TRUE(ElementWideStringAssign(string, Units(s), uint32_t(s.size())));
  }
  // In place, the characters begin at the address of the string itself; past that capacity the
  // first field holds their heap address. The terminator is checked on each read, so a routine
  // that changes the length without writing it fails here.
  static std::u16string Read(uint32_t string) {
    const ElementWideString& w = GuestRef<ElementWideString>(string);
    const uint32_t at = w.capacity > kWideStringInPlaceCapacity ? uint32_t(w.text) : string;
    std::u16string out;
    for (uint32_t i = 0; i < w.length; ++i) out.push_back(char16_t(GuestRef<be<uint16_t>>(at + 2 * i).get()));
    EXPECT_EQ(GuestRef<be<uint16_t>>(at + 2 * w.length).get(), 0) << "terminated";
    return out;
  }
  // Asks through the class table, as other callers would, and checks that the address passed in is
  // also the answer.
  ElementRect16 Bounds() const {
    const uint32_t out = MallocThunk(sizeof(ElementRect16));
    GuestRef<ElementRect16>(out) = ElementRect16{};
    EXPECT_EQ(ElementCallSlot<uint32_t>(text_, kTargetSlotBounds, out), out);
    return GuestRef<ElementRect16>(out);
  }

  uint32_t font_ = 0, text_ = 0, scratch_ = 0;
};

TEST_F(ElementTextTest, ANewTextIsEmptyWithItsStyleInPlaceAndBothTables) {
  // The style is reached through a pointer, and a new element points it at storage inside itself.
  EXPECT_EQ(T().style, text_ + offsetof(ElementText, style_storage));
  EXPECT_EQ(T().class_table, g_element_text_table.address());
  EXPECT_EQ(T().listener_table, g_element_text_listener_table.address());
  EXPECT_EQ(Style().line_spacing, kElementTextSpacing);
  EXPECT_EQ(T().text.length, 0u);
  EXPECT_EQ(T().text.capacity, kWideStringInPlaceCapacity);
  EXPECT_EQ(ElementTextAlignment(text_), 0);
  EXPECT_EQ(TargetKind(text_), kElementKindText);
  // A text past the in-place units lives in the heap; the destructor gives it back (the fixture's
  // heap checks catch a leak at tear-down).
  Assign(OwnText(), u"a text longer than eight");
  EXPECT_GT(T().text.capacity, kWideStringInPlaceCapacity);
}

TEST_F(ElementTextTest, ScaleAndSpacingFollowTheFontAndTheStyle) {
  EXPECT_EQ(ElementTextScale(text_), 1.0f) << "a font that does not scale";
  EXPECT_EQ(ElementTextSpacing(text_), 0.0f);
  Font().scaled = 1;
  Style().size = 15;
  EXPECT_EQ(ElementTextScale(text_), 1.5f) << "size over the line height";
  Style().letter_spacing = 100;
  // The letter spacing is in hundredths of the line height, before scaling: 100 x 10 = 1000, times
  // the scale 1.5, times 0.01 gives 15.
  EXPECT_FLOAT_EQ(ElementTextSpacing(text_), 0.01f * (1.5f * 1000.0f));
  // Without a font both answers fall back to neutral values, although size and letter spacing are
  // still set.
  T().font = 0;
  EXPECT_EQ(ElementTextScale(text_), 1.0f);
  EXPECT_EQ(ElementTextSpacing(text_), 0.0f);
}

TEST_F(ElementTextTest, BoundsFollowAutoSizeAndTheAlignment) {
  struct Case {
    const char* name;
    bool auto_size, font;
    int32_t align;
    uint32_t advance;
    int16_t letter;  // x 0.1 per character with the line height 10
    std::u16string text;
    // Given as left, right, top, bottom. For the two-line case each character is 10 wide and
    // carries 0.01 x 100 x 10 = 10 of spacing, so "ab" is 40 wide: right is 10 + 40 = 50, and two
    // lines put the bottom at 20 + 20 = 40.
    ElementRect16 bounds;
  };
  // The style rectangle: left 10, top 20, right 110, bottom 70; line spacing 10.
  const Case cases[] = {
      {"the style rectangle", false, true, 1, 10, 0, u"abc", {10, 110, 20, 70}},
      {"an empty text: one line, no width", true, true, 0, 10, 0, u"", {10, 10, 20, 30}},
      {"left", true, true, 0, 10, 0, u"abc", {10, 40, 20, 30}},
      {"justified measures as left", true, true, 3, 10, 0, u"abc", {10, 40, 20, 30}},
      {"centred odd width: half of 5 is 2", true, true, 1, 5, 0, u"a", {8, 13, 20, 30}},
      {"right: ends at the left edge", true, true, 2, 10, 0, u"abc", {-20, 10, 20, 30}},
      {"any other alignment as right", true, true, -3, 10, 0, u"abc", {-20, 10, 20, 30}},
      {"two lines: the line feed counts toward the second", true, true, 0, 10, 100, u"ab\nc", {10, 50, 20, 40}},
      {"a soft break ends a line too", true, true, 0, 10, 0, u"abcd\x01" u"ab", {10, 50, 20, 40}},
      {"no font: the empty box at the corner", true, false, 1, 10, 0, u"abc", {10, 10, 20, 20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Style().base.rect = ElementRect16{10, 110, 20, 70};
    T().flags = c.auto_size ? ElementTextFlags::kAutoSize : 0;
    T().font = c.font ? font_ : 0;
    Font().advance = c.advance;
    Style().letter_spacing = c.letter;
    // The left edge is the anchor and not the box: with "abc", 30 wide, right alignment runs from
    // 10 - 30 = -20 to 10.
    SetAlign(c.align);
    Assign(OwnText(), c.text);
    const ElementRect16 b = Bounds();
    EXPECT_EQ(b.left, c.bounds.left);
    EXPECT_EQ(b.right, c.bounds.right);
    EXPECT_EQ(b.top, c.bounds.top);
    EXPECT_EQ(b.bottom, c.bounds.bottom);
  }
}

TEST_F(ElementTextTest, MeasuringNeverShrinksABoxAndReadsTheOverrideText) {
  Assign(OwnText(), u"ab");
  const uint32_t box = MallocThunk(sizeof(ElementRect16));
  // The box starts wider than the text and with no height, so the width has to stay while the
  // height grows to one line.
  GuestRef<ElementRect16>(box) = ElementRect16{0, 500, 0, 0};
  ElementTextMeasure(text_, box);
  EXPECT_EQ(GuestRef<ElementRect16>(box).right, 500) << "already wider than the text";
  EXPECT_EQ(GuestRef<ElementRect16>(box).bottom, 10);
  // While a draw publishes an override text, the bounds describe it instead.
  T().flags = ElementTextFlags::kAutoSize;
  GuestRef<ElementDrawState>(*g_element_draw_state).override_text = Units(u"abcdef\nx");
  ElementRect16 b = Bounds();
  EXPECT_EQ(b.right - b.left, 60);
  EXPECT_EQ(b.bottom - b.top, 20);
  // The drawing state is shared by all elements, so the override has to be taken back before the
  // element's own text, 20 wide, is measured again.
  GuestRef<ElementDrawState>(*g_element_draw_state).override_text = 0;
  b = Bounds();
  EXPECT_EQ(b.right - b.left, 20);
}

TEST_F(ElementTextTest, TheScrollBarSetsTheScrollValueToTheWholeQuotient) {
  const uint32_t control = ElementCreateByKind(0, kElementKindRange);
  ASSERT_NE(control, 0u);
  const uint32_t bar = GuestRef<ElementChildLink>(control).target;
  T().scroll_source = control;
  // The listener is the address of listener_table inside the element and not the start of the
  // element. The scroll callback gets that address and has to find its way back to the element
  // from it.
  ASSERT_TRUE(ElementRangeClientAdd(bar, text_ + uint32_t(offsetof(ElementText, listener_table))));
  struct Case {
    int32_t start, end;
    // Position less start, divided by end less start, with the fraction cut off: 9 / 10 gives 0
    // and 8 / 4 gives 2. For the last case (-20 + 5) / 10 is -1.5, which is cut toward zero to -1.
    float position, scroll;
  };
  const Case cases[] = {
      {0, 10, 5.0f, 0.0f}, {0, 10, 10.0f, 1.0f}, {0, 10, 9.0f, 0.0f}, {0, 4, 8.0f, 2.0f}, {-5, 5, -20.0f, -1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    // 7 is a result no case expects, so a callback that never ran would be noticed.
    Style().scroll = 7.0f;
    GuestRef<ElementRange>(bar).start = c.start;
    GuestRef<ElementRange>(bar).end = c.end;
    // No case uses 1234, so each call below is a real change of position.
    GuestRef<ElementRange>(bar).position = 1234.0f;
    ElementRangeSetPosition(bar, c.position);  // tells its listeners the rounded position
    EXPECT_EQ(float(Style().scroll), c.scroll);
  }
  // An empty or negative range: no division, the value stays.
  for (int32_t end : {3, 2}) {
    // With start 3 the two ends make a range of 0 and one of -1. The callback is called directly
    // with the listener address.
    GuestRef<ElementRange>(bar).start = 3;
    GuestRef<ElementRange>(bar).end = end;
    Style().scroll = 7.0f;
    ElementTextOnScroll(text_ + uint32_t(offsetof(ElementText, listener_table)), 5);
    EXPECT_EQ(float(Style().scroll), 7.0f);
  }
  ElementCallSlot(control, 0, uint32_t{1});
}

TEST_F(ElementTextTest, WrappingBreaksAtSpacesAndCandidatesAndInsertsBreaksWhereNeeded) {
  // A space turns into the break and the length stays: "ab cd" becomes two lines of five units in
  // all. After a hyphen, comma or slash, or inside a word, a break is inserted and the string
  // grows by one.
  struct Case {
    const char* name;
    int16_t width;
    std::u16string text, wrapped;
    // The returned count. In the last case the old break is measured like a character, so "ab",
    // the break and "c" fill 40 and d goes over; only the new break adds a line, giving 2.
    uint32_t lines;
  };
  const Case cases[] = {
      {"empty", 40, u"", u"", 1},
      {"fits exactly: candidates only remembered", 50, u"ab cd", u"ab cd", 1},
      {"back to the last space", 40, u"ab cd", u"ab\x01" u"cd", 2},
      {"the overflowing space becomes the break", 40, u"abcd ef", u"abcd\x01" u"ef", 2},
      {"after a hyphen: a break inserted", 40, u"ab-cd", u"ab-\x01" u"cd", 2},
      {"after a comma or a slash too", 40, u"ab,c/def", u"ab,\x01" u"c/\x01" u"def", 3},
      {"a long word: a break before each overflow", 25, u"abcdefg", u"ab\x01" u"cd\x01" u"ef\x01" u"g", 4},
      {"line feeds count and restart the measure", 40, u"ab\ncd\r\ref", u"ab\ncd\r\ref", 2},
      {"carriage returns are not measured", 30, u"ab\ncd\r\ref", u"ab\ncd\r\re\x01" u"f", 3},
      {"a candidate at the line's start is no break", 30, u"-abcd", u"-ab\x01" u"cd", 2},
      {"rewrapping measures old breaks as characters", 40, u"ab\x01" u"cd", u"ab\x01" u"c\x01" u"d", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The left edge is 5 and not 0, so a wrap that used the right edge as the width would have 5
    // too much.
    Style().base.rect = ElementRect16{5, int16_t(5 + c.width), 0, 50};
    Assign(scratch_, c.text);
    EXPECT_EQ(ElementTextWrap(text_, scratch_), c.lines);
    EXPECT_EQ(Read(scratch_), c.wrapped);
  }
}

// A box of no width, a reversed box and metrics that are infinite or NaN: the loop ends, every
// character keeps at least its own line, and the string at most doubles.
TEST_F(ElementTextTest, WrappingEndsForBoxesWithoutWidthAndForNonFiniteMetrics) {
  const std::u16string text = u"wrap me now";
  struct Case {
    const char* name;
    int16_t right;
    uint8_t line_height;
    uint32_t advance, scaled;
  };
  const Case cases[] = {
      {"width 0", 0, 10, 10, 0},
      {"negative width", -20, 10, 10, 0},
      {"infinite scale", 100, 0, 10, 1},
      {"NaN widths", 100, 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Style().base.rect = ElementRect16{0, c.right, 0, 50};
    // With scaling on, the scale is the size over this height, so 0 makes it infinite. An advance
    // of 0 times that is not a number, and comparisons with such a width are false, so the loop
    // cannot count on one to end it.
    Font().base.design_size = c.line_height;
    Font().advance = c.advance;
    Font().scaled = c.scaled;
    Assign(scratch_, text);
    const uint32_t lines = ElementTextWrap(text_, scratch_);
    const std::u16string wrapped = Read(scratch_);
    // The text has 11 characters. At most one break for each gives 22 units, and at most 12 lines.
    EXPECT_LE(wrapped.size(), 2 * text.size());
    EXPECT_GE(lines, 1u);
    EXPECT_LE(lines, text.size() + 1);
    // Only breaks were written: without them and the spaces they may stand for, the text is whole.
    const auto letters = [](const std::u16string& s) {
      std::u16string out;
      for (char16_t ch : s) {
        if (ch != u' ' && ch != 1) out.push_back(ch);
      }
      return out;
    };
    EXPECT_EQ(letters(wrapped), letters(text));
  }
}

// The room is the box less the line's width, shared by its spaces: "a b c" is 50 wide, so 50 over
// two spaces is 25 each. A line ending in a line feed gets 0, but one that runs to the end of the
// text is stretched; leaving out the last line is up to the draw.
TEST_F(ElementTextTest, JustificationSpreadsTheBoxesRoomOverTheLinesSpaces) {
  struct Case {
    const char* name;
    int16_t right, letter;
    std::u16string text;
    // The index of the line's first character: 3 steps over x, y and the soft break.
    uint32_t start;
    float spacing;
  };
  const Case cases[] = {
      {"two spaces share 50", 100, 0, u"a b c", 0, 25.0f},
      {"a line that ends in a line feed", 100, 0, u"a b\nc", 0, 0.0f},
      {"no spaces", 100, 0, u"abc", 0, 0.0f},
      {"ends at a soft break", 100, 0, u"a b\x01" u"cd", 0, 70.0f},
      {"a later line to the end", 100, 0, u"xy\x01" u"a b", 3, 70.0f},
      {"wider than the box: negative", 20, 0, u"a b c", 0, -15.0f},
      {"every character carries the spacing", 100, 100, u"a b", 0, 40.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Style().base.rect = ElementRect16{0, c.right, 0, 50};
    // 100 adds 10 to each character, the space included. "a b" is then 60 wide, and its one space
    // gets 100 - 60 = 40.
    Style().letter_spacing = c.letter;
    Assign(scratch_, c.text);
    EXPECT_FLOAT_EQ(ElementTextJustifySpacing(text_, scratch_, c.start), c.spacing);
  }
}

TEST_F(ElementTextTest, InsertFillGrowsMovesAndRefusesPositionsPastTheEnd) {
  Assign(scratch_, u"abcdef");
  // The text has six characters, so position 6 would still be allowed, as an append; 7 is refused.
  EXPECT_FALSE(WideStringInsertFill(scratch_, 7, 1, u'x'));
  EXPECT_EQ(Read(scratch_), u"abcdef");
  EXPECT_TRUE(WideStringInsertFill(scratch_, 2, 0, u'x'));
  EXPECT_EQ(Read(scratch_), u"abcdef");
  // 6 + 4 = 10 characters no longer fit the seven in place, so the move to the heap and the shift
  // of "def" happen in one call.
  EXPECT_TRUE(WideStringInsertFill(scratch_, 3, 4, u'x')) << "past the in-place units: into the heap";
  EXPECT_EQ(Read(scratch_), u"abcxxxxdef");
  EXPECT_TRUE(WideStringInsertFill(scratch_, 10, 1, u'!'));
  EXPECT_EQ(Read(scratch_), u"abcxxxxdef!");
  // 11 characters are there already, so adding the longest length goes past the limit. The refusal
  // leaves the text as it was.
  EXPECT_FALSE(WideStringInsertFill(scratch_, 0, kWideStringMaxLength, u'x')) << "past the longest string";
  EXPECT_EQ(Read(scratch_), u"abcxxxxdef!");
}

// The draw pass over the recording font and line modifier, on a screen 480 high: the style
// rectangle {0, 100, 0, 50}, line spacing 10, size 10, the font's line height 10 (not scaled), so
// line n's y is 480 - 10 (n - 1) - 10.
class ElementTextDrawTest : public ElementTextTest {
 protected:
  void SetUp() override {
    ElementTextTest::SetUp();
    if (HasFatalFailure()) return;
    tree_.emplace();
    GuestRef<ElementDrawState>(*g_element_draw_state).screen_height = 480;
    modifier_ = test::RecordingLineModifierCreate();
    ASSERT_NE(modifier_, 0u);
    T().line_modifier = modifier_;
    Style().base.base.colour = 0xFF336699u;
    // Both records are global and outlive a test, so they start empty here.
    test::g_fixed_font_runs.clear();
    test::g_line_modifier_calls.clear();
  }
  void TearDown() override {
    test::RecordingLineModifierDestroy(modifier_);
    tree_.reset();
    ElementTextTest::TearDown();
  }
  // Sets the text, draws it and returns the runs of this draw alone. The reference is to the
  // global record, which the next call clears and fills again, so a test has to be done with one
  // result before it draws anew.
  const std::vector<test::FixedFontRun>& Draw(const std::u16string& text) {
    Assign(OwnText(), text);
    test::g_fixed_font_runs.clear();
    test::g_line_modifier_calls.clear();
    ElementCallSlot(text_, kTargetSlotDraw);
    return test::g_fixed_font_runs;
  }
  std::vector<uint32_t> ModifierSlots() const {
    std::vector<uint32_t> out;
    for (const auto& c : test::g_line_modifier_calls) out.push_back(c.slot);
    return out;
  }
  bool LastLineDrawn() const { return (T().flags & ElementTextFlags::kLastLineDrawn) != 0; }
  bool ReachesBottom() const { return (T().flags2 & ElementTextFlags2::kReachesBottom) != 0; }

  std::optional<test::ElementTree> tree_;
  uint32_t modifier_ = 0;
};

TEST_F(ElementTextDrawTest, LinesAreNumberedAcrossBreaksAndTellTheModifierWhichFollowAGap) {
  struct Case {
    const char* name;
    std::u16string text;
    std::vector<std::u16string> runs;
    std::vector<int32_t> ys;
    std::vector<uint32_t> slots;  // the modifier's: 0 the text, 2 a line, 1 a line after two breaks
    bool last_drawn;
  };
  const Case cases[] = {
      {"one letter, two line feeds, one letter", u"a\n\nb", {u"a", u"b"}, {470, 450}, {0, 2, 1}, true},
      {"a last line feed: one line more than drawn", u"ab\n", {u"ab"}, {470}, {0, 2}, false},
      {"leading line feeds move the first line down", u"\n\nab", {u"ab"}, {450}, {0, 1}, true},
      {"a soft break numbers a line without counting", u"ab\x01" u"c", {u"ab", u"c"}, {470, 460}, {0, 2, 2}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Also clears what the case before left in the last-line flag.
    T().flags = 0;
    const auto& runs = Draw(c.text);
    ASSERT_EQ(runs.size(), c.runs.size());
    for (size_t i = 0; i < runs.size(); ++i) {
      EXPECT_EQ(runs[i].text, c.runs[i]);
      EXPECT_EQ(runs[i].y, c.ys[i]);
      EXPECT_EQ(runs[i].x, 0);
      EXPECT_EQ(runs[i].colour, 0xFF336699u) << "the full-intensity stack keeps the colour";
    }
    EXPECT_EQ(ModifierSlots(), c.slots);
    EXPECT_EQ(LastLineDrawn(), c.last_drawn);
  }
}

TEST_F(ElementTextDrawTest, TheOwnersTextLockIsHeldFromTheFirstLineToTheLast) {
  const auto& runs = Draw(u"ab\ncd\nef");
  ASSERT_EQ(runs.size(), 3u);
  for (const auto& r : runs) EXPECT_TRUE(r.locked);
  // One call for the text as a whole and one for each of the three lines.
  ASSERT_EQ(test::g_line_modifier_calls.size(), 4u);
  EXPECT_FALSE(test::g_line_modifier_calls[0].locked) << "the text's call comes before the lock";
  for (size_t i = 1; i < 4; ++i) EXPECT_TRUE(test::g_line_modifier_calls[i].locked);
  EXPECT_EQ(GuestRef<ElementOwner>(tree_->owner()).text_lock.recursion_count, 0) << "left after the last line";
  // -1 is the resting count of a lock that nobody holds.
  EXPECT_EQ(GuestRef<ElementOwner>(tree_->owner()).text_lock.lock_count, -1);
}

TEST_F(ElementTextDrawTest, AnEmptyTextDrawsNothingAndKeepsLastLineDrawn) {
  // Set beforehand, because a draw without any line has to leave the flag alone and not just end
  // with it clear.
  T().flags = ElementTextFlags::kLastLineDrawn;
  EXPECT_TRUE(Draw(u"").empty());
  EXPECT_TRUE(Draw(u"\n\n").empty());
  EXPECT_TRUE(LastLineDrawn());
  EXPECT_TRUE(ReachesBottom()) << "y 0 is below 10 + 480 - 50";
  Draw(u"a");
  EXPECT_FALSE(ReachesBottom()) << "470 is not below 440";
  Draw(u"a\nb\nc\nd\ne");
  EXPECT_TRUE(ReachesBottom()) << "the fifth line at 430";
}

TEST_F(ElementTextDrawTest, ShadowsDrawFirstAndAnInvisibleStyleDrawsNothing) {
  Style().base.base.colour = 0x00336699u;
  EXPECT_TRUE(Draw(u"ab").empty());
  EXPECT_TRUE(test::g_line_modifier_calls.empty()) << "ended before the copy was made";
  // The first two switches are the shadow's offset as signed bytes, 2 to the right and 1 down: x 0
  // + 2 = 2 and y 470 - 1 = 469.
  Style().effect_switches[0] = 2;
  Style().effect_switches[1] = uint8_t(-1);
  Style().effect_colour = 0x80FFFFFFu;
  // The main colour is still fully transparent. The visible shadow alone keeps the draw going, and
  // the main pass then runs as well.
  const auto& runs = Draw(u"ab");
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].colour, 0x80FFFFFFu) << "the shadow first";
  EXPECT_EQ(runs[0].x, 2);
  EXPECT_EQ(runs[0].y, 469);
  EXPECT_EQ(runs[1].colour, 0x00336699u) << "the main pass, fully transparent";
  EXPECT_EQ(runs[1].x, 0);
  EXPECT_EQ(runs[1].y, 470);
  Style().effect_colour = 0x00FFFFFFu;
  EXPECT_TRUE(Draw(u"ab").empty()) << "nor does an invisible shadow";
}

TEST_F(ElementTextDrawTest, ClippingSkipsLinesAboveAndStopsBelowUnlessAutoSized) {
  // The four lines are at 470, 460, 450 and 440. With clipping, c at 450 is under the bottom edge
  // 455 and ends the draw. An offset of 15 lifts them to 485, 475, 465 and 455, so a and b are
  // above 470 and skipped, while d on the edge itself is drawn.
  Style().base.rect = ElementRect16{0, 100, 0, 25};  // top edge 470, bottom edge 455
  struct Case {
    const char* name;
    uint8_t flags;
    int16_t offset;
    std::vector<std::u16string> runs;
    bool last_drawn;
  };
  const Case cases[] = {
      {"not clipped", 0, 0, {u"a", u"b", u"c", u"d"}, true},
      {"stops at the first line below", ElementTextFlags::kClip, 0, {u"a", u"b"}, false},
      {"skips the lines above", ElementTextFlags::kClip, 15, {u"c", u"d"}, true},
      {"autoSize: no clipping", ElementTextFlags::kClip | ElementTextFlags::kAutoSize, 0, {u"a", u"b", u"c", u"d"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The last-line flag starts set, so the case that expects false shows that the draw cleared
    // it.
    T().flags = uint8_t(c.flags | ElementTextFlags::kLastLineDrawn);
    Style().vertical_offset = c.offset;
    const auto& runs = Draw(u"a\nb\nc\nd");
    std::vector<std::u16string> texts;
    for (const auto& r : runs) texts.push_back(r.text);
    EXPECT_EQ(texts, c.runs);
    EXPECT_EQ(LastLineDrawn(), c.last_drawn);
  }
}

TEST_F(ElementTextDrawTest, WrappedJustifiedLinesStretchAllButTheLast) {
  Style().base.rect = ElementRect16{0, 55, 0, 50};
  T().flags = ElementTextFlags::kWordWrap;
  SetAlign(kTextAlignJustified);
  const auto& runs = Draw(u"a b c d");
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].text, u"a b c");
  EXPECT_EQ(runs[0].extra, 2.5f) << "(55 - 50) over two spaces";
  EXPECT_EQ(runs[1].text, u"d");
  EXPECT_EQ(runs[1].extra, kTextDefaultExtraSpace) << "the last line is not stretched";
  EXPECT_TRUE(LastLineDrawn());
  EXPECT_EQ(Read(OwnText()), u"a b c d") << "the element's text is not wrapped, its working copy is";
  // Right alignment places each line against the right edge; a cut text ends in the marker.
  SetAlign(kTextAlignRight);
  // Assigning the flags also turns word wrap off, so the text stays one line. The box holds five
  // characters, two letters and the three dots of the marker.
  T().flags = ElementTextFlags::kTruncate;
  Style().base.rect = ElementRect16{0, 50, 0, 50};
  const auto& cut = Draw(u"abcdef");
  ASSERT_EQ(cut.size(), 1u);
  EXPECT_EQ(cut[0].text, u"ab...");
  EXPECT_EQ(cut[0].x, 0) << "50 wide in a box of 50";
}

TEST_F(ElementTextDrawTest, TheScrollValueMovesTheBlockAndTheOverrideTextReplacesTheText) {
  const uint32_t control = ElementCreateByKind(0, kElementKindRange);
  T().scroll_source = control;
  Style().scroll = 0.0f;
  EXPECT_EQ(Draw(u"a\nb")[0].y, 470) << "at the top of the rectangle";
  // The value 1 moves the block by the text height less the box height, 2 x 10 - 50 = -30, which
  // puts the first line at 440.
  Style().scroll = 1.0f;
  EXPECT_EQ(Draw(u"a\nb")[0].y, 470 + 20 - 50) << "moved by N x L - height";
  // The scroll source goes away here, so the element must not keep pointing at it and the next
  // draw is not moved.
  ElementCallSlot(control, 0, uint32_t{1});
  T().scroll_source = 0;
  Style().scroll = 0.0f;
  GuestRef<ElementDrawState>(*g_element_draw_state).override_text = Units(u"x\ny\nz");
  const auto& runs = Draw(u"a");
  // Put back before the assertion, which could end the test with the shared state still
  // overridden.
  GuestRef<ElementDrawState>(*g_element_draw_state).override_text = 0;
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[2].text, u"z");
  EXPECT_TRUE(LastLineDrawn()) << "three lines counted from the override text";
}

TEST_F(ElementTextDrawTest, RunStylesCarryScaleSpacingAndTheSwappedFlags) {
  Font().scaled = 1;
  Style().size = 20;
  Style().letter_spacing = 50;
  T().flags = 0xA0;  // bits 7 and 5
  const auto& runs = Draw(u"a");
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].scale, 2.0f);
  // 50 x 10 = 500, doubled by the scale and taken times 0.01, is 10.
  EXPECT_FLOAT_EQ(runs[0].letter_spacing, 0.01f * (2.0f * 500.0f));
  EXPECT_EQ(runs[0].flags, 0xC0) << "bit 5 goes to bit 6";
  T().flags = 0x40;
  EXPECT_EQ(Draw(u"a")[0].flags, 0x20) << "bit 6 goes to bit 5";
}

// Drawn at the deepest nesting: the colour stack is full, the pass's pushes are refused, and the
// stack is as deep after as before.
TEST_F(ElementTextDrawTest, AtTheDeepestNestingTheColourPushesAreRefusedAndTheStackKept) {
  const uint32_t state = *g_element_draw_state;
  for (uint32_t i = 0; i < kElementDrawStackEntries; ++i) ElementColourPush(state, 0xFF808080u);
  const uint8_t depth = GuestRef<ElementDrawState>(state).color_depth;
  // Read after the stack was filled, so refusals during the filling do not count toward the
  // draw's.
  const uint32_t refused = ElementDrawStackRefusals();
  // The shadow adds a second pass, and both passes have to draw their run although the stack has
  // no room for their colours.
  Style().effect_switches[0] = 1;
  Style().effect_colour = 0xFFFFFFFFu;
  const auto& runs = Draw(u"ab");
  EXPECT_EQ(runs.size(), 2u);
  EXPECT_GT(ElementDrawStackRefusals(), refused);
  // A refused push must not be matched by a pop, or the draw would take away an entry that belongs
  // to its caller.
  EXPECT_EQ(GuestRef<ElementDrawState>(state).color_depth, depth);
  for (uint32_t i = 0; i < kElementDrawStackEntries; ++i) ElementColourPop(state);
}

}  // namespace
}  // namespace tarn::ui
