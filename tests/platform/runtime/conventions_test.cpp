/*
 * Exercises the orvix::ppc helpers for guest memory, permute tables, MMIO routing, the MSR,
 * reservations and the host floating-point control register. Memory tests commit guest pages
 * first, write through one helper and read through another, or look at the raw bytes. MMIO tests
 * go through the process-wide handler and a file-wide list of recorded stores, so their fixture
 * registers, clears and unregisters around each test. The floating-point tests change state of the
 * running thread, which their fixture saves and puts back.
 */
#include "orvix/ppc/conventions.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <thread>
#include <vector>

#include "orvix/runtime/function_table.h"
#include "orvix/runtime/mmio_handler.h"
#include "tests/support/guest_memory_fixture.h"

namespace orvix::ppc {
namespace {

class ConventionsTest : public test::GuestMemoryTest {
 protected:
  // Each test gets a new fixture object, so reservation, condition bits and xer_so start from
  // zero.
  PPCContext ctx{};
};

TEST_F(ConventionsTest, LoadsAndStoresSwapBytes) {
  CommitOrFail(0x82000000, 0x1000);
  Store<uint32_t>(base(), 0x82000000, 0x01020304);
  // The store is big-endian: the top byte 01 lies at the lowest address, and the reversed load
  // takes the same four bytes as 0x04030201.
  EXPECT_EQ(base()[0x82000000], 0x01);
  EXPECT_EQ(LoadReversed<uint32_t>(base(), 0x82000000), 0x04030201u);
  StoreReversed<uint16_t>(base(), 0x82000004, 0xAABB);
  EXPECT_EQ(Load<uint16_t>(base(), 0x82000004), 0xBBAA);
  StoreSingle(base(), 0x82000008, 0.1);
  // The store narrows 0.1 to a float and the load widens it again, so the expected value is
  // double(0.1f) and not 0.1.
  EXPECT_EQ(LoadSingle(base(), 0x82000008), double(0.1f));
  Store<uint64_t>(base(), 0x82000010, 0x1122334455667788ull);
  // The low word sits at the higher address, so all eight bytes are swapped as one unit and not
  // word by word.
  EXPECT_EQ(Load<uint32_t>(base(), 0x82000014), 0x55667788u);
}

TEST_F(ConventionsTest, VectorBytesAreReversed) {
  CommitOrFail(0x82000000, 0x1000);
  for (int j = 0; j < 16; ++j) base()[0x82000100 + j] = uint8_t(j);
  VectorRegister v{};
  LoadVector(base(), 0x82000107, v);  // the low four address bits are ignored
  // Guest byte 0 ends in host byte 15. Bytes 00 01 02 03 thus fill host bytes 15 down to 12, which
  // a little-endian host reads as lane 3 = 0x00010203.
  for (int j = 0; j < 16; ++j) EXPECT_EQ(v.u8[15 - j], j);
  EXPECT_EQ(v.u32[3], 0x00010203u) << "guest word 0 is host lane 3 in host order";
  StoreVector(base(), 0x82000200, v);
  EXPECT_EQ(0, std::memcmp(base() + 0x82000100, base() + 0x82000200, 16));
}

TEST(PermuteTables, RowsFollowTheirDefinitions) {
  EXPECT_EQ(VectorMaskL[0][0], 15);
  // Row 3 is checked on both sides of its boundary: column 2 selects zero, column 3 selects byte
  // 15.
  EXPECT_EQ(VectorMaskL[3][2], kPermuteZero);
  EXPECT_EQ(VectorMaskL[3][3], 15);
  EXPECT_EQ(VectorMaskR[0][0], kPermuteZero);
  // The right table is the mirror image: row 4 starts with byte 3 and turns to zero at column 4.
  EXPECT_EQ(VectorMaskR[4][0], 3);
  EXPECT_EQ(VectorMaskR[4][4], kPermuteZero);
  EXPECT_EQ(VectorShiftTableL[1][0], 16);
  EXPECT_EQ(VectorShiftTableR[15][15], 1);
}

// MMIO routing of stores whose address is computed at run time.
struct RecordedStore {
  uint32_t address;
  uint32_t value;
};
// The range is registered with a null context, so the callback records into this global.
std::vector<RecordedStore> g_stores;
void RecordStore(void*, uint32_t address, uint32_t value) { g_stores.push_back({address, value}); }
// The result depends on the address, which shows that the full address arrived: 0x7FC80004 gives
// 0x80370004.
uint32_t ReadConstant(void*, uint32_t address) { return address ^ 0xFFFF0000u; }

class MmioRoutingTest : public ConventionsTest {
 protected:
  void SetUp() override {
    ConventionsTest::SetUp();
    g_stores.clear();
    // The window runs from 0x7F000000 to 0x7FFFFFFF. If the registration fails, the fatal
    // assertion keeps the test body from running.
    ASSERT_TRUE(runtime::MMIOHandler::global_handler()->RegisterRange(0x7F000000, 0x01000000, nullptr, &ReadConstant,
                                                                      &RecordStore));
  }
  // The handler outlives the test; a range left behind would make the next SetUp's registration an
  // overlap.
  void TearDown() override { runtime::MMIOHandler::global_handler()->UnregisterRange(0x7F000000); }
};

TEST_F(MmioRoutingTest, ComputedStoresTestTheAddressAsSigned) {
  CommitOrFail(0x7EFFF000, 0x1000);
  CommitOrFail(0x80000000, 0x1000);
  // The three plain stores sit around the window: the last word below it, its first word, and the
  // first word after it. Read as signed, 0x80000000 is negative and so below 0x7F000000, which
  // sends it to memory.
  StoreU32Computed(base(), 0x7EFFFFFC, 0x11111111);
  StoreU32Computed(base(), 0x7F000000, 0x22222222);
  StoreU32Computed(base(), 0x80000000, 0x33333333);
  StoreReversedU32Computed(base(), 0x7FC80010, 0x44332211);
  ASSERT_EQ(g_stores.size(), 2u);
  EXPECT_EQ(g_stores[0].address, 0x7F000000u);
  EXPECT_EQ(g_stores[0].value, 0x22222222u);
  EXPECT_EQ(g_stores[1].value, 0x11223344u) << "byte-reversed store hands over the reversed value";
  EXPECT_EQ(Load<uint32_t>(base(), 0x7EFFFFFC), 0x11111111u);
  EXPECT_EQ(Load<uint32_t>(base(), 0x80000000), 0x33333333u);
  EXPECT_EQ(MmioLoad(0x7FC80004), 0x80370004u);
}

TEST_F(MmioRoutingTest, OverlappingRangesAreRefused) {
  EXPECT_FALSE(runtime::MMIOHandler::global_handler()->RegisterRange(0x7FC80000, 0x1000, nullptr, nullptr, nullptr));
  // This range starts right behind the fixture's window and is refused too; computed stores to
  // that address go to guest memory.
  EXPECT_FALSE(runtime::MMIOHandler::global_handler()->RegisterRange(0x80000000, 0x1000, nullptr, nullptr, nullptr));
}

TEST(MsrTest, NestedDisablesBalance) {
  PPCContext ctx{};
  EXPECT_EQ(ReadMsr(), kMsrExternalInterruptEnable);
  WriteMsrDisable(ctx, 0x8020);
  WriteMsrDisable(ctx, 0x8020);
  EXPECT_EQ(ReadMsr(), 0u);
  // The context keeps the value last written, while ReadMsr reports whether the region is held, so
  // the two differ here.
  EXPECT_EQ(ctx.msr, 0x8020u);
  // Another thread that reads the MSR waits for the region.
  std::thread other([] { EXPECT_EQ(ReadMsr(), kMsrExternalInterruptEnable); });
  // Two disables need two restores. This one only undoes the inner level, so the MSR still reads 0
  // and the other thread keeps waiting.
  WriteMsrRestore(ctx, 0x8000);
  EXPECT_EQ(ReadMsr(), 0u);
  WriteMsrRestore(ctx, 0x8000);
  // Joining before the second restore would deadlock, because the other thread waits for the
  // region held here.
  other.join();
  EXPECT_EQ(ReadMsr(), kMsrExternalInterruptEnable);
  EXPECT_EQ(ctx.msr, 0x8000u);
}

TEST(MsrTest, RestoreWithoutDisableIsIgnored) {
  PPCContext ctx{};
  WriteMsrRestore(ctx, 0x8000);
  EXPECT_EQ(GlobalLockCount(), 0u);
  // The region is not owned by this thread; another thread can still take it.
  std::thread other([] { EXPECT_TRUE(thread::global_critical_region::mutex().try_lock());
                         thread::global_critical_region::mutex().unlock(); });
  other.join();
}

TEST_F(ConventionsTest, StoreConditional) {
  CommitOrFail(0x82000000, 0x1000);
  Store<uint32_t>(base(), 0x82000040, 5);
  // Set so that the copy of this bit into cr0.so can be told from a cleared field.
  ctx.xer_so = 1;
  EXPECT_EQ(LoadReserve<uint32_t>(ctx, base(), 0x82000040), 5u);
  StoreConditional<uint32_t>(ctx, base(), 0x82000040, 6);
  EXPECT_EQ(ctx.cr0.eq, 1);
  EXPECT_EQ(ctx.cr0.so, 1);
  EXPECT_EQ(Load<uint32_t>(base(), 0x82000040), 6u);

  // Someone else stored in between: memory stays, eq clears and reserve takes what was found.
  LoadReserve<uint32_t>(ctx, base(), 0x82000040);
  // 9 differs from the reserved 6, so the change is visible in the value itself.
  Store<uint32_t>(base(), 0x82000040, 9);
  StoreConditional<uint32_t>(ctx, base(), 0x82000040, 7);
  EXPECT_EQ(ctx.cr0.eq, 0);
  EXPECT_EQ(ctx.cr0.lt, 0);
  EXPECT_EQ(ctx.cr0.gt, 0);
  EXPECT_EQ(Load<uint32_t>(base(), 0x82000040), 9u);
  // The reservation holds the bytes in guest order, so they are swapped before the comparison.
  EXPECT_EQ(byte_swap(uint32_t(ctx.reserve)), 9u);

  Store<uint64_t>(base(), 0x82000080, 1);
  LoadReserve<uint64_t>(ctx, base(), 0x82000080);
  // Both halves are non-zero (1 and 2), so a store of only 32 bits would show.
  StoreConditional<uint64_t>(ctx, base(), 0x82000080, 0x100000002ull);
  EXPECT_EQ(ctx.cr0.eq, 1);
  EXPECT_EQ(Load<uint64_t>(base(), 0x82000080), 0x100000002ull);
}

class FpModeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = ReadHostFpControl();
    WriteHostFpControl(platform::FPSCRPlatform::kDefault);
    // The image in the context must match the host register, or the first mode switch would start
    // from a wrong idea of the current mode.
    ctx.fpcr_image = platform::FPSCRPlatform::kDefault;
  }
  void TearDown() override { WriteHostFpControl(saved_); }
  uint32_t saved_ = 0;
  PPCContext ctx{};
};

