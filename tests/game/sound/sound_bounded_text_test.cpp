// The bounded text routines: case-blind comparison on the signed byte values, lower-casing, copies
// and appends into fixed buffers with the report of what does not fit, and the decimal reader.
#include "game/sound/manager/sound_manager_strings.h"

#include <gtest/gtest.h>

#include <string>

#include "game/sound/api_a/sound_heap.h"
#include "tests/game/sound/sound_container_fixture.h"

namespace tarn::sound {
namespace {

// Each case writes its strings into guest memory through Text, hands the addresses to the routine
// and reads the bytes back with Str or At. Whether a text was cut shows in one slot of the shared
// report tables: Arm sets it to 2 and Reported looks for 1, so Arm has to run before each call
// whose report is judged.
class SoundBoundedTextTest : public test::SoundContainerTest {
 protected:
  // Reserves the larger of room and the text with its terminator, so a room of 16 leaves "abcd"
  // eleven spare bytes behind its 0. The loop runs up to and including size(), where c_str()
  // supplies the terminator.
  uint32_t Text(const std::string& text, uint32_t room = 0) {
    const uint32_t at = Scratch(std::max<uint32_t>(room, uint32_t(text.size()) + 1));
    for (size_t i = 0; i <= text.size(); ++i) At<char>(at + uint32_t(i)) = text.c_str()[i];
    return at;
  }
  std::string Str(uint32_t at) {
    std::string out;
    for (; At<char>(at) != 0; ++at) out += At<char>(at);
    return out;
  }
  // Arms the report slot of cut texts and answers whether a report came since.
  void Arm() { g_sound_report_tables->slots[kSoundTextReport] = 2; }
  bool Reported() { return g_sound_report_tables->slots[kSoundTextReport] == 1; }
};

TEST_F(SoundBoundedTextTest, ComparisonFoldsOnlyAsciiLettersAndComparesSignedBytes) {
  struct Case {
    std::string a, b;
    int32_t expected;
  };
  // The result is the difference of the first unequal bytes after folding to lower case, not just
  // a sign. "ab" against "abc" sets the terminator against 'c' and gives -99. "[" is 0x5B, right
  // after 'Z', and must stay unfolded, giving -6. 0xE9 counts as -23, so it sorts below 'a' by
  // 120.
  for (const Case& c : {Case{"Bank_07", "BANK_07", 0}, Case{"ab", "abc", -'c'}, Case{"abC", "ab", 'c'},
                        Case{"[", "a", 0x5B - 0x61}, Case{"\xE9", "a", -23 - 97}, Case{"", "", 0}}) {
    EXPECT_EQ(SoundStrCmpNoCase(Text(c.a), Text(c.b)), c.expected) << c.a << " / " << c.b;
  }
  // 0xC9 is a capital letter in Latin-1 but has to come back unchanged, as do the brackets that
  // follow 'Z' in ASCII.
  const uint32_t t = Text("MiXeD [Z]\xC9");
  SoundStringLower(t);
  EXPECT_EQ(Str(t), "mixed [z]\xC9");
}

TEST_F(SoundBoundedTextTest, ACopyIsCutAtTheCapacityAndZeroFillsTheRest) {
  struct Case {
    std::string source;
    uint32_t capacity;
    std::string expected;
    bool report;
  };
  // The capacity includes the terminator: nine characters fit in 10, while in 9 the last one gives
  // way to the 0 and the cut is reported.
  for (const Case& c : {Case{"ninechars", 10, "ninechars", false}, Case{"ninechars", 9, "ninechar", true},
                        Case{"abc", 10, "abc", false}}) {
    // The filler makes bytes the copy leaves alone recognisable. It has to be longer than the
    // largest capacity, 10, so that buffer + capacity still holds a '#'.
    const uint32_t buffer = Text(std::string(12, '#'));
    Arm();
    SoundStringCopyChecked(buffer, Text(c.source), c.capacity);
    EXPECT_EQ(Str(buffer).substr(0, c.capacity), c.expected) << c.source << " in " << c.capacity;
    EXPECT_EQ(Reported(), c.report) << c.source << " in " << c.capacity;
    // Starts at the terminator: for "abc" in 10, bytes 3 to 9 must all be 0.
    for (uint32_t i = uint32_t(c.expected.size()); i < c.capacity; ++i) EXPECT_EQ(At<uint8_t>(buffer + i), 0) << i;
    EXPECT_EQ(At<char>(buffer + c.capacity), '#') << "nothing past the capacity";
  }
  // With a capacity of 0 there is no room even for a terminator, so the old text has to survive
  // whole.
  const uint32_t untouched = Text("keep");
  SoundStringCopyChecked(untouched, Text("x"), 0);
  EXPECT_EQ(Str(untouched), "keep");
}

TEST_F(SoundBoundedTextTest, AnAppendFillsTheRoomLeftAndReportsWhatDoesNotFit) {
  struct Case {
    std::string text, source;
    uint32_t capacity;
    std::string expected;
    bool report;
  };
  // The capacity is that of the whole buffer. "abcd" in 8 leaves 8 - 4 - 1 = 3 characters, so
  // "efg" is added and the loss of "hi" is reported. "abcdefg" leaves none, and then the text
  // stays as it is without a report, unlike the partial cut.
  for (const Case& c : {Case{"abcd", "efghi", 8, "abcdefg", true}, Case{"abcdefg", "h", 8, "abcdefg", false},
                        Case{"ab", "cd", 8, "abcd", false}, Case{"ab", "cd", 0, "ab", false}}) {
    const uint32_t buffer = Text(c.text, 16);
    Arm();
    SoundStringAppendChecked(buffer, Text(c.source), c.capacity);
    EXPECT_EQ(Str(buffer), c.expected) << c.text << " + " << c.source;
    EXPECT_EQ(Reported(), c.report) << c.text << " + " << c.source;
  }
}

TEST_F(SoundBoundedTextTest, TheDecimalReaderTakesAMinusAndDigitsOnly) {
  struct Case {
    std::string text;
    int32_t expected;
  };
  // Reading ends at the first character that is not a digit, so "-12x" gives -12 while a plus or a
  // leading space gives 0. The value wraps at 32 bits: 4294967297 is 2^32 + 1 and comes out as 1.
  for (const Case& c : {Case{"-12x", -12}, Case{"007", 7}, Case{"+5", 0}, Case{"", 0}, Case{"-", 0}, Case{" 4", 0},
                        Case{"4294967297", 1}}) {
    EXPECT_EQ(SoundParseInt(Text(c.text)), c.expected) << c.text;
  }
}

}  // namespace
}  // namespace tarn::sound
