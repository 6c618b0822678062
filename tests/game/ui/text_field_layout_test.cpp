// The text field's window over its string: fits forward and backward, the caret moves that scroll
// the window, and the adjustments after inserting, deleting and backspacing in both alignments.
#include <gtest/gtest.h>

#include <string>

#include "game/core/guest_ref.h"
#include "game/ui/element_framework.h"
#include "game/ui/element_list_box.h"
#include "game/ui/element_owner.h"
#include "game/ui/text_field_layout.h"
#include "orvix/console/heaps.h"
#include "tests/support/element_tree.h"
#include "tests/support/fixed_font.h"

namespace tarn::ui {
namespace {

using core::GuestRef;

// Characters 10 wide, "W" 50; the field 35 wide: three characters fit.
class TextFieldLayoutTest : public test::ElementTreeTest {
 protected:
  void SetUp() override {
    ElementTreeTest::SetUp();
    // A fatal assertion returns only from the function it stands in, so a failure in the base
    // SetUp has to be asked for here.
    if (HasFatalFailure()) return;
    font_ = test::FixedFontCreate(10, 10);
    ASSERT_NE(font_, 0u);
    GuestRef<test::FixedFont>(font_).own['W'] = 50;
    text_ = MallocThunk(sizeof(ElementStdWideString));
    out_ = MallocThunk(sizeof(ElementStdWideString));
    for (uint32_t s : {text_, out_}) {
      GuestRef<ElementStdWideString>(s) = ElementStdWideString{};
      // Capacity tells where the characters are: up to the in-place limit they lie inside the
      // string itself, above it text is the address of a heap block. Visible and TearDown both
      // decide by it, so a fresh string starts at the limit, empty and in place.
      GuestRef<ElementStdWideString>(s).text.capacity = kWideStringInPlaceCapacity;
    }
    layout_ = MallocThunk(sizeof(TextFieldLayout));
    TextFieldLayoutInit(layout_);
    TextFieldSetText(layout_, text_);
    TextFieldSetFont(layout_, font_);
    TextFieldSetWidth(layout_, 35);
    TextFieldSetMode(layout_, 0);
  }
  void TearDown() override {
    for (uint32_t s : {text_, out_}) {
      const ElementWideString& w = GuestRef<ElementStdWideString>(s).text;
      if (w.capacity > kWideStringInPlaceCapacity) orvix::console::GuestOperatorDelete(w.text);
    }
    test::FixedFontDestroy(font_);
    ElementTreeTest::TearDown();
  }
  // Stores the characters big-endian in guest memory and assigns them to the string. No layout
  // function is called, so a test that needs a fitting window has to invalidate it or place it by
  // hand.
  void SetText(const std::u16string& s) {
    const uint32_t units = MallocThunk(uint32_t(2 * s.size() + 2));
    for (size_t i = 0; i < s.size(); ++i) GuestRef<be<uint16_t>>(units + 2 * uint32_t(i)) = s[i];
    ASSERT_TRUE(ElementWideStringAssign(text_ + 4, units, uint32_t(s.size())));
  }
  // first is inclusive and last exclusive: 0 and 3 over "abcdefgh" show "abc". Writing the fields
  // directly lets a case start from a window that no longer matches the text.
  void Window(uint16_t first, uint16_t last, uint16_t caret) {
    L().first = first;
    L().last = last;
    L().caret = caret;
  }
  void ExpectWindow(uint16_t first, uint16_t last, uint16_t caret) const {
    EXPECT_EQ(L().first, first);
    EXPECT_EQ(L().last, last);
    EXPECT_EQ(L().caret, caret);
  }
  std::u16string Visible() {
    TextFieldVisibleText(layout_, out_);
    const ElementWideString& w = GuestRef<ElementStdWideString>(out_).text;
    const uint32_t at = w.capacity > kWideStringInPlaceCapacity ? uint32_t(w.text) : out_ + 4;
    std::u16string s;
    for (uint32_t i = 0; i < w.length; ++i) s.push_back(char16_t(GuestRef<be<uint16_t>>(at + 2 * i).get()));
    return s;
  }
  TextFieldLayout& L() const { return GuestRef<TextFieldLayout>(layout_); }

