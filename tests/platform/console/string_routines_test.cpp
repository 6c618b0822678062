#include "orvix/console/string_routines.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

#include "orvix/memory/byte_order.h"
#include "tests/support/guest_memory_fixture.h"
#include "tests/support/log_capture.h"

namespace orvix::console {
namespace {

class StringRoutinesTest : public test::GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    CommitOrFail(0x40000000, 0x1000);
    CommitOrFail(0xDFFFF000, 0x1000);
    CommitOrFail(0xE0000000, 0x1000);
  }
  // 16-bit units in guest order; the high byte of each unit is set, so that a unit read in the
  // wrong order shows.
  void PutWide(uint32_t at, const std::string& text) {
    for (size_t i = 0; i <= text.size(); ++i) {
      *memory().At<be<uint16_t>>(at + 2 * uint32_t(i)) = i < text.size() ? uint16_t(0x3000 | uint8_t(text[i])) : 0;
    }
  }
  std::string Wide(uint32_t at) {
    std::string text;
    for (uint32_t i = 0;; ++i) {
      const uint16_t unit = *memory().At<be<uint16_t>>(at + 2 * i);
      if (unit == 0) return text;
      text += char(unit & 0xFF);
    }
  }
};

TEST_F(StringRoutinesTest, LengthsCountCharactersBeforeTheTerminator) {
  const char narrow[] = "eight ch";
  for (uint32_t i = 0; i < sizeof(narrow); ++i) *memory().At<char>(0x40000000 + i) = narrow[i];
  EXPECT_EQ(GuestStrlen(0x40000000), 8u);
  EXPECT_EQ(GuestStrlen(0x40000008), 0u);
  PutWide(0x40000100, "wide");
  EXPECT_EQ(GuestWcslen(0x40000100), 4u);
  *memory().At<be<uint16_t>>(0x40000200) = 0x0100;  // a unit whose low byte is 0 is no terminator
  *memory().At<be<uint16_t>>(0x40000202) = 0;
  EXPECT_EQ(GuestWcslen(0x40000200), 1u);
}

// A unit at an odd address below the high view has its second byte in the view's first page, which
// lies one page further on in host memory. In a child process, which a unit read in one piece would
// crash.
TEST_F(StringRoutinesTest, BoundedCopiesPadWithZeroAndStopAtTheCount) {
  std::memcpy(memory().TranslateVirtual(0x40000100), "abc", 4);
  std::memset(memory().TranslateVirtual(0x40000200), 'z', 8);
  EXPECT_EQ(GuestStrncpy(0x40000200, 0x40000100, 6), 0x40000200u);
  EXPECT_EQ(std::memcmp(memory().TranslateVirtual(0x40000200), "abc\0\0\0zz", 8), 0) << "padded to the count";
  std::memset(memory().TranslateVirtual(0x40000200), 'z', 8);
  GuestStrncpy(0x40000200, 0x40000100, 2);
  EXPECT_EQ(std::memcmp(memory().TranslateVirtual(0x40000200), "abzz", 4), 0) << "no terminator when cut";
  GuestStrncpy(0x40000101, 0x40000100, 3);  // onto itself, shifted
  EXPECT_EQ(std::memcmp(memory().TranslateVirtual(0x40000100), "aabc", 4), 0);
  EXPECT_EQ(GuestStrncpy(0x40000FFE, 0x40000100, 8), 0x40000FFEu) << "a destination leaving memory is refused";
}

