#include "orvix/runtime/function_table.h"

#include <gtest/gtest.h>

#include "orvix/ppc/conventions.h"
#include "tests/support/guest_memory_fixture.h"

namespace orvix::runtime {
namespace {

constexpr PPCImageInfo kImage{ppc::kCodeBase, ppc::kCodeSize, ppc::kImageBase, ppc::kImageSize, nullptr, 0, nullptr};

int g_calls_a = 0;
int g_calls_b = 0;
void FunctionA(PPCContext& ctx, uint8_t*) {
  ++g_calls_a;
  ctx.r3.u64 = 0xA;
}
void FunctionB(PPCContext& ctx, uint8_t*) {
  ++g_calls_b;
  ctx.r3.u64 = 0xB;
}

class FunctionTableTest : public test::GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    ASSERT_TRUE(table.Initialize(memory(), kImage));
    g_calls_a = g_calls_b = 0;
  }
  // What an indirect call at run time ends in: 'A', 'B', or 'U' for the unresolved trap.
  char Call(uint32_t target) {
    ctx.r3.u64 = 0;
    ppc::CallIndirect(ctx, base(), target);
    if (ctx.r3.u64 == 0xA) return 'A';
    if (ctx.r3.u64 == 0xB) return 'B';
    return 'U';
  }
  FunctionTable table;
  PPCContext ctx{};
};

// The one-compare test of a table target against the earlier alignment and range tests, around
// both ends of the table, at every misalignment, and over a sweep of the 32-bit space.
TEST(IndirectTableTarget, TheRotatedCompareAgreesWithTheTwoTests) {
  const auto by_two_tests = [](uint32_t target) {
    return (target & 3) == 0 && target - ppc::kCodeBase <= ppc::kIndirectTableLastOffset;
  };
  const uint32_t ends[] = {ppc::kCodeBase, ppc::kCodeBase + ppc::kIndirectTableLastOffset, 0, 0xFFFFFFFF};
  for (const uint32_t end : ends) {
    for (int32_t d = -64; d <= 64; ++d) {
      const uint32_t target = end + uint32_t(d);
      ASSERT_EQ(ppc::InIndirectTable(target), by_two_tests(target)) << std::hex << target;
    }
  }
  for (uint64_t target = 0; target <= 0xFFFFFFFFull; target += 0x1001) {
    ASSERT_EQ(ppc::InIndirectTable(uint32_t(target)), by_two_tests(uint32_t(target))) << std::hex << target;
  }
}

TEST_F(FunctionTableTest, TableCoversCodeAndTheSyntheticRange) {
  EXPECT_EQ(table.table_address(), 0x82950000u);
  EXPECT_EQ(table.table_size(), (0x506ECCu + 0x10000u) / 4 * 8);
  const uint32_t last_slot = ppc::kCodeBase + 0x516EC8;
  table.RegisterFunction(ppc::kCodeBase, &FunctionA);
  table.RegisterFunction(last_slot, &FunctionB);
  table.RegisterFunction(0x90000000, &FunctionB);  // beyond the table: the resolver serves it

  struct Case {
    uint32_t target;
    char expected;
    bool resolver;
  };
  const Case cases[] = {
      {ppc::kCodeBase, 'A', false},
      {last_slot, 'B', false},
      {ppc::kCodeBase + 0x516ECC, 'U', true},  // one past the end
      {ppc::kCodeBase - 4, 'U', true},         // below the code
      {ppc::kCodeBase + 0x100, 'U', true},     // empty slot
      {ppc::kCodeBase + 2, 'U', true},         // misaligned: never half an entry
      {0x90000000, 'B', true},
  };
  for (const Case& c : cases) {
    ctx.pending_target = 0;
    EXPECT_EQ(Call(c.target), c.expected) << std::hex << c.target;
    EXPECT_EQ(ctx.pending_target, c.resolver ? c.target : 0u) << std::hex << c.target;
  }
}

