#include "orvix/console/memory_routines.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "tests/support/guest_memory_fixture.h"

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

}  // namespace
}  // namespace orvix::console