TEST_F(FpModeTest, ControlRegisterIsWrittenOnlyWhenTheKindChanges) {
  // The counter is not reset between tests, so only differences from here mean anything.
  const uint64_t before = host_fp_control_writes;
  EnterScalarFpMode(ctx);
  EnterScalarFpMode(ctx);
  EXPECT_EQ(host_fp_control_writes - before, 0u) << "already scalar";
  EnterVectorFpMode(ctx);
  EXPECT_EQ(ReadHostFpControl() & platform::FPSCRPlatform::kFlushDenormals, platform::FPSCRPlatform::kFlushDenormals);
  EnterVectorFpMode(ctx);
  EnterScalarFpMode(ctx);
  EnterVectorFpMode(ctx);
  EnterScalarFpMode(ctx);
  EnterScalarFpMode(ctx);
  // Of the six calls since the first check, the repeated vector and the repeated scalar entry
  // write nothing, which leaves four.
  EXPECT_EQ(host_fp_control_writes - before, 4u);
  EXPECT_EQ(ReadHostFpControl() & platform::FPSCRPlatform::kFlushDenormals, 0u);
}

TEST_F(FpModeTest, VectorModeFlushesDenormals) {
  // 1e-40 is below the smallest normal float, about 1.18e-38. Volatile forces both products to be
  // computed at run time, each in the mode then set.
  volatile float tiny = 1e-40f, one = 1.0f;
  EnterVectorFpMode(ctx);
  volatile float flushed = tiny * one;
  EnterScalarFpMode(ctx);
  volatile float kept = tiny * one;
  EXPECT_EQ(flushed, 0.0f);
  EXPECT_EQ(kept, 1e-40f);
}

