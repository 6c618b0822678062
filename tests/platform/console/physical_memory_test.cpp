// Physical memory: blocks honour the caller's alignment and highest address, and a request that
// cannot be met answers 0 rather than a block outside what was asked for.
#include <gtest/gtest.h>

#include <cstdint>

#include "orvix/console/graphics.h"
#include "orvix/memory/memory.h"
#include "tests/support/guest_memory_fixture.h"
#include "tests/support/log_capture.h"

namespace orvix::console {
namespace {

// Exercises the physical allocator through its alloc, size and free calls, using addresses in
// guest memory. One test checks where a block lies, one what size is recorded for it, one which
// requests are refused, and one that freed memory is reused and cleared. An answer of 0 stands for
// refusal, so tests that go on to use a block stop at once when they get it.
constexpr uint32_t kAnyAddress = 0xFFFFFFFF;
constexpr uint32_t kReadWrite = 4;
constexpr uint32_t kLargePages = 0x20000000;

class PhysicalMemoryTest : public test::GuestMemoryTest {
 protected:
  // Turns a guest address into an offset in physical memory. An address below the first view would
  // wrap to a huge offset, which is why the view is checked before the result is used.
  static uint32_t Physical(uint32_t address) { return address - memory::kFirstPhysicalView; }
};

TEST_F(PhysicalMemoryTest, BlocksLieAlignedBelowTheHighestAddress) {
  struct Case {
    // The expected alignment is held apart from the requested one because a request of 0 still
    // yields an aligned block: 0x1000 normally, 0x10000 with large pages.
    uint32_t size, highest, alignment, protect, expected_alignment;
  };
  const Case cases[] = {
      {100, kAnyAddress, 0, kReadWrite, 0x1000},                 // alignment 0: a page
      {0x2000, kAnyAddress, 0, kLargePages | kReadWrite, 0x10000},  // large pages
      {0x100000, kAnyAddress, 0x100000, kReadWrite, 0x100000},
      {0x3000, 0x03FFFFFF, 0x20000, kReadWrite, 0x20000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.size << " " << c.alignment << " " << c.protect);
    const uint32_t block = GuestPhysicalAlloc(c.size, c.highest, c.alignment, c.protect);
    ASSERT_NE(block, 0u);
    EXPECT_GE(block, memory::kFirstPhysicalView);
    EXPECT_EQ(Physical(block) % c.expected_alignment, 0u);
    // The highest address is inclusive, hence the -1: a 0x3000 block at offset 0x03FE0000 ends at
    // 0x03FE2FFF, within 0x03FFFFFF. The sum is taken in 64 bits so that it cannot wrap and pass
    // by accident.
    EXPECT_LE(uint64_t(Physical(block)) + c.size - 1, uint64_t(c.highest & memory::kPhysicalMask));
    EXPECT_TRUE(memory_->IsAccessible(block, c.size));
  }
}

TEST_F(PhysicalMemoryTest, TheSizeOfABlockIsItsPages) {
  // Neither 3000 bytes nor an alignment of 2048 fills a page, so the recorded size must come out
  // rounded up to 4096.
  const uint32_t block = GuestPhysicalAlloc(3000, kAnyAddress, 2048, kReadWrite);
  ASSERT_NE(block, 0u);
  EXPECT_EQ(GuestPhysicalSize(block), 0x1000u);
  EXPECT_EQ(GuestPhysicalSize(block + 16), 0u) << "not the start of a block";
  EXPECT_EQ(GuestPhysicalSize(0x40000000), 0u) << "not physical memory";
  GuestPhysicalFree(block);
  EXPECT_EQ(GuestPhysicalSize(block), 0u);
}

TEST_F(PhysicalMemoryTest, ARequestThatCannotBeMetAnswersZero) {
  struct Case {
    const char* what;
    uint32_t size, highest, alignment;
  };
  // 0x3000 has two bits set, so it is no power of two. The fourth case has 0x01800000 bytes up to
  // its limit, more than it asks for, so it is refused only because the lowest addresses are not
  // handed out. In the last, adding even one page to the size wraps 32 bits to 0.
  const Case cases[] = {
      {"nothing asked", 0, kAnyAddress, 0},
      {"an alignment of no power of two", 0x1000, kAnyAddress, 0x3000},
      {"a highest address below all physical memory handed out", 0x1000, 0x00000FFF, 0},
      {"more than the highest address leaves room for", 0x01000000, 0x017FFFFF, 0},
      {"more than physical memory", 0xFFFFF000, kAnyAddress, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    orvix::test::LogCapture log;
    EXPECT_EQ(GuestPhysicalAlloc(c.size, c.highest, c.alignment, kReadWrite), 0u);
  }
  EXPECT_NE(GuestPhysicalAlloc(0x1000, kAnyAddress, 0, kReadWrite), 0u) << "the refusals took nothing";
}

TEST_F(PhysicalMemoryTest, AFreedBlockIsHandedOutAgain) {
  const uint32_t first = GuestPhysicalAlloc(0x4000, kAnyAddress, 0, kReadWrite);
  ASSERT_NE(first, 0u);
  // Dirties the block, so that the zero read after the second allocation proves clearing and not
  // merely untouched memory.
  memory_->At<uint32_t>(first)[0] = 0x12345678;
  GuestPhysicalFree(first);
  const uint32_t again = GuestPhysicalAlloc(0x4000, kAnyAddress, 0, kReadWrite);
  EXPECT_EQ(again, first);
  EXPECT_EQ(memory_->At<uint32_t>(again)[0], 0u) << "a block comes cleared";
}

}  // namespace
}  // namespace orvix::console
