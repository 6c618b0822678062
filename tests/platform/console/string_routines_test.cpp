#include "orvix/console/string_routines.h"

#include <gtest/gtest.h>

#include <string>

#include "orvix/memory/byte_order.h"
#include "tests/support/guest_memory_fixture.h"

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

}  // namespace
}  // namespace orvix::console