TEST_F(FpModeTest, RoundingModesRoundTrip) {
  // Guest and host number the modes differently: in the host's two-bit field at bit 13, guest 1
  // becomes 3, 2 stays 2 and 3 becomes 1.
  struct Case {
    uint64_t guest;
    uint32_t host_bits;
  };
  // nearest, toward zero, toward +infinity, toward -infinity
  const Case cases[] = {{0, 0x0000}, {1, 0x6000}, {2, 0x4000}, {3, 0x2000}};
  for (const Case& c : cases) {
    WriteFpscr(ctx, c.guest | 0xF0);  // only the low two bits select the mode
    EXPECT_EQ(ReadHostFpControl() & platform::FPSCRPlatform::kRoundingMask, c.host_bits) << c.guest;
    EXPECT_EQ(ReadFpscr(ctx), c.guest);
  }
  volatile double one = 1.0, three = 3.0;
  WriteFpscr(ctx, 2);
  // One third is inexact, so rounding up and rounding down must give different doubles.
  const double up = one / three;
  WriteFpscr(ctx, 3);
  const double down = one / three;
  EXPECT_GT(up, down) << "the host really rounds as selected";
  // A change made by the host is what a later read reports.
  fesetround(FE_TOWARDZERO);
  // The read goes to the host register; a copy kept in the context would still say 3.
  EXPECT_EQ(ReadFpscr(ctx), 1u);
  fesetround(FE_TONEAREST);  // the x87 control word too, which WriteFpscr leaves alone
}

}  // namespace
}  // namespace orvix::ppc
