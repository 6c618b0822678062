#include "probe_memory.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <array>

#include "host_readable.h"
#include "tests/support/guest_memory_fixture.h"

namespace tarn::probe {
namespace {

TEST(HostReadable, ReadsOneBytePerPage) {
  const size_t page = HostPageSize();
  constexpr size_t kPages = 2100;  // more pages than one system call probes
  auto* region = static_cast<uint8_t*>(mmap(nullptr, kPages * page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(region, MAP_FAILED);
  EXPECT_TRUE(HostReadable(region, kPages * page));
  EXPECT_TRUE(HostReadable(region + page - 1, 2));  // an unaligned range over a page boundary
  EXPECT_TRUE(HostReadable(region, 0));
  for (size_t hole : {size_t(0), size_t(1), size_t(1023), size_t(1024), size_t(2099)}) {
    SCOPED_TRACE(hole);
    ASSERT_EQ(mprotect(region + hole * page, page, PROT_NONE), 0);
    EXPECT_FALSE(HostReadable(region, kPages * page));
    EXPECT_FALSE(HostReadable(region + hole * page + page - 1, 1));
    EXPECT_TRUE(hole == 0 || HostReadable(region, hole * page));  // up to the hole
    ASSERT_EQ(mprotect(region + hole * page, page, PROT_READ), 0);
  }
  munmap(region, kPages * page);
  EXPECT_FALSE(HostReadable(reinterpret_cast<void*>(UINTPTR_MAX - 10), 100));  // wraps
}

class ProbeMemoryTest : public orvix::test::GuestMemoryTest {
 protected:
  static constexpr uint32_t kStack = 0x40010000;

  void SetUp() override {
    GuestMemoryTest::SetUp();
    CommitOrFail(kStack, 0x2000);
  }
  void Store32(uint32_t address, uint32_t value) { orvix::store_be<uint32_t>(memory().TranslateVirtual(address), value); }
  // A frame at address whose back chain points to next, with ra saved 8 bytes below next.
  void Frame(uint32_t address, uint32_t next, uint32_t ra) {
    Store32(address, next);
    if (next >= 8) Store32(next - 8, ra);
  }
};

TEST_F(ProbeMemoryTest, ReadableOnlyInTheProbedRange) {
  CommitOrFail(0xC0000000, 0x1000);  // physical page 0 through the upper views
  CommitOrFail(0x10000, 0x1000);
  EXPECT_TRUE(Readable(kStack, 0x2000));
  EXPECT_FALSE(Readable(kStack, 0x2001));  // the next page is not committed
  EXPECT_TRUE(Readable(0x10000, 4));
  EXPECT_TRUE(Readable(0xA0000000, 0x1000));  // the same physical page through the first view
  EXPECT_FALSE(Readable(0xC0000000, 4));
  EXPECT_FALSE(Readable(0xFFFF, 1));
  EXPECT_FALSE(Readable(0xBFFFFFFF, 2));
}

TEST_F(ProbeMemoryTest, WritableNeedsAWritableCommit) {
  CommitOrFail(0x40020000, 0x1000);
  ASSERT_TRUE(memory().Protect(0x40020000, 0x1000, orvix::memory::kProtectRead));
  EXPECT_TRUE(Readable(0x40020000, 16));
  EXPECT_FALSE(Writable(0x40020000, 16));
  EXPECT_TRUE(Writable(kStack, 16));
  EXPECT_FALSE(Writable(kStack + 0x1FF0, 0x20));
}

TEST_F(ProbeMemoryTest, RecordsAndFieldsReadAsZeroWhenUnreadable) {
  struct Record {
    uint8_t unknown_0[0xFFC];
    orvix::be<uint32_t> last;  // the last word of the first page
    orvix::be<uint32_t> beyond;
  };
  Store32(kStack + 0x1000 + 0xFFC, 0x11223344);
  EXPECT_EQ(FieldOr0(RecordAt<Record>(kStack + 0x1000), &Record::last), 0x11223344u);
  EXPECT_EQ(FieldOr0(RecordAt<Record>(kStack + 0x1000), &Record::beyond), 0u);
  EXPECT_FALSE(Readable(RecordAt<Record>(kStack + 0x1000)));
  EXPECT_EQ(RecordAt<Record>(0xC0000000), nullptr);
  EXPECT_EQ(FieldOr0(RecordAt<Record>(0x100), &Record::last), 0u);
  EXPECT_EQ(LoadWordOr0(kStack + 0x1FFC), 0x11223344u);
  EXPECT_EQ(LoadWordOr0(kStack + 0x1FFE), 0u);  // half of it beyond the commit
}

TEST_F(ProbeMemoryTest, CallerChainFollowsAscendingReadableFrames) {
  Frame(kStack, kStack + 0x100, 0x82100010);
  Frame(kStack + 0x100, kStack + 0x200, 0x82100020);
  Frame(kStack + 0x200, kStack + 0x180, 0x82100030);  // points back down: the walk stops
  EXPECT_EQ(CallerChain(kStack, 8), " 82100010 82100020");
  EXPECT_EQ(CallerChain(kStack, 1), " 82100010");
  EXPECT_EQ(CallerChain(kStack, 0), "");

  Frame(kStack + 0x200, kStack + 0x2004, 0);  // past the commit: unreadable
  EXPECT_EQ(CallerChain(kStack, 8), " 82100010 82100020");
  EXPECT_EQ(CallerChain(0x8000, 8), "");
}

TEST_F(ProbeMemoryTest, ReturnAddressesStopAtANullOrUnreadableLink) {
  Frame(kStack, kStack + 0x100, 0x82100010);
  Frame(kStack + 0x100, kStack + 0x200, 0x82100020);
  Frame(kStack + 0x200, 0, 0);
  std::array<uint32_t, 4> up{1, 2, 3, 4};
  ReturnAddresses(kStack, up);
  EXPECT_EQ(up, (std::array<uint32_t, 4>{0x82100010, 0x82100020, 0, 0}));
  Store32(kStack + 0x200, 0x30000000);  // a link into memory that is not there
  ReturnAddresses(kStack, up);
  EXPECT_EQ(up, (std::array<uint32_t, 4>{0x82100010, 0x82100020, 0, 0}));
  ReturnAddresses(0xC0000000, up);
  EXPECT_EQ(up, (std::array<uint32_t, 4>{}));
}

}  // namespace
}  // namespace tarn::probe
