#include "orvix/console/memory_routines.h"

#include <gtest/gtest.h>

#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include "orvix/console/number_text.h"
#include "tests/support/guest_memory_fixture.h"
#include "tests/support/log_capture.h"

namespace orvix::console {
namespace {

class MemoryRoutinesTest : public test::GuestMemoryTest {
 protected:
  void Fill(uint32_t address, uint32_t size) {
    for (uint32_t i = 0; i < size; ++i) *memory().At<uint8_t>(address + i) = uint8_t(i * 7 + 1);
  }
  std::vector<uint8_t> Read(uint32_t address, uint32_t size) {
    std::vector<uint8_t> bytes(size);
    for (uint32_t i = 0; i < size; ++i) bytes[i] = *memory().At<uint8_t>(address + i);
    return bytes;
  }
  static std::vector<uint8_t> Pattern(uint32_t size, uint32_t first) {
    std::vector<uint8_t> bytes(size);
    for (uint32_t i = 0; i < size; ++i) bytes[i] = uint8_t((first + i) * 7 + 1);
    return bytes;
  }
};

TEST_F(MemoryRoutinesTest, CopiesMovesAndFills) {
  CommitOrFail(0x40000000, 0x10000);
  Fill(0x40000000, 256);
  EXPECT_EQ(GuestMemcpy(0x40001000, 0x40000000, 256), 0x40001000u);
  EXPECT_EQ(Read(0x40001000, 256), Pattern(256, 0));
  // Overlapping moves, both ways.
  EXPECT_EQ(GuestMemmove(0x40001010, 0x40001000, 200), 0x40001010u);
  EXPECT_EQ(Read(0x40001010, 200), Pattern(200, 0));
  Fill(0x40002000, 256);
  GuestMemmove(0x40002000, 0x40002020, 200);
  EXPECT_EQ(Read(0x40002000, 200), Pattern(200, 0x20));
  EXPECT_EQ(GuestMemset(0x40003000, 0x1A5, 100), 0x40003000u);
  EXPECT_EQ(Read(0x40003000, 100), std::vector<uint8_t>(100, 0xA5));
  EXPECT_EQ(*memory().At<uint8_t>(0x40003064), 0) << "nothing past the count";
  EXPECT_EQ(GuestMemcpy(0x40004000, 0x40000000, 0), 0x40004000u);
}

TEST_F(MemoryRoutinesTest, CrossesTheStartOfTheHighView) {
  // The last page below 0xE0000000 and the first of the high view, which sits one page further
  // on the host.
  CommitOrFail(0xDFFFF000, 0x1000);
  CommitOrFail(0xE0000000, 0x1000);
  CommitOrFail(0x40000000, 0x1000);
  Fill(0x40000000, 0x200);
  GuestMemcpy(0xDFFFFF00, 0x40000000, 0x200);
  EXPECT_EQ(Read(0xDFFFFF00, 0x200), Pattern(0x200, 0));
  GuestMemmove(0xDFFFFF10, 0xDFFFFF00, 0x1F0);
  EXPECT_EQ(Read(0xDFFFFF10, 0x1F0), Pattern(0x1F0, 0));
  GuestMemmove(0xDFFFFF00, 0xDFFFFF10, 0x1F0);
  EXPECT_EQ(Read(0xDFFFFF00, 0x1F0), Pattern(0x1F0, 0));
  GuestMemset(0xDFFFFFF0, 0x3C, 0x20);
  EXPECT_EQ(Read(0xDFFFFFF0, 0x20), std::vector<uint8_t>(0x20, 0x3C));
}

// Guest memory ends at 4 GiB, where the host's reservation for it ends too: a range that runs past
// it is refused whole, with an error naming the routine, and nothing is written.
TEST_F(MemoryRoutinesTest, RefusesRangesThatLeaveGuestMemory) {
  CommitOrFail(0xFFFFF000, 0x1000);  // the last page of guest memory
  CommitOrFail(0x40000000, 0x4000);
  struct Case {
    const char* name;
    const char* routine;
    uint32_t dst;
    std::function<uint32_t()> call;
  };
  const Case cases[] = {
      {"a fill of three pages from the last", "GuestMemset", 0xFFFFF000,
       [] { return GuestMemset(0xFFFFF000, 0x5A, 0x3000); }},
      {"a fill of two bytes from the last", "GuestMemset", 0xFFFFFFFF, [] { return GuestMemset(0xFFFFFFFF, 0x5A, 2); }},
      {"a copy to the last page and past it", "GuestMemcpy", 0xFFFFF800,
       [] { return GuestMemcpy(0xFFFFF800, 0x40000000, 0x1000); }},
      {"a copy from the last page and past it", "GuestMemcpy", 0x40000000,
       [] { return GuestMemcpy(0x40000000, 0xFFFFF800, 0x1000); }},
      {"a move up within the last page and past it", "GuestMemmove", 0xFFFFFF00,
       [] { return GuestMemmove(0xFFFFFF00, 0xFFFFF000, 0x200); }},
      {"a move from past the end", "GuestMemmove", 0x40001000,
       [] { return GuestMemmove(0x40001000, 0xFFFFFF00, 0x200); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fill(0xFFFFF000, 0x1000);
    Fill(0x40000000, 0x4000);
    test::LogCapture log;
    EXPECT_EQ(c.call(), c.dst);
    EXPECT_EQ(Read(0xFFFFF000, 0x1000), Pattern(0x1000, 0)) << "the last page is untouched";
    EXPECT_EQ(Read(0x40000000, 0x4000), Pattern(0x4000, 0));
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].rfind("error ", 0), 0u) << log.lines()[0];
    EXPECT_NE(log.lines()[0].find(c.routine), std::string::npos) << log.lines()[0];
  }
  // Up to the last byte is guest memory still.
  test::LogCapture log;
  GuestMemset(0xFFFFF000, 0x5A, 0x1000);
  EXPECT_EQ(Read(0xFFFFF000, 0x1000), std::vector<uint8_t>(0x1000, 0x5A));
  GuestMemcpy(0x40000000, 0xFFFFF000, 0x1000);
  EXPECT_EQ(Read(0x40000000, 0x1000), std::vector<uint8_t>(0x1000, 0x5A));
  EXPECT_TRUE(log.lines().empty());
}

// A range must be committed with the access the routine needs, on both sides of the start of the
// high view: otherwise it is refused whole, with an error naming the routine, and nothing is
// written. Each case runs in a child process, which a routine reaching such memory would crash.
TEST_F(MemoryRoutinesTest, RefusesRangesNotCommittedWithTheAccessTheyNeed) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  CommitOrFail(0x40000000, 0x2000);
  Fill(0x40000000, 0x2000);
  ASSERT_TRUE(memory().Protect(0x40001000, 0x1000, memory::kProtectRead));
  CommitOrFail(0xDFFFF000, 0x1000);
  struct Case {
    const char* name;
    const char* routine;
    std::function<void()> call;
    bool high_view_committed = false;  // its first page; else it is not
  };
  const Case cases[] = {
      {"a fill of a page never committed", "GuestMemset", [] { GuestMemset(0x40010000, 0x5A, 0x10); }},
      {"a fill of a read-only page", "GuestMemset", [] { GuestMemset(0x40001000, 0x5A, 0x10); }},
      {"a copy from a page never committed", "GuestMemcpy", [] { GuestMemcpy(0x40000000, 0x40010000, 0x10); }},
      {"a copy into a read-only page", "GuestMemcpy", [] { GuestMemcpy(0x40001000, 0x40000000, 0x10); }},
      {"a move into the high view's first page", "GuestMemmove", [] { GuestMemmove(0xDFFFFF00, 0x40000000, 0x200); }},
      {"a fill on into the high view's first page", "GuestMemset", [] { GuestMemset(0xDFFFFFF0, 0x5A, 0x20); }},
      {"digits across the start of the high view", "GuestItoa", [] { GuestItoa(-123456, 0xDFFFFFFC, 10); }, true},
  };
  for (const Case& c : cases) {
    EXPECT_EXIT(
        {
          if (c.high_view_committed) CommitOrFail(0xE0000000, 0x1000);
          Fill(0x40000000, 0x1000);
          Fill(0xDFFFF000, 0x1000);
          test::LogCapture log;
          c.call();
          const bool untouched = Read(0x40000000, 0x2000) == Pattern(0x2000, 0) &&
                                 Read(0xDFFFF000, 0x1000) == Pattern(0x1000, 0);
          const bool logged = log.lines().size() == 1 && log.lines()[0].find(c.routine) != std::string::npos;
          std::_Exit(untouched && logged ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "")
        << c.name;
  }
}

}  // namespace
}  // namespace orvix::console
