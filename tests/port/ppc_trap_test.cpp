/*
 * Checks the log line that ppc_trap writes for several trap types, and how the guest text of a
 * service trap is read and escaped. The fixture lowers the CPU logger's threshold to trace and
 * restores it afterwards; Trap captures what a single ppc_trap call logs. The service trap tests
 * point r3 at guest memory and give the length in r4. Whole lines are compared, so level, function
 * name and text all count.
 */
#include "ppc_trap.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/support/guest_memory_fixture.h"
#include "tests/support/log_capture.h"

namespace {

using orvix::test::LogCapture;

class PpcTrapTest : public orvix::test::GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    cpu_logger_ = orvix::GetLoggerRaw(orvix::log::cpu());
    ASSERT_NE(cpu_logger_, nullptr);
    saved_level_ = cpu_logger_->level();
    cpu_logger_->set_level(spdlog::level::trace);
  }
  void TearDown() override { cpu_logger_->set_level(saved_level_); }

  std::vector<std::string> Trap(uint16_t type) {
    LogCapture capture;
    ppc_trap(ctx, base(), type);
    return capture.lines();
  }

  spdlog::logger* cpu_logger_ = nullptr;
  spdlog::level::level_enum saved_level_{};
  PPCContext ctx{};
};

TEST_F(PpcTrapTest, LinesByType) {
  struct Case {
    uint16_t type;
    const char* line;  // empty: nothing logged
  };
  const Case cases[] = {
      {0, "warning ppc_trap tw/td trap hit (type 0)"},
      {22, "warning ppc_trap tw/td trap hit (type 22)"},
      {25, ""},
      {7, "warning ppc_trap Unknown trap type 7"},
  };
  for (const Case& c : cases) {
    auto lines = Trap(c.type);
    if (*c.line == 0) {
      EXPECT_TRUE(lines.empty()) << c.type;
    } else {
      ASSERT_EQ(lines.size(), 1u) << c.type;
      EXPECT_EQ(lines[0], c.line);
    }
  }
}

TEST_F(PpcTrapTest, ServiceTrapPrintsGuestTextEscaped) {
  CommitOrFail(0x82000000, 0x1000);
  const char text[] = "hello\n\x1b[2J\\\x9b";  // 0x9B: a terminal's one-byte escape
  std::memcpy(memory().TranslateVirtual(0x82000100), text, sizeof(text) - 1);
  ctx.r3.u64 = 0x82000100;
  // The text is 12 bytes without its terminator, so r4 holds 0xABCD000C; taken whole, that length
  // would run far past the committed page.
  ctx.r4.u64 = 0xABCD0000u | (sizeof(text) - 1);  // only the low 16 bits count
  auto lines = Trap(20);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "debug ppc_trap (service trap) hello\\x0a\\x1b[2J\\\\\\x9b");

  ctx.r4.u64 = 0;
  lines = Trap(26);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "debug ppc_trap (service trap) ");
}

TEST_F(PpcTrapTest, ServiceTrapNeverReadsUnmappedMemory) {
  CommitOrFail(0x82000000, 0x1000);
  // Just 16 of the 256 bytes are committed, and the expected text is empty: a partly readable
  // range shows none of its bytes.
  ctx.r3.u64 = 0x82000FF0;  // runs past the committed page
  ctx.r4.u64 = 0x100;
  auto lines = Trap(20);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "debug ppc_trap (service trap) ");
  ctx.r3.u64 = 0;  // null guest pointer
  ctx.r4.u64 = 4;
  EXPECT_EQ(Trap(20).size(), 1u);
}

TEST_F(PpcTrapTest, ServiceTrapReadsATextAcrossTheHighViewsStart) {
  // The guest pages are neighbours, but the high view lies one page further on in the host.
  CommitOrFail(0xDFFFF000, 0x1000);
  CommitOrFail(0xE0000000, 0x1000);
  std::memcpy(memory().TranslateVirtual(0xDFFFFFFC), "tail", 4);
  std::memcpy(memory().TranslateVirtual(0xE0000000), "head", 4);
  // Four bytes lie on each side of 0xE0000000, so one contiguous host copy from the first address
  // would miss "head".
  ctx.r3.u64 = 0xDFFFFFFC;
  ctx.r4.u64 = 8;
  const auto lines = Trap(20);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "debug ppc_trap (service trap) tailhead");
}

TEST_F(PpcTrapTest, FiltersBeforeFormatting) {
  // The service trap logs at debug, which warn filters out.
  cpu_logger_->set_level(spdlog::level::warn);
  ctx.r3.u64 = 0x82000100;  // not even committed: the text must not be read
  ctx.r4.u64 = 16;
  EXPECT_TRUE(Trap(20).empty());
}

}  // namespace
