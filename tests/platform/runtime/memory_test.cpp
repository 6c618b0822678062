#include <gtest/gtest.h>

#include "orvix/memory/byte_order.h"
#include "orvix/memory/memory.h"
#include "tests/support/guest_memory_fixture.h"

namespace orvix {
namespace {

using memory::GuestToHostOffset;
using test::GuestMemoryTest;

TEST(GuestAddressMapping, HighViewIsOnePageFurther) {
  struct Case {
    uint32_t guest;
    uint64_t host_offset;
  };
  const Case cases[] = {
      {0x00000000, 0x00000000}, {0x82000000, 0x82000000}, {0xDFFFFFFF, 0xDFFFFFFF},
      {0xE0000000, 0xE0001000}, {0xFFFFFFFF, 0x100000FFFull},
  };
  for (const Case& c : cases) EXPECT_EQ(GuestToHostOffset(c.guest), c.host_offset) << std::hex << c.guest;
}

struct Record {
  be<uint32_t> word;
  be<uint16_t> half;
  uint8_t byte;
  be<float> value;
  guest_ptr<Record> next;
};
static_assert(sizeof(Record) == 15);
static_assert(offsetof(Record, value) == 7);
static_assert(offsetof(Record, next) == 11);

TEST(ByteOrder, FieldsStoreBigEndianAtAnyAlignment) {
  unsigned char bytes[16] = {};
  auto* r = reinterpret_cast<Record*>(bytes + 1);
  r->word = 0x11223344u;
  r->half = uint16_t(0xA1B2);
  r->value = 1.0f;
  r->next = 0x82000010u;
  const unsigned char expected[] = {0x11, 0x22, 0x33, 0x44, 0xA1, 0xB2, 0x00, 0x3F, 0x80, 0x00, 0x00, 0x82, 0x00, 0x00, 0x10};
  EXPECT_EQ(0, std::memcmp(bytes + 1, expected, sizeof(expected)));
  EXPECT_EQ(r->word.get(), 0x11223344u);
  EXPECT_EQ(float(r->value), 1.0f);
  EXPECT_EQ(r->next.address(), 0x82000010u);
  r->word += 1;
  EXPECT_EQ(uint32_t(r->word), 0x11223345u);
}

TEST_F(GuestMemoryTest, PhysicalViewsAlias) {
  CommitOrFail(0xA0010000, 0x1000);
  *memory().At<be<uint32_t>>(0xA0010010) = 0xCAFEF00Du;
  EXPECT_EQ(uint32_t(*memory().At<be<uint32_t>>(0xC0010010)), 0xCAFEF00Du);
  EXPECT_EQ(uint32_t(*memory().At<be<uint32_t>>(0xE0010010)), 0xCAFEF00Du);
  EXPECT_EQ(memory().TranslatePhysical(0x00010010), memory().TranslateVirtual(0xA0010010));
  // Committing through one view commits every alias.
  EXPECT_TRUE(memory().IsAccessible(0xE0010000, 0x1000, memory::kProtectReadWrite));
}

TEST_F(GuestMemoryTest, NullPageIsNeverCommitted) {
  EXPECT_FALSE(memory().Commit(0, 0x1000));
  EXPECT_FALSE(memory().Commit(0xF000, 0x2000));
  EXPECT_FALSE(memory().IsAccessible(0, 4));
  EXPECT_DEATH(*memory().At<volatile uint8_t>(0) = 1, "");
}

TEST_F(GuestMemoryTest, ReserveCommitDecommitRelease) {
  const uint32_t a = 0x40000000;
  ASSERT_TRUE(memory().Reserve(a, 0x4000));
  EXPECT_FALSE(memory().Reserve(a + 0x1000, 0x1000)) << "already reserved";
  memory::RegionInfo info = memory().Query(a + 0x10);
  EXPECT_EQ(info.state, memory::PageState::kReserved);
  EXPECT_EQ(info.base_address, a);
  EXPECT_EQ(info.allocation_base, a);
  EXPECT_EQ(info.region_size, 0x4000u);

  ASSERT_TRUE(memory().Commit(a + 0x1000, 0x10));  // widened to the page
  *memory().At<be<uint32_t>>(a + 0x1FFC) = 7u;
  info = memory().Query(a + 0x1000);
  EXPECT_EQ(info.state, memory::PageState::kCommitted);
  EXPECT_EQ(info.region_size, 0x1000u);
  EXPECT_EQ(info.allocation_base, a);

  ASSERT_TRUE(memory().Decommit(a + 0x1000, 0x1000));
  EXPECT_EQ(memory().Query(a + 0x1000).state, memory::PageState::kReserved);
  ASSERT_TRUE(memory().Commit(a + 0x1000, 0x1000));
  EXPECT_EQ(uint32_t(*memory().At<be<uint32_t>>(a + 0x1FFC)), 0u) << "decommitted pages come back zeroed";

  ASSERT_TRUE(memory().Release(a, 0x4000));
  EXPECT_EQ(memory().Query(a).state, memory::PageState::kFree);
}

TEST_F(GuestMemoryTest, RangesPastTheEndOfTheAddressSpaceAreRefused) {
  // A size that only wraps round once the start is widened to its page.
  const uint32_t a = 0x40000800;
  const uint32_t size = 0xFFFFF900;
  EXPECT_FALSE(memory().Reserve(a, size));
  EXPECT_FALSE(memory().Commit(a, size));
  EXPECT_EQ(memory().Query(a).state, memory::PageState::kFree);
  CommitOrFail(0x40000000, 0x1000);
  EXPECT_FALSE(memory().Protect(a, size, memory::kProtectRead));
  EXPECT_FALSE(memory().Decommit(a, size));
  EXPECT_FALSE(memory().Release(a, size));
  EXPECT_EQ(memory().Query(a).state, memory::PageState::kCommitted);
}

TEST_F(GuestMemoryTest, ProtectReadOnly) {
  const uint32_t a = 0x82950000;
  CommitOrFail(a, 0x2000);
  ASSERT_TRUE(memory().Protect(a, 0x2000, memory::kProtectRead));
  EXPECT_TRUE(memory().IsAccessible(a, 0x2000, memory::kProtectRead));
  EXPECT_FALSE(memory().IsAccessible(a, 4, memory::kProtectWrite));
  EXPECT_EQ(memory().Query(a).protect, uint32_t(memory::kProtectRead));
  EXPECT_DEATH(*memory().At<volatile uint8_t>(a) = 1, "");
  EXPECT_FALSE(memory().Protect(0x50000000, 0x1000, memory::kProtectRead)) << "not committed";
}

TEST_F(GuestMemoryTest, HostToGuestRoundTrip) {
  for (uint32_t a : {0x10000u, 0x82000000u, 0xDFFFFFF0u, 0xE0000000u, 0xFFFFFFF0u}) {
    EXPECT_EQ(memory().HostToGuestVirtual(memory().TranslateVirtual(a)), a);
  }
  int local = 0;
  EXPECT_EQ(memory().HostToGuestVirtual(&local), 0u);
}

}  // namespace
}  // namespace orvix