TEST_F(StringRoutinesTest, AWideUnitAcrossTheStartOfTheHighViewIsReadFromBothViews) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        for (uint32_t i = 0; i < 4; ++i) *memory().At<uint8_t>(0xDFFFFFFB + i) = 0x31;
        *memory().At<uint8_t>(0xE0000000) = 0x32;  // the third unit: 0x31 0x32
        *memory().At<uint8_t>(0xE0000001) = 0;
        *memory().At<uint8_t>(0xE0000002) = 0;
        std::_Exit(GuestWcslen(0xDFFFFFFB) == 3 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(StringRoutinesTest, CopiesAndAppendsMayOverlap) {
  struct Case {
    const char* name;
    uint32_t dst;
    uint32_t src;
    bool append;
    std::string expected;
  } cases[] = {
      {"copy", 0x40000400, 0x40000300, false, "abc"},
      {"copy onto itself", 0x40000300, 0x40000300, false, "abc"},
      {"append", 0x40000500, 0x40000300, true, "xyabc"},
      {"append to itself", 0x40000300, 0x40000300, true, "abcabc"},
      {"copy across the high view", 0xDFFFFFFC, 0x40000300, false, "abc"},
  };
  for (const Case& c : cases) {
    PutWide(0x40000300, "abc");
    PutWide(0x40000500, "xy");
    PutWide(0x40000400, "old text");
    EXPECT_EQ(c.append ? GuestWcscat(c.dst, c.src) : GuestWcscpy(c.dst, c.src), c.dst) << c.name;
    EXPECT_EQ(Wide(c.dst), c.expected) << c.name;
  }
}

// A string whose terminator guest memory ends before, or a copy that would run past that end, is
// refused with an error naming the routine: a length of 0 and nothing written.
TEST_F(StringRoutinesTest, RefusesStringsAndCopiesThatLeaveGuestMemory) {
  CommitOrFail(0xFFFFF000, 0x1000);  // the last page of guest memory
  constexpr uint32_t kTail = 0xFFFFFFF0;  // 16 bytes before the end
  struct Case {
    const char* name;
    const char* routine;
    std::function<uint32_t()> call;
    uint32_t result;
    bool string_near_the_end = false;  // "x" 8 bytes before the end; else no terminator there
  };
  const Case cases[] = {
      {"a narrow string to the end", "GuestStrlen", [] { return GuestStrlen(kTail); }, 0},
      {"a wide string to the end", "GuestWcslen", [] { return GuestWcslen(kTail); }, 0},
      {"a wide unit across the end", "GuestWcslen", [] { return GuestWcslen(0xFFFFFFFF); }, 0},
      {"a copy of a string to the end", "GuestWcscpy", [] { return GuestWcscpy(0x40000400, kTail); }, 0x40000400},
      {"a copy that would run past the end", "GuestWcscpy", [] { return GuestWcscpy(0xFFFFFFFC, 0x40000300); },
       0xFFFFFFFC},
      {"an append that would run past the end", "GuestWcscat", [] { return GuestWcscat(0xFFFFFFF8, 0x40000300); },
       0xFFFFFFF8, true},
      {"an append to a string to the end", "GuestWcscat", [] { return GuestWcscat(kTail, 0x40000300); }, kTail},
  };
  const auto last_page = [&] {
    std::string bytes(0x1000, 0);
    for (uint32_t i = 0; i < 0x1000; ++i) bytes[i] = char(*memory().At<uint8_t>(0xFFFFF000 + i));
    return bytes;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (uint32_t i = 0; i < 0x1000; ++i) *memory().At<uint8_t>(0xFFFFF000 + i) = 0x41;
    if (c.string_near_the_end) PutWide(0xFFFFFFF8, "x");
    PutWide(0x40000300, "abc");
    PutWide(0x40000400, "old text");
    const std::string before = last_page();
    test::LogCapture log;
    EXPECT_EQ(c.call(), c.result);
    EXPECT_EQ(Wide(0x40000400), "old text");
    EXPECT_EQ(last_page(), before);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].rfind("error ", 0), 0u) << log.lines()[0];
    EXPECT_NE(log.lines()[0].find(c.routine), std::string::npos) << log.lines()[0];
  }
  // A copy that ends exactly at the end of guest memory is made.
  PutWide(0x40000300, "abc");
  EXPECT_EQ(GuestWcscpy(0xFFFFFFF8, 0x40000300), 0xFFFFFFF8u);
  EXPECT_EQ(Wide(0xFFFFFFF8), "abc");
}

}  // namespace
}  // namespace orvix::console

namespace orvix::console {
namespace {

TEST_F(StringRoutinesTest, NumbersOfTextsAsTheLibraryParsesThem) {
  struct Case {
    const char* text;
    int32_t value;
    double real;
  };
  for (const Case& c : {Case{"42", 42, 42.0}, Case{"  -17x", -17, -17.0}, Case{"+8", 8, 8.0},
                        Case{"99999999999", INT32_MAX, 99999999999.0}, Case{"-99999999999", INT32_MIN, -99999999999.0},
                        Case{"2.5e1", 2, 25.0}, Case{"abc", 0, 0.0}, Case{"", 0, 0.0}}) {
    SCOPED_TRACE(c.text);
    std::memcpy(memory().TranslateVirtual(0x40000100), c.text, std::strlen(c.text) + 1);
    EXPECT_EQ(GuestAtoi(0x40000100), c.value);
    EXPECT_EQ(GuestAtof(0x40000100), c.real);
    *memory().At<be<uint16_t>>(0x40000400) = 0;
    for (size_t i = 0; i <= std::strlen(c.text); ++i) {
      *memory().At<be<uint16_t>>(0x40000400 + 2 * uint32_t(i)) = uint16_t(uint8_t(c.text[i]));
    }
    EXPECT_EQ(GuestWtoi(0x40000400), c.value);
  }
  *memory().At<be<uint16_t>>(0x40000400) = 0x0031;
  *memory().At<be<uint16_t>>(0x40000402) = 0x3032;  // no digit, though its low byte is '2'
  *memory().At<be<uint16_t>>(0x40000404) = 0;
  EXPECT_EQ(GuestWtoi(0x40000400), 1);
  // A text that guest memory ends in is no number.
  std::memset(memory().TranslateVirtual(0x40000FFC), '7', 4);
  test::LogCapture log;
  EXPECT_EQ(GuestAtoi(0x40000FFC), 0);
  EXPECT_EQ(GuestAtof(0x40000FFC), 0.0);
}

TEST_F(StringRoutinesTest, WideBoundedCopiesPadWithZeroAndStopAtTheCount) {
  PutWide(0x40000100, "abc");
  for (uint32_t i = 0; i < 8; ++i) *memory().At<be<uint16_t>>(0x40000200 + 2 * i) = 0x7A7A;
  EXPECT_EQ(GuestWcsncpy(0x40000200, 0x40000100, 5), 0x40000200u);
  EXPECT_EQ(Wide(0x40000200), "abc");
  EXPECT_EQ(uint16_t(*memory().At<be<uint16_t>>(0x40000208)), 0u) << "padded to the count";
  EXPECT_EQ(uint16_t(*memory().At<be<uint16_t>>(0x4000020A)), 0x7A7Au) << "nothing past it";
  GuestWcsncpy(0x40000300, 0x40000100, 2);
  EXPECT_EQ(uint16_t(*memory().At<be<uint16_t>>(0x40000302)), 0x3062u) << "a full copy has no terminator";
  test::LogCapture log;
  EXPECT_EQ(GuestWcsncpy(0x40000FFC, 0x40000100, 4), 0x40000FFCu) << "a destination past guest memory";
  EXPECT_EQ(uint16_t(*memory().At<be<uint16_t>>(0x40000FFC)), 0u) << "nothing written";
}

}  // namespace
}  // namespace orvix::console
