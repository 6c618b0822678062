// Name keys and the wide text routines: the CRC-32 check values and zlib's crc32() over the same
// bytes, case kept; wide strings from narrow text inline and in the heap with bytes above 0x7F
// kept as characters, fills and their refusal past the length, the first line's length, and the
// static formatter's cut at 8191 characters.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "game/core/guest_ref.h"
#include "game/ui/element_list_box.h"
#include "game/ui/element_name_key.h"
#include "game/ui/element_owner.h"
#include "game/ui/element_wide_text.h"
#include "orvix/console/formatted_text.h"
#include "orvix/console/heaps.h"
#include "tests/game/ui/fuzz/markup_input.h"
#include "tests/support/element_tree.h"

namespace tarn::test {
namespace {

class TextRoutinesTest : public ElementTreeTest {
 protected:
  // The routine writes the key to a guest address, so it needs a word of its own besides the guest
  // copy of the text. Both are freed before the key is returned.
  uint32_t Key(std::string_view text) {
    const uint32_t t = MarkupGuestText(text), out = ui::MallocThunk(4);
    ui::ElementNameCrc32(out, t);
    const uint32_t key = core::GuestRef<orvix::be<uint32_t>>(out);
    orvix::console::GuestOperatorDelete(t);
    orvix::console::GuestOperatorDelete(out);
    return key;
  }
  ui::ElementWideString& W(uint32_t s) { return core::GuestRef<ui::ElementStdWideString>(s).text; }
  // Reads up to and including the unit at length, so "abc" gives four units. The expected strings
  // carry a 0 at the end for that reason, and a string left without its terminator fails the
  // comparison.
  std::u16string Units(uint32_t s) {
    std::u16string out;
    const uint32_t at = ui::ElementStdWideStringText(s);
    for (uint32_t i = 0; i <= W(s).length; ++i) out.push_back(char16_t(core::GuestRef<orvix::be<uint16_t>>(at + 2 * i).get()));
    return out;  // the terminator included
  }
  // The narrow text is deleted as soon as the string is made, so what the tests read afterwards
  // has to be the string's own characters.
  uint32_t FromNarrow(std::string_view text) {
    const uint32_t s = ui::MallocThunk(sizeof(ui::ElementStdWideString)), t = MarkupGuestText(text);
    ui::WideStringFromNarrow(s, t);
    orvix::console::GuestOperatorDelete(t);
    return s;
  }
};

TEST_F(TextRoutinesTest, NameKeysAreTheStandardCrc32OfTheBytes) {
  EXPECT_EQ(Key("123456789"), 0xCBF43926u);
  EXPECT_EQ(Key("a"), 0xE8B7BE43u);
  EXPECT_EQ(Key("abc"), 0x352441C2u);
  EXPECT_EQ(Key(""), 0u);
  EXPECT_NE(Key("Page"), Key("page")) << "no change of case";
  // Bytes above 0x7F would give another key if they were widened with their sign. The third text
  // is built with a length, and the last is far longer than a usual name.
  const std::string texts[] = {"Page", "TagName", "button.ok", std::string("\x80\xff\x01", 3), std::string(5000, 'x')};
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 16));
    EXPECT_EQ(Key(text), uint32_t(crc32(0, reinterpret_cast<const Bytef*>(text.data()), uInt(text.size()))));
    EXPECT_EQ(ui::ElementNameKey(text), Key(text));
  }
}

TEST_F(TextRoutinesTest, WideStringsFromNarrowTextStayInlineUpToSevenCharacters) {
  const uint32_t empty = FromNarrow("");
  EXPECT_EQ(W(empty).length, 0u);
  EXPECT_EQ(W(empty).capacity, ui::kWideStringInPlaceCapacity);
  EXPECT_EQ(Units(empty), std::u16string(1, u'\0'));
  const uint32_t seven = FromNarrow("1234567");
  EXPECT_EQ(W(seven).capacity, ui::kWideStringInPlaceCapacity);
  EXPECT_EQ(Units(seven), std::u16string(u"1234567") + u'\0');
  // Seven characters and the terminator fill the eight units in place, so the eighth character
  // forces a heap block. Its size may be rounded up, so the test only asks for at least 8.
  const uint32_t eight = FromNarrow("12345678");
  EXPECT_GE(W(eight).capacity, 8u) << "in the heap";
  EXPECT_EQ(Units(eight), std::u16string(u"12345678") + u'\0');
  // Each byte becomes the character of the same value: 0x80 turns into 0x0080 and not into 0xFF80,
  // as a signed widening would give.
  const uint32_t high = FromNarrow("\x80\xe9\xff");
  EXPECT_EQ(Units(high), (std::u16string{0x0080, 0x00E9, 0x00FF, 0}));
}

TEST_F(TextRoutinesTest, FillsReplaceTheTextAndAreRefusedPastTheLength) {
  const uint32_t s = FromNarrow("abc");
  ASSERT_TRUE(ui::WideStringAssignFill(s, 20, u'x'));
  EXPECT_EQ(Units(s), std::u16string(20, u'x') + u'\0');
  // A fill of 0 characters empties the string and still has to write the terminator at the front.
  ASSERT_TRUE(ui::WideStringAssignFill(s, 0, u'x'));
  EXPECT_EQ(W(s).length, 0u);
  EXPECT_EQ(Units(s), std::u16string(1, u'\0'));
  ASSERT_TRUE(ui::WideStringAssignFill(s, 2, u'y'));
  EXPECT_FALSE(ui::WideStringAssignFill(s, ui::kWideStringMaxLength + 1, u'z'));
  // The largest count there is: adding 1 for the terminator would wrap to 0. A refusal has to come
  // before anything is changed, which is why "yy" is still there below.
  EXPECT_FALSE(ui::WideStringAssignFill(s, 0xFFFFFFFF, u'z'));
  EXPECT_EQ(Units(s), std::u16string(u"yy") + u'\0') << "unchanged";
}

TEST_F(TextRoutinesTest, TheFirstLineEndsAtTheFirstControlCharacter) {
  struct Case {
    std::u16string text;
    int32_t line;
    int32_t expected;
  };
  const Case cases[] = {
      {u"AB\nCD", 0, 2}, {u"\tX", 0, 0}, {u"", 0, 0}, {u"ABC", 0, 3}, {u"AB\x01" u"CD", 0, 2}, {u"ABC", -1, 0}, {u"AB\nCD", 1, 0},
  };
  for (const Case& c : cases) {
    const uint32_t t = ui::MallocThunk(2 * uint32_t(c.text.size() + 1));
    for (size_t i = 0; i <= c.text.size(); ++i) core::GuestRef<orvix::be<uint16_t>>(t + 2 * uint32_t(i)) = i < c.text.size() ? c.text[i] : 0;
    EXPECT_EQ(ui::WideTextLineLength(t, c.line), c.expected);
    orvix::console::GuestOperatorDelete(t);
  }
}

TEST_F(TextRoutinesTest, StaticTextIsCutAt8191Characters) {
  const uint32_t a = ui::FormatStaticText("%s-%d", "id", 42);
  EXPECT_EQ(a, ui::g_static_text_buffer.address());
  EXPECT_EQ(orvix::console::ReadGuestText(a).value(), "id-42");
  const std::string long_text(9000, 'q');
  // The result lands in the same static buffer, so the address from the first call now reads the
  // new text. Whoever needs the old text has to copy it before formatting again.
  ui::FormatStaticText("%s", long_text.c_str());
  EXPECT_EQ(orvix::console::ReadGuestText(a).value(), std::string(8191, 'q'));
}

}  // namespace
}  // namespace tarn::test