TEST_F(FunctionTableTest, ResolverNeverReturnsNull) {
  for (uint32_t t : {0u, 1u, 0x820C0002u, 0xFFFFFFFCu}) EXPECT_NE(ResolveIndirectFunction(t), nullptr);
  EXPECT_EQ(ResolveIndirectFunction(0x820C0010), &UnresolvedGuestCall);
  table.RegisterFunction(0x820C0010, &FunctionA);
  EXPECT_EQ(ResolveIndirectFunction(0x820C0010), &FunctionA);
}

TEST_F(FunctionTableTest, MappingsRegisterUpToTheTerminator) {
  const FuncMappingEntry mappings[] = {{0x820C0000, &FunctionA}, {0x820C0008, &FunctionB}, {0, nullptr},
                                       {0x820C0010, &FunctionA}};
  table.RegisterMappings(mappings);
  EXPECT_EQ(table.Lookup(0x820C0000), &FunctionA);
  EXPECT_EQ(table.Lookup(0x820C0008), &FunctionB);
  EXPECT_EQ(table.Lookup(0x820C0010), nullptr);
}

TEST_F(FunctionTableTest, SealedTableIsReadOnly) {
  table.RegisterFunction(0x820C0000, &FunctionA);
  ASSERT_TRUE(table.Seal());
  EXPECT_FALSE(memory().IsAccessible(table.table_address(), 8, memory::kProtectWrite));
  EXPECT_EQ(Call(0x820C0000), 'A');
  // A late registration still resolves, through the slow path.
  table.RegisterFunction(0x820C0004, &FunctionB);
  EXPECT_EQ(Call(0x820C0004), 'B');
  EXPECT_EQ(ctx.pending_target, 0x820C0004u);
}

TEST_F(FunctionTableTest, ASealedSlotCannotBeRegisteredAgain) {
  table.RegisterFunction(0x820C0000, &FunctionA);
  ASSERT_TRUE(table.Seal());
  table.RegisterFunction(0x820C0000, &FunctionB);
  // Fast path and lookup agree on the first function.
  EXPECT_EQ(Call(0x820C0000), 'A');
  EXPECT_EQ(table.Lookup(0x820C0000), &FunctionA);
  EXPECT_EQ(table.Resolve(0x820C0000), &FunctionA);
}

// A typed entry stands beside a slot only while the slot holds the adapter its typed side belongs
// to: a body registered in the adapter's place has none, and a plain registration of the slot
// takes it away. The entries cover the synthetic range, as the slots do.
void TypedHost() {}
TEST_F(FunctionTableTest, ATypedEntryStandsBesideItsOwnAdapterOnly) {
  static const char kTag = 0;
  static void (*const kHost)() = &TypedHost;
  const TypedRoutine typed_a{&FunctionA, &kTag, &kHost};
  const uint32_t last_slot = ppc::kCodeBase + ppc::kIndirectTableLastOffset - 3;
  table.RegisterTypedFunction(0x820C0000, &FunctionA, typed_a);
  table.RegisterTypedFunction(0x820C0004, &FunctionB, typed_a);
  table.RegisterTypedFunction(0x820C0008, &FunctionA, typed_a);
  table.RegisterFunction(0x820C0008, &FunctionA);
  const FuncMappingEntry mappings[] = {
      {0x820C000C, &FunctionA, &typed_a}, {last_slot, &FunctionA, &typed_a}, {0, nullptr}};
  table.RegisterMappings(mappings);
  ASSERT_TRUE(table.Seal());
  const TypedEntry* entries = ActiveTypedEntries();
  ASSERT_NE(entries, nullptr);
  const auto at = [&](uint32_t address) { return entries[(address - ppc::kCodeBase) / 4]; };
  struct Case {
    uint32_t address;
    bool typed;
  } cases[] = {{0x820C0000, true}, {0x820C0004, false}, {0x820C0008, false}, {0x820C000C, true},
               {0x820C0010, false}, {last_slot, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(at(c.address).signature, c.typed ? &kTag : nullptr);
    EXPECT_EQ(at(c.address).adapter, c.typed ? &FunctionA : nullptr);
    EXPECT_EQ(at(c.address).host, c.typed ? &TypedHost : nullptr);
  }
  EXPECT_EQ(Call(0x820C0004), 'B') << "the slot keeps the body registered there";
}

}  // namespace
}  // namespace orvix::runtime