  uint32_t font_ = 0, text_ = 0, out_ = 0, layout_ = 0;
};

TEST_F(TextFieldLayoutTest, AnEmptyTextShowsNothingAndNoMoveChangesTheWindow) {
  EXPECT_EQ(float(L().scale), kTextFieldInitialScale);
  // Showing "x" first leaves a character in the output, so the empty result below proves that it
  // was cleared and not merely never filled.
  SetText(u"x");
  TextFieldInvalidate(layout_);
  EXPECT_EQ(Visible(), u"x");
  SetText(u"");
  TextFieldInvalidate(layout_);
  EXPECT_EQ(Visible(), u"") << "the output cleared";
  ExpectWindow(0, 0, 0);
  for (auto move : {TextFieldCaretLeft, TextFieldCaretRight, TextFieldCaretHome, TextFieldCaretEnd}) {
    move(layout_);
    ExpectWindow(0, 0, 0);
  }
}

TEST_F(TextFieldLayoutTest, FitsMeasureWholeRunsAndReportRoomBelowTheWidth) {
  struct Case {
    std::u16string text;
    uint32_t width;
    uint16_t from;
    // Index just past the last character that fits, not a count: from 6, the two characters "gh"
    // give 8. A first character that is too wide gives from itself.
    uint16_t forward;
    // 1 only when the run reaches the end of the text with width to spare: "abc" takes 30 of 35
    // and gives 1, while 30 of 30 gives 0, as does a run stopped by a fourth character.
    uint8_t room;
  };
  const Case cases[] = {
      {u"abc", 35, 0, 3, 1},      {u"abc", 30, 0, 3, 0},   {u"abcdefgh", 35, 0, 3, 0}, {u"abcdefgh", 35, 6, 8, 1},
      {u"W", 35, 0, 0, 0},        {u"aWb", 35, 1, 1, 0},   {u"abc", 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " from " << c.from);
    SetText(c.text);
    TextFieldSetWidth(layout_, c.width);
    uint8_t room = 7;
    EXPECT_EQ(TextFieldFitForward(layout_, c.from, &room), c.forward);
    EXPECT_EQ(room, c.room);
  }
  SetText(u"abcdefgh");
  TextFieldSetWidth(layout_, 35);
  uint8_t room = 7;
  // Backward gives the index where the run starts: "fgh" takes 30, and adding "e" would make it
  // 40.
  EXPECT_EQ(TextFieldFitBackward(layout_, 8, &room), 5);
  EXPECT_EQ(room, 0);
  EXPECT_EQ(TextFieldFitBackward(layout_, 2, &room), 0);
  EXPECT_EQ(room, 1);
  room = 7;
  EXPECT_EQ(TextFieldFitBackward(layout_, 0, &room), 0);
  EXPECT_EQ(room, 7) << "no run: room not written";
  L().scale = 1.05f;  // 31.5 rounds up to 32: still fits; 42 does not
  EXPECT_EQ(TextFieldFitForward(layout_, 0), 3);
}

TEST_F(TextFieldLayoutTest, CaretMovesScrollTheWindowToKeepTheCaretInView) {
  SetText(u"abcdefgh");
  TextFieldInvalidate(layout_);
  EXPECT_EQ(Visible(), u"abc");
  ExpectWindow(0, 3, 0);
  for (int i = 0; i < 3; ++i) TextFieldCaretRight(layout_);
  // A caret equal to last stands behind the last visible character and still counts as in view, so
  // nothing has scrolled yet.
  ExpectWindow(0, 3, 3);
  TextFieldCaretRight(layout_);
  ExpectWindow(1, 4, 4);  // past the end: the window ends at the caret
  TextFieldCaretEnd(layout_);
  ExpectWindow(5, 8, 8);
  EXPECT_EQ(Visible(), u"fgh");
  TextFieldCaretRight(layout_);
  ExpectWindow(5, 8, 8);
  TextFieldCaretLeft(layout_);
  TextFieldCaretLeft(layout_);
  TextFieldCaretLeft(layout_);
  ExpectWindow(5, 8, 5);
  TextFieldCaretLeft(layout_);
  ExpectWindow(4, 7, 4);  // before the start: the window starts at the caret
  EXPECT_EQ(TextFieldCaretOffset(layout_), 0);
  // The offset counts from the window's first character: with first at 4, offset 2 puts the caret
  // at 6.
  TextFieldSetCaretOffset(layout_, 2);
  EXPECT_EQ(TextFieldCaret(layout_), 6);
  TextFieldCaretHome(layout_);
  ExpectWindow(0, 3, 0);
}

// The owner has edited the string already; each row is the text after the edit, the window
// before it, and the window after the adjustment.
TEST_F(TextFieldLayoutTest, EditsMoveTheWindowInBothAlignments) {
  enum Edit { kInsert, kDelete, kBackspace };
  struct Case {
    const char* name;
    Edit edit;
    uint32_t alignment;
    std::u16string text;
    uint16_t first, last, caret;
    uint16_t first_after, last_after, caret_after;
  };
  // Three characters fill the window. When "f" is deleted from "abcdefgh", a window from 5 would
  // hold just "gh", so it starts at 4 while the caret stays at 5. Backspace at the window's start
  // takes the caret from 4 to 3 and the window to 2, which keeps one character before the caret
  // visible. In the right-aligned row with room, ending at 2 would leave "ab" alone, so last goes
  // back to 3.
  const Case cases[] = {
      {"typing into an empty field", kInsert, 0, u"a", 0, 0, 0, 0, 1, 1},
      {"typing at the window's end", kInsert, 0, u"abcd", 0, 3, 3, 1, 4, 4},
      {"typing inside the window", kInsert, 0, u"abXcdefgh", 0, 3, 2, 0, 3, 3},
      {"typing at the text's end", kInsert, 0, u"abc", 0, 2, 2, 0, 3, 3},
      {"delete pulls the window back to stay filled", kDelete, 0, u"abcdegh", 5, 8, 5, 4, 7, 5},
      {"delete inside a long text", kDelete, 0, u"acdefgh", 0, 3, 1, 0, 3, 1},
      {"delete of the last character", kDelete, 0, u"", 0, 1, 0, 0, 0, 0},
      {"backspace at the window's start", kBackspace, 0, u"abcefgh", 4, 7, 4, 2, 5, 3},
      {"backspace to the first character", kBackspace, 0, u"bcdefgh", 1, 4, 1, 0, 3, 0},
      {"backspace, left: the room pulls the window to the end", kBackspace, 0, u"abcdefg", 5, 8, 8, 4, 7, 7},
      {"backspace, left, short text", kBackspace, 0, u"ab", 0, 3, 3, 0, 2, 2},
      {"backspace, right: the window ends one sooner", kBackspace, 1, u"abcdefg", 5, 8, 8, 4, 7, 7},
      {"backspace, right, with room: refilled forward", kBackspace, 1, u"abdefgh", 0, 3, 3, 0, 3, 2},
      {"backspace at caret 0 does nothing", kBackspace, 0, u"abc", 0, 3, 0, 0, 3, 0},
      {"backspace of the last character", kBackspace, 1, u"", 0, 1, 1, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetText(c.text);
    TextFieldSetMode(layout_, c.alignment);
    // Placed after the text and the mode are set, so that the adjustment starts from exactly the
    // row's numbers.
    Window(c.first, c.last, c.caret);
    switch (c.edit) {
      case kInsert: TextFieldAfterInsert(layout_); break;
      case kDelete: TextFieldAfterDelete(layout_); break;
      case kBackspace: TextFieldAfterBackspace(layout_); break;
    }
    ExpectWindow(c.first_after, c.last_after, c.caret_after);
  }
}

}  // namespace
}  // namespace tarn::ui
