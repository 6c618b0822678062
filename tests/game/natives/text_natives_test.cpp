// The script text natives through the VM's native call, over the string cell pool: numbers to
// texts and back, cutting and padding with hostile counts, conversions, script formats, and texts
// that are not terminated before guest memory ends; every text made must fit its run.
#include "game/natives/text_natives.h"

#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "bridge/guest_function.h"
#include "game/core/locale.h"
#include "game/core/lsbl_table.h"
#include "game/script/string_cell_pool.h"
#include "tests/support/game_folder.h"
#include "tests/support/native_fixture.h"
#include "tools/lsbl_table/lsbl_table_writer.h"

namespace tarn::natives {
namespace {

using orvix::be;

// Yields the guest address that stands for a native, the value the tests hand to Call and compare
// a case's routine with.
#define NATIVE(name) TARN_GUEST_ADDRESS(name)

// A page whose successor is not committed: a text at its end runs out of guest memory.
constexpr uint32_t kEdgePage = 0x60000000;
// EdgeText counts back from this size, so it must match what is committed: a larger value would
// put the text on the uncommitted successor.
constexpr uint32_t kEdgePageSize = 0x10000;

// Gives a test an empty cell pool and two kinds of text argument. Narrow and Wide make texts
// outside the pool, which outlive a native's release, while Temp makes a run that a native is
// expected to free. Cells and InPool then tell what happened to the runs.
class TextNativesTest : public test::NativeTest {
 protected:
  void SetUp() override {
    NativeTest::SetUp();
    *script::g_string_cell_pool = script::StringCellPoolCreate();
    // A fatal failure in SetUp keeps the test body from running, so the tests may use the pool
    // without checking it again.
    ASSERT_NE(Pool(), 0u);
  }
  uint32_t Pool() { return *script::g_string_cell_pool; }
  // A text outside the pool (its release does nothing).
  uint32_t Narrow(const std::string& s) {
    // The extra byte is the terminator. It comes from the zeroed memory, so the copy below moves
    // s.size() bytes and no more.
    const uint32_t a = NewZeroed(uint32_t(s.size() + 1));
    std::memcpy(&At<char>(a), s.data(), s.size());
    return a;
  }
  uint32_t Wide(const std::u16string& s) {
    // Two bytes a unit plus a wide terminator: three units take 8 bytes. The units are stored
    // big-endian through be, as the guest reads them.
    const uint32_t a = NewZeroed(uint32_t(2 * (s.size() + 1)));
    for (size_t i = 0; i < s.size(); ++i) (&At<be<uint16_t>>(a))[i] = uint16_t(s[i]);
    return a;
  }
  // A temporary text of the pool holding s.
  uint32_t Temp(const std::string& s) {
    // The count leaves out the terminator, for which the allocator adds room itself: "abc" asks
    // for 3 and the copy writes 4 bytes.
    const uint32_t a = script::StringTempAlloc(int32_t(s.size()));
    std::memcpy(&At<char>(a), s.c_str(), s.size() + 1);
    return a;
  }
  // Reads up to the first zero byte with no bound, so it suits texts known to be terminated and
  // not those of EdgeText.
  std::string ReadNarrow(uint32_t a) { return std::string(&At<char>(a)); }
  std::u16string ReadWide(uint32_t a) {
    std::u16string s;
    for (const be<uint16_t>* p = &At<be<uint16_t>>(a); *p != 0; ++p) s.push_back(char16_t(uint16_t(*p)));
    return s;
  }
  // The cells of the run at a (0 for an address that starts none).
  int32_t Cells(uint32_t a) {
    // The end index lies one past the last cell, so the difference is the number of cells.
    const int32_t start = script::StringRunStart(Pool(), a);
    return start < 0 ? 0 : script::StringRunEnd(Pool(), start) - start;
  }
  // True for the first address of a run in use. A released run answers false, which is how the
  // tests see that an argument was freed.
  bool InPool(uint32_t a) { return script::StringRunStart(Pool(), a) >= 0; }
  // Fills every cell of the pool.
  void FillPool() {
    // A request for 0 characters still needs a cell for its terminator. It is the smallest
    // request, so no gap is left when it fails with 0.
    while (script::StringTempAlloc(0) != 0) {
    }
  }
  // Narrow or wide characters up to the end of the edge page, no terminator before it.
  uint32_t EdgeText(uint32_t bytes, uint8_t fill) {
    CommitOrFail(kEdgePage, kEdgePageSize);
    // For 64 bytes this is 0x6000FFC0, and the last byte filled is 0x6000FFFF, right before the
    // uncommitted page.
    const uint32_t a = kEdgePage + kEdgePageSize - bytes;
    std::memset(&At<uint8_t>(a), fill, bytes);
    return a;
  }
  uint32_t Call(uint32_t routine, std::vector<test::NativeArg> args) { return test::CallNative(routine, args); }
};

TEST_F(TextNativesTest, NumbersFormatIntoFieldsThatFitTheirRuns) {
  struct Case {
    const char* name;
    uint32_t routine;
    std::vector<test::NativeArg> args;
    std::string text;
    // Expected size of the run, which follows the reserve and not the length of the text.
    int32_t cells;
  };
  // A short field still gets the minimum reserve, which fits one cell; 40 characters and a
  // terminator need two. A negative width pads on the right. Precision -1 means the usual six
  // decimals. 2.25 and 2.5 are exact ties in binary, so they round to the even digit: 2.2 and 2.
  const std::vector<Case> cases = {
      {"width 5 reserves 12", NATIVE(NativeIntToText), {7, 5}, "    7", 1},
      {"width -5", NATIVE(NativeIntToText), {-7, -5}, "-7   ", 1},
      {"width 40 reserves 40", NATIVE(NativeIntToText), {123, 40}, std::string(37, ' ') + "123", 2},
      {"zero-padded", NATIVE(NativeIntToTextAlt), {42, 5}, "00042", 1},
      {"most negative", NATIVE(NativeIntToText), {INT_MIN, 0}, "-2147483648", 1},
      {"float without precision", NATIVE(NativeFloatToText), {1.5f, 0, -1}, "1.500000", 1},
      {"float with precision", NATIVE(NativeFloatToText), {2.25f, 6, 1}, "   2.2", 1},
      {"float left", NATIVE(NativeFloatToText), {2.5f, -6, 0}, "2     ", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t run = Call(c.routine, c.args);
    // Stops before the text is read, since the fallback is not a run and Cells would be 0 for it.
    ASSERT_TRUE(InPool(run));
    EXPECT_EQ(ReadNarrow(run), c.text);
    EXPECT_EQ(Cells(run), c.cells);
    script::StringTempRelease(run);
  }
  const uint32_t wide = Call(NATIVE(NativeIntToWideText), {-12, 4});
  EXPECT_EQ(ReadWide(wide), u" -12");
  EXPECT_EQ(ReadWide(Call(NATIVE(NativeIntToWideTextAlt), {5, 3})), u"005");
  EXPECT_EQ(ReadWide(Call(NATIVE(NativeFloatToWideText), {0.5f, 0, 2})), u"0.50");
}

TEST_F(TextNativesTest, AFormattedTextLongerThanItsRunIsCut) {
  struct Case {
    const char* name;
    uint32_t routine;
    std::vector<test::NativeArg> args;
    size_t room;  // characters of the reserve
  };
  // The bits of a quiet NaN: exponent all ones and the top fraction bit set.
  const float nan = std::bit_cast<float>(0x7FC00000u);
  // The reserve is 31 characters, or the width when that is larger. 3.0e38 with six decimals needs
  // 39 + 1 + 6 = 46 characters, and 1.0 with 200 decimals needs 202, so both must be cut. NaN is
  // short and has to stay within the same bound.
  for (const Case& c : {Case{"large magnitude", NATIVE(NativeFloatToText), {3.0e38f, 0, -1}, 31},
                        Case{"large precision", NATIVE(NativeFloatToText), {1.0f, 0, 1000000}, 31},
                        Case{"precision past the width", NATIVE(NativeFloatToText), {1.0f, -40, 200}, 40},
                        Case{"NaN", NATIVE(NativeFloatToText), {nan, 0, 5}, 31},
                        Case{"wide, large magnitude", NATIVE(NativeFloatToWideText), {-3.0e38f, 0, 30}, 31}}) {
    SCOPED_TRACE(c.name);
    const uint32_t run = Call(c.routine, c.args);
    ASSERT_TRUE(InPool(run));
    const bool wide = c.routine == NATIVE(NativeFloatToWideText);
    const size_t length = wide ? ReadWide(run).size() : ReadNarrow(run).size();
    // An upper bound and not an equality, because the NaN text is shorter than its reserve.
    EXPECT_LE(length, c.room);
    // The run must keep its reserved size, terminator included: 32 bytes for 31 narrow characters,
    // 64 for 31 wide ones.
    EXPECT_EQ(Cells(run), script::StringCellsFor(int32_t((c.room + 1) * (wide ? 2 : 1))));
    // The last check of this test needs the whole pool, so no run may stay in use.
    script::StringTempRelease(run);
  }
  // Fields no run can hold answer the fallback.
  for (const int32_t width : {16384, INT_MAX, INT_MIN}) {
    // The fallback is compared by address, as its text is empty and would not tell it from an
    // empty result. INT_MIN is included because its magnitude does not fit an int32_t.
    EXPECT_EQ(Call(NATIVE(NativeIntToText), {1, width}), NarrowFallbackText()) << width;
    EXPECT_EQ(Call(NATIVE(NativeIntToWideText), {1, width}), WideFallbackText()) << width;
  }
  // 16383 characters and the terminator make 16384 bytes, the longest run; one character more was
  // refused above.
  EXPECT_TRUE(InPool(Call(NATIVE(NativeIntToText), {1, -16383}))) << "the whole pool";
}

TEST_F(TextNativesTest, PaddingAndParsing) {
  EXPECT_EQ(ReadNarrow(Call(NATIVE(NativePadText), {Narrow("ab"), 5})), "   ab");
  EXPECT_EQ(ReadNarrow(Call(NATIVE(NativePadText), {Narrow("ab"), -5})), "ab   ");
  // A width smaller than the text pads nothing and cuts nothing.
  EXPECT_EQ(ReadNarrow(Call(NATIVE(NativePadText), {Narrow("abcdef"), 3})), "abcdef");
  EXPECT_EQ(ReadWide(Call(NATIVE(NativePadWideText), {Wide(u"xy"), -4})), u"xy  ");
  // Leading blanks are skipped and parsing stops at the first character that is no digit.
  EXPECT_EQ(int32_t(Call(NATIVE(NativeTextToInt), {Narrow("  42x")})), 42);
  // A number out of range is clamped to the nearest int32_t and does not wrap around.
  EXPECT_EQ(int32_t(Call(NATIVE(NativeTextToInt), {Narrow("-99999999999")})), INT_MIN);
  EXPECT_EQ(int32_t(Call(NATIVE(NativeWideTextToInt), {Wide(u"-17")})), -17);
  EXPECT_EQ(CallFloat(NATIVE(NativeTextToFloat), {Narrow("2.5e1")}), 25.0f);
  // Narrowed into 64 bytes: a longer text is cut, its digits past the buffer not read.
  EXPECT_EQ(CallFloat(NATIVE(NativeWideTextToFloat), {Wide(u"0.5" + std::u16string(100, u'0') + u"9")}), 0.5f);
  // 64 bytes leave room for 63 digits and a terminator. 63 ones are about 1.1e62, far above the
  // largest float of about 3.4e38, so the result is infinity.
  EXPECT_EQ(CallFloat(NATIVE(NativeWideTextToFloat), {Wide(std::u16string(70, u'1'))}), INFINITY)
      << "63 digits are read";
  EXPECT_EQ(int32_t(Call(NATIVE(NativeTextLength), {Narrow("hello")})), 5);
  EXPECT_EQ(int32_t(Call(NATIVE(NativeWideTextLength), {Wide(u"hey")})), 3);
}

TEST_F(TextNativesTest, AConsumedTextIsReleased) {
  const uint32_t made = Call(NATIVE(NativeIntToText), {7, 5});
  EXPECT_EQ(int32_t(Call(NATIVE(NativeTextLength), {made})), 5);
  // The same address comes back only if NativeTextLength released the run, since a run still in
  // use could not be handed out again.
  EXPECT_EQ(Call(NATIVE(NativeIntToText), {8, 5}), made) << "its run is handed out again";
  const uint32_t fixed = Narrow("kept");
  Call(NATIVE(NativeTextLength), {fixed});
  EXPECT_EQ(ReadNarrow(fixed), "kept") << "a text outside the pool is read the same, its release does nothing";
}

TEST_F(TextNativesTest, AStaleAddressOfAFreedRunDoesNotFreeTheResult) {
  const uint32_t stale = Temp("abc");
  script::StringTempRelease(stale);
  const uint32_t left = Call(NATIVE(NativeTextLeft), {stale, 2});
  // Result and argument now share one address, so releasing the argument after the result is made
  // would free the result. The checks below show that the run is still in use.
  ASSERT_EQ(left, stale) << "the result takes the freed run";
  EXPECT_TRUE(InPool(left));
  EXPECT_NE(script::StringTempAlloc(0), left) << "still in use";
  script::StringTempRelease(left);
  // The same case for a format native: its format argument is an address whose run was just freed.
  // What is printed does not matter here, only that the result still holds a run.
  const uint32_t formatted = Call(NATIVE(NativeFormatWithTwoInts), {left, 1, 2});
  EXPECT_TRUE(InPool(formatted));
}

TEST_F(TextNativesTest, CuttingWithHostileCountsAndStarts) {
  struct Case {
    const char* name;
    uint32_t routine;
    std::vector<int32_t> counts;  // after the text
    std::string text;             // "" with fallback
    bool fallback;
  };
  const std::string ten = "0123456789";
  // The start of a mid cut names the last character skipped, so the text begins at start + 1, and
  // a count of 0 takes the rest: {3, 0} gives "456789" and {0, 2} gives "12". The start must index
  // an existing character: 9 leaves an empty text, 10 answers the fallback. A count of 40 is cut
  // to the text, but INT_MAX, which no run can hold, is refused.
  const std::vector<Case> cases = {
      {"left 0", NATIVE(NativeTextLeft), {0}, "", false},
      {"left 3", NATIVE(NativeTextLeft), {3}, "012", false},
      {"left past", NATIVE(NativeTextLeft), {40}, ten, false},
      {"left negative", NATIVE(NativeTextLeft), {-1}, "", true},
      {"left most negative", NATIVE(NativeTextLeft), {INT_MIN}, "", true},
      {"left past the pool", NATIVE(NativeTextLeft), {INT_MAX}, "", true},
      {"right 0", NATIVE(NativeTextRight), {0}, "", false},
      {"right 3", NATIVE(NativeTextRight), {3}, "789", false},
      {"right past", NATIVE(NativeTextRight), {10}, ten, false},
      {"right negative", NATIVE(NativeTextRight), {-3}, "", true},
      {"mid rest", NATIVE(NativeTextMid), {3, 0}, "456789", false},
      {"mid 2", NATIVE(NativeTextMid), {0, 2}, "12", false},
      {"mid at the last", NATIVE(NativeTextMid), {9, 0}, "", false},
      {"mid at the length", NATIVE(NativeTextMid), {10, 0}, "", true},
      {"mid past", NATIVE(NativeTextMid), {11, 1}, "", true},
      {"mid negative start", NATIVE(NativeTextMid), {-1, 2}, "", true},
      {"mid most negative start", NATIVE(NativeTextMid), {INT_MIN, 0}, "", true},
      {"mid negative count", NATIVE(NativeTextMid), {2, -4}, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t arg = Temp(ten);
    std::vector<test::NativeArg> args{arg};
    for (int32_t v : c.counts) args.push_back(v);
    const uint32_t result = Call(c.routine, args);
    // The result may take over the run just freed, so arg can start a run again; that is allowed
    // only when it is the result itself.
    EXPECT_TRUE(result == arg || script::StringRunStart(Pool(), arg) < 0) << "the text is released";
    if (c.fallback) {
      // Compared by address: "left 0" and "left negative" both read as empty, and just the second
      // is a refusal.
      EXPECT_EQ(result, NarrowFallbackText());
    } else {
      EXPECT_EQ(ReadNarrow(result), c.text);
    }
    // Frees whatever the case left behind, so the next one starts with an empty pool whether it
    // got a run or the fallback.
    script::StringCellPoolClear(Pool());
  }
  // The wide twins.
  EXPECT_EQ(ReadWide(Call(NATIVE(NativeWideTextLeft), {Wide(u"abcd"), 2})), u"ab");
  EXPECT_EQ(ReadWide(Call(NATIVE(NativeWideTextRight), {Wide(u"abcd"), 1})), u"d");
  EXPECT_EQ(ReadWide(Call(NATIVE(NativeWideTextMid), {Wide(u"abcd"), 0, 0})), u"bcd");
  // Start 4 equals the length, so it names no character, as in the narrow case with 10.
  EXPECT_EQ(Call(NATIVE(NativeWideTextMid), {Wide(u"abcd"), 4, 0}), WideFallbackText());
  EXPECT_EQ(Call(NATIVE(NativeWideTextLeft), {Wide(u"abcd"), -2}), WideFallbackText());
}

TEST_F(TextNativesTest, CharactersAndConversions) {
  EXPECT_EQ(Call(NATIVE(NativeTextCharAt), {Narrow("abc"), 1u}), uint32_t('b'));
  EXPECT_EQ(Call(NATIVE(NativeTextCharAt), {Narrow("abc"), 3u}), 0u) << "the terminator";
  // The largest index, -1 when seen as signed, must be refused and not read the byte before the
  // text.
  EXPECT_EQ(Call(NATIVE(NativeTextCharAt), {Narrow("abc"), 0xFFFFFFFFu}), 0u);
  EXPECT_EQ(Call(NATIVE(NativeWideTextCharAt), {Wide(u"a\u20AC"), 1u}), 0x20ACu);
  // Only the low byte counts: 0x141 becomes 0x41, 'A'. The wide form below keeps the low 16 bits,
  // so 0x120AC becomes 0x20AC.
  EXPECT_EQ(ReadNarrow(Call(NATIVE(NativeCharToText), {0x141u})), "A");
  EXPECT_EQ(ReadWide(Call(NATIVE(NativeCharToWideText), {0x120ACu})), u"\u20AC");
  // Narrowing drops the high byte of a unit: 0x0169 becomes 0x69, 'i'.
  EXPECT_EQ(ReadNarrow(Call(NATIVE(NativeWideTextToNarrow), {Wide(u"h\u0169")})), "hi");
  EXPECT_EQ(ReadWide(Call(NATIVE(NativeTextToWide), {Narrow("ok")})), u"ok");
}

TEST_F(TextNativesTest, ScriptFormatsAreCutAtTheLocalBuffer) {
  // Taken first and held through the calls below, until the format native near the end gets it as
  // an argument and must release it.
  const uint32_t text = script::StringTempAllocWide(2);
  const uint32_t formatted = Call(NATIVE(NativeFormatWithTextInt), {Wide(u"[%s:%d]"), Wide(u"ab"), 7});
  EXPECT_EQ(ReadWide(formatted), u"[ab:7]");
  EXPECT_EQ(ReadWide(Call(NATIVE(NativeFormatWithIntText), {Wide(u"%d%s"), 3, Wide(u"x")})), u"3x");
  EXPECT_EQ(ReadWide(Call(NATIVE(NativeFormatWithTwoInts), {Wide(u"%d/%d"), 1, 2})), u"1/2");
  EXPECT_EQ(ReadWide(Call(NATIVE(NativeFormatWithTwoTexts), {Wide(u"%s%s"), Wide(u"a"), Wide(u"b")})), u"ab");
  EXPECT_EQ(ReadWide(Call(NATIVE(NativeFormatWithText), {Wide(u"<%s>"), Wide(u"zz")})), u"<zz>");
  const uint32_t made = Call(NATIVE(NativeFormatWithText), {Wide(u"%s"), text});
  // The result is made while the argument still holds its run, so the two addresses differ.
  EXPECT_NE(made, text);
  EXPECT_LT(script::StringRunStart(Pool(), text), 0) << "the text argument is released";
  // The two fields ask for 800 characters, more than the local buffer holds; one unit of it goes
  // to the terminator.
  const uint32_t wide = Call(NATIVE(NativeFormatWithTwoInts), {Wide(u"%400d%400d"), 5, 6});
  EXPECT_EQ(ReadWide(wide).size(), kFormatBufferUnits - 1);
  EXPECT_EQ(ReadWide(Call(NATIVE(NativeFormatWithInt), {Wide(u"%q"), 5})), u"") << "a format that cannot be printed";
}

TEST_F(TextNativesTest, TextsWithoutAnEndInsideGuestMemory) {
  const uint32_t narrow = EdgeText(64, 'a');
  // Equal sizes give equal addresses, so narrow and wide name the same 64 bytes, now filled with
  // 0x30. Read either way, they hold no terminator.
  const uint32_t wide = EdgeText(64, 0x30);
  EXPECT_EQ(Call(NATIVE(NativeTextLength), {narrow}), 0u);
  EXPECT_EQ(Call(NATIVE(NativeWideTextLength), {wide}), 0u);
  EXPECT_EQ(Call(NATIVE(NativeTextToInt), {narrow}), 0u);
  EXPECT_EQ(Call(NATIVE(NativeWideTextToInt), {wide}), 0u);
  EXPECT_EQ(CallFloat(NATIVE(NativeWideTextToFloat), {wide}), 0.0f);
  EXPECT_EQ(Call(NATIVE(NativeTextLeft), {narrow, 2}), NarrowFallbackText());
  EXPECT_EQ(Call(NATIVE(NativePadText), {narrow, 2}), NarrowFallbackText());
  EXPECT_EQ(Call(NATIVE(NativeTextToWide), {narrow}), WideFallbackText());
  EXPECT_EQ(Call(NATIVE(NativeWideTextToNarrow), {wide}), NarrowFallbackText());
  // The unit at index 0 is readable, yet the answer is 0, because a text without an end is refused
  // as a whole.
  EXPECT_EQ(Call(NATIVE(NativeWideTextCharAt), {wide, 0u}), 0u);
  EXPECT_EQ(Call(NATIVE(NativeWideTextToNarrow), {wide + 1}), NarrowFallbackText()) << "an odd address";
  EXPECT_EQ(Call(NATIVE(NativeTextLength), {0xFFFFFFFFu}), 0u);
  // A text longer than any run is no text either, though guest memory holds its terminator.
  CommitOrFail(kEdgePage, kEdgePageSize);
  // Puts kNarrowTextBound + 1 characters before the terminator. Read from the page's start the
  // text is one too long and counts as 0; read from the second byte it has exactly the bound and
  // is accepted.
  std::memset(&At<uint8_t>(kEdgePage), 'b', kNarrowTextBound + 1);
  At<uint8_t>(kEdgePage + kNarrowTextBound + 1) = 0;
  EXPECT_EQ(Call(NATIVE(NativeTextLength), {kEdgePage}), 0u);
  EXPECT_EQ(Call(NATIVE(NativeTextLength), {kEdgePage + 1}), kNarrowTextBound);
}

TEST_F(TextNativesTest, AFullPoolAnswersTheFallbackAndStillReleases) {
  // Must be made before the pool is filled, as no cell is left afterwards.
  const uint32_t arg = Temp("abc");
  FillPool();
  EXPECT_EQ(Call(NATIVE(NativeIntToText), {1, 0}), NarrowFallbackText());
  EXPECT_EQ(Call(NATIVE(NativeFloatToWideText), {1.0f, 0, -1}), WideFallbackText());
  EXPECT_EQ(Call(NATIVE(NativeCharToText), {65u}), NarrowFallbackText());
  // The result is reserved before the argument is released, so the call fails even though its own
  // argument would have made room.
  EXPECT_EQ(Call(NATIVE(NativeTextLeft), {arg, 2}), NarrowFallbackText());
  // The pool was full, so the one free cell is the one the argument held.
  EXPECT_EQ(script::StringTempAlloc(0), arg) << "the argument's run was released";
  EXPECT_EQ(Call(NATIVE(NativeGetLocalizedText), {1u}), WideFallbackText()) << "no locale";
  EXPECT_EQ(ReadNarrow(NarrowFallbackText()), "");
  EXPECT_EQ(ReadWide(WideFallbackText()), u"");
}

TEST_F(TextNativesTest, LocalizedTextWithoutATableIsTheDefault) {
  const uint32_t locale = NewZeroed(sizeof(core::Locale));
  At<core::Locale>(locale).default_name = Wide(u"???");
  *core::g_locale = locale;
  const uint32_t text = Call(NATIVE(NativeGetLocalizedText), {5u});
  // The default is copied into a run, so a script can release it like other results; default_name
  // itself lies outside the pool.
  EXPECT_TRUE(InPool(text));
  EXPECT_EQ(ReadWide(text), u"???");
  At<core::Locale>(locale).default_name = 0;
  // With neither a table nor a default name, the shared empty text is answered.
  EXPECT_EQ(Call(NATIVE(NativeGetLocalizedText), {5u}), WideFallbackText());
  *core::g_locale = 0;
}

// The table file as the disc tool writes it, loaded by the locale's own opening: its texts come out
// of the native as they were added, units above 0xFF included (a swap would turn 'S' into 0x5300).
TEST_F(TextNativesTest, LocalizedTextIsTheTableTextInItsOwnOrder) {
  orvix::test::GameFolder folder;
  tools::LsblTableWriter writer;
  writer.Add(1, u"SCORE");
  writer.Add(2, u"\u00E9t\u00E9 \u4E2D\u0100");
  // An empty text that is present must stay apart from a missing key, which gives the default.
  writer.Add(3, u"");
  folder.Write("Text/table.lsbl", writer.Build());
  const uint32_t locale = NewZeroed(sizeof(core::Locale));
  // The guest path names the file written above: game: stands for the test folder, with
  // backslashes as separators.
  At<core::Locale>(locale).table = core::LsblTableOpen(Narrow("game:\\Text\\table.lsbl"), core::kLsblLoadWhole);
  ASSERT_NE(uint32_t(At<core::Locale>(locale).table), 0u);
  At<core::Locale>(locale).default_name = Wide(u"???");
  *core::g_locale = locale;
  // The key is cut to its low 16 bits, so 0x10001 finds the text of key 1. Key 4 was not added and
  // gives the default.
  const struct {
    uint32_t key;
    std::u16string text;
  } cases[] = {{1, u"SCORE"}, {2, u"\u00E9t\u00E9 \u4E2D\u0100"}, {3, u""}, {0x10001, u"SCORE"}, {4, u"???"}};
  for (const auto& c : cases) {
    const uint32_t text = Call(NATIVE(NativeGetLocalizedText), {c.key});
    // For key 3 this tells the stored empty text, a run of its own, from the fallback, which reads
    // the same.
    EXPECT_TRUE(InPool(text)) << "key " << c.key;
    EXPECT_EQ(ReadWide(text), c.text) << "key " << c.key;
  }
  core::LsblTableClose(At<core::Locale>(locale).table);
  *core::g_locale = 0;
}

}  // namespace
}  // namespace tarn::natives
