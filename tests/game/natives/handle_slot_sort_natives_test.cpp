// The handle slot release and array sort natives and their key routines, called as the script VM
// calls them.
#include "game/natives/handle_slot_sort_natives.h"

#include <gtest/gtest.h>

#include <bit>
#include <limits>
#include <vector>

#include "bridge/guest_function.h"
#include "game/script/handle_index_table.h"
#include "game/script/script_array.h"
#include "game/script/string_cell_pool.h"
#include "tests/support/native_fixture.h"

namespace tarn::natives {
namespace {

using orvix::be;

// Checks the sort natives by writing arrays into guest memory, sorting them and reading them back,
// and checks the release natives against runs claimed from a string cell pool. Each key routine
// turns a value into an unsigned word whose ascending order is the wanted order, and a descending
// key is the complement of the ascending one. Raw sorts are told an address and a count, while
// script array sorts take a handle and use the array's own count and element size. The pool and
// the handle table are globals, so they are created before each test and cleared after it.
class SortNativeTest : public test::NativeTest {
 protected:
  // The base set-up runs first because both tables live in guest memory. Script arrays need the
  // handle table, and the release tests need the pool.
  void SetUp() override {
    NativeTest::SetUp();
    *script::g_string_cell_pool = script::StringCellPoolCreate();
    *script::g_handle_index_table = script::HandleIndexTableCreate();
    ASSERT_NE(uint32_t(*script::g_string_cell_pool), 0u);
  }
  // The globals are zeroed before the base tears down, so that no address from this test's guest
  // memory stays in them.
  void TearDown() override {
    *script::g_string_cell_pool = 0;
    *script::g_handle_index_table = 0;
    NativeTest::TearDown();
  }
  // Writes the values big-endian and tightly packed, as the natives read them. The four spare
  // bytes keep the allocation from being empty when there are no values.
  template <typename T>
  uint32_t Array(const std::vector<T>& values) {
    const uint32_t a = NewZeroed(uint32_t(sizeof(T) * values.size() + 4));
    for (size_t i = 0; i < values.size(); ++i) At<be<T>>(a + uint32_t(sizeof(T) * i)) = values[i];
    return a;
  }
  // Reads n elements back in host order. T may differ from the type that was written, which lets a
  // test look at the raw bits of floats.
  template <typename T>
  std::vector<T> Values(uint32_t a, size_t n) {
    std::vector<T> v;
    for (size_t i = 0; i < n; ++i) v.push_back(T(At<be<T>>(a + uint32_t(sizeof(T) * i))));
    return v;
  }
  // Repeating the word at three offsets lets one helper serve keys that read at +0, +4 or +8. The
  // key routine is called directly with the guest address, not through the VM.
  uint32_t KeyOf(uint32_t (*key)(uint32_t), uint32_t word) {
    const uint32_t p = NewZeroed(12);
    At<be<uint32_t>>(p) = word;
    At<be<uint32_t>>(p + 4) = word;
    At<be<uint32_t>>(p + 8) = word;
    return key(p);
  }
  uint32_t pool() { return *script::g_string_cell_pool; }
};

TEST_F(SortNativeTest, KeysOrderTheirValues) {
  // For floats the ascending key sets the sign bit of positive values and complements negative
  // ones. So 1.0 (0x3F800000) becomes 0xBF800000 and -1.0 (0xBF800000) becomes 0x407FFFFF, which
  // puts negatives below positives.
  const auto bits = [](float f) { return std::bit_cast<uint32_t>(f); };
  // Signed integers are shifted so that the lowest value becomes 0: for s8, -128 gives 0 and 127
  // gives 255. The descending key for 127 is then the complement of 255, 0xFFFFFF00.
  struct Case {
    const char* name;
    uint32_t (*key)(uint32_t);
    uint32_t word;  // stored big-endian at +0, +4 and +8; narrow keys read its first bytes
    uint32_t result;
  } cases[] = {
      {"s8 -128 up", SortKeyS8Ascending, 0x80000000, 0},
      {"s8 127 up", SortKeyS8Ascending, 0x7F000000, 255},
      {"s8 127 down", SortKeyS8Descending, 0x7F000000, 0xFFFFFF00},
      {"s8 -128 down", SortKeyS8Descending, 0x80000000, 0xFFFFFFFF},
      {"u8 up", SortKeyU8Ascending, 0xC8000000, 200},
      {"u8 down", SortKeyU8Descending, 0xC8000000, ~200u},
      {"s16 -32768 up", SortKeyS16Ascending, 0x80000000, 0},
      {"s16 32767 down", SortKeyS16Descending, 0x7FFF0000, 0xFFFF0000},
      {"u16 down", SortKeyU16Descending, 0x12340000, ~0x1234u},
      {"s32 most negative up", SortKeyS32Ascending, 0x80000000, 0},
      {"s32 most positive up", SortKeyS32Ascending, 0x7FFFFFFF, 0xFFFFFFFF},
      {"s32 most negative down", SortKeyS32Descending, 0x80000000, 0xFFFFFFFF},
      {"u32 down", SortKeyU32Descending, 5, ~5u},
      {"f32 +0 up", SortKeyF32Ascending, bits(0.0f), 0x80000000},
      {"f32 -0 up", SortKeyF32Ascending, bits(-0.0f), 0x7FFFFFFF},
      {"f32 -1 up", SortKeyF32Ascending, bits(-1.0f), ~bits(-1.0f)},
      {"f32 at 4, 1 up", SortKeyF32At4Ascending, bits(1.0f), bits(1.0f) | 0x80000000},
      {"f32 at 8, 1 down", SortKeyF32At8Descending, bits(1.0f), 0x7FFFFFFF - bits(1.0f)},
      {"f32 -1 down", SortKeyF32Descending, bits(-1.0f), bits(-1.0f)},
      {"f32 NaN up", SortKeyF32At4Ascending, 0x7FC00000, 0xFFC00000},
  };
  for (const Case& c : cases) EXPECT_EQ(KeyOf(c.key, c.word), c.result) << c.name;
  // A larger magnitude must sort lower among negatives: -2.0 gives 0x3FFFFFFF and -1.0 gives
  // 0x407FFFFF.
  EXPECT_LT(KeyOf(SortKeyF32Ascending, bits(-2.0f)), KeyOf(SortKeyF32Ascending, bits(-1.0f)));
  EXPECT_LT(KeyOf(SortKeyF32Ascending, bits(-1e-30f)), KeyOf(SortKeyF32Ascending, bits(0.0f)));
}

TEST_F(SortNativeTest, ArraysSortByTheirTypeInEitherOrder) {
  const uint32_t routine = TARN_GUEST_ADDRESS(NativeArraySortByType);
  // The arguments that follow are address, type, count and order. Type 0 must treat these bytes as
  // signed; read as unsigned, -128 and -3 would land after 127.
  const uint32_t bytes = Array<int8_t>({5, -3, 127, -128, 0});
  Call(routine, {bytes, 0u, 5u, 0u});
  EXPECT_EQ(Values<int8_t>(bytes, 5), (std::vector<int8_t>{-128, -3, 0, 5, 127}));
  Call(routine, {bytes, 0u, 5u, 1u});
  EXPECT_EQ(Values<int8_t>(bytes, 5), (std::vector<int8_t>{127, 5, 0, -3, -128}));
  // Type 3 is unsigned, so 0xFFFF and 0x8000 come first in descending order. As signed values they
  // would be negative and come last.
  const uint32_t halves = Array<uint16_t>({0x8000, 2, 0xFFFF, 1});
  Call(routine, {halves, 3u, 4u, 1u});
  EXPECT_EQ(Values<uint16_t>(halves, 4), (std::vector<uint16_t>{0xFFFF, 0x8000, 2, 1}));
  const uint32_t words = Array<int32_t>({INT32_MAX, -1, INT32_MIN, 7});
  Call(routine, {words, 0x104u, 4u, 0x100u});  // byte arguments: type 4, order 0
  EXPECT_EQ(Values<int32_t>(words, 4), (std::vector<int32_t>{INT32_MIN, -1, 7, INT32_MAX}));
  const uint32_t floats = Array<float>({1.0f, -0.0f, -2.0f, 0.0f, -1.0f});
  Call(routine, {floats, 6u, 5u, 0u});
  // The result is compared as bit patterns because -0.0f == 0.0f holds, so a comparison of floats
  // could not tell the two zeros apart.
  EXPECT_EQ(Values<uint32_t>(floats, 5),
            (std::vector<uint32_t>{std::bit_cast<uint32_t>(-2.0f), std::bit_cast<uint32_t>(-1.0f),
                                   std::bit_cast<uint32_t>(-0.0f), 0u, std::bit_cast<uint32_t>(1.0f)}))
      << "-0 before +0";
}

TEST_F(SortNativeTest, EqualKeysKeepTheirOrder) {
  // 8-byte records: a tag, then the float key at +4.
  const uint32_t records =
      Array<float>({1, 3.0f, 2, 1.0f, 3, 3.0f, 4, 1.0f, 5, 2.0f});
  // Records 2 and 4 share key 1.0, and records 1 and 3 share key 3.0. Each pair must come out in
  // the order it went in, with its tag still beside its key.
  Call(TARN_GUEST_ADDRESS(NativeArraySortByType), {records, 7u, 5u, 0u});
  EXPECT_EQ(Values<float>(records, 10), (std::vector<float>{2, 1.0f, 4, 1.0f, 5, 2.0f, 1, 3.0f, 3, 3.0f}));
  const uint32_t vectors = Array<float>({0, 0, 9, 1, 1, 3, 2, 2, 9});
  // Vector type 2 picks z and order 1 is descending. The first and third vectors tie at 9 and keep
  // their order ahead of the one with z = 3.
  Call(TARN_GUEST_ADDRESS(NativeArraySortVectors), {vectors, 2u, 3u, 1u});
  EXPECT_EQ(Values<float>(vectors, 9), (std::vector<float>{0, 0, 9, 2, 2, 9, 1, 1, 3})) << "z descending, stable";
}

TEST_F(SortNativeTest, AScriptArrayMovesWholeElementsOfItsOwnSize) {
  const uint32_t handle = script::ScriptArrayCreate(12, 3, 0, 0);
  const uint32_t record = script::HandleToEntry(handle);
  ASSERT_NE(record, 0u);
  script::ScriptArray& a = At<script::ScriptArray>(record);
  const float v[9] = {1, 30, 100, 2, 10, 200, 3, 20, 300};
  for (uint32_t i = 0; i < 9; ++i) At<be<float>>(a.data + 4 * i) = v[i];
  // The elements were written straight into the data, so the count has to be set by hand; the
  // native is given no count and would otherwise have none to sort by.
  a.count = 3;
  // Type 7 is the f32 at +4 of 8-byte elements; the array's 12-byte size is used instead.
  Call(TARN_GUEST_ADDRESS(NativeScriptArraySortByType), {handle, 7u, 0u});
  // The keys at +4 are 30, 10 and 20, so the elements starting with 2, 3 and 1 follow in that
  // order. Moving 8 bytes at a time would have torn the 12-byte elements apart.
  EXPECT_EQ(Values<float>(a.data, 9), (std::vector<float>{2, 10, 200, 3, 20, 300, 1, 30, 100}));
  // Type 0 picks x, and descending order puts 3 before 2 before 1.
  Call(TARN_GUEST_ADDRESS(NativeScriptArraySortVectors), {handle, 0u, 1u});
  EXPECT_EQ(Values<float>(a.data, 9), (std::vector<float>{3, 20, 300, 2, 10, 200, 1, 30, 100}));
}

// Types and orders past the tables, a count past guest memory, and a handle that names nothing.
TEST_F(SortNativeTest, HostileSortArgumentsChangeNothing) {
  const std::vector<int32_t> values = {3, 1, 2};
  const uint32_t words = Array<int32_t>(values);
  const uint32_t handle = script::ScriptArrayCreate(4, 3, 0, 0);
  const uint32_t record = script::HandleToEntry(handle);
  script::ScriptArray& a = At<script::ScriptArray>(record);
  for (uint32_t i = 0; i < 3; ++i) At<be<int32_t>>(a.data + 4 * i) = values[i];
  a.count = 3;
  // The rows cover each check on its own. The count 0x40000000 matters because four bytes per
  // record make exactly 2^32, which becomes 0 in 32-bit arithmetic.
  struct Case {
    const char* name;
    uint32_t routine;
    std::vector<test::NativeArg> args;
  } cases[] = {
      {"type 9", TARN_GUEST_ADDRESS(NativeArraySortByType), {words, 9u, 3u, 0u}},
      {"type 255", TARN_GUEST_ADDRESS(NativeArraySortByType), {words, 255u, 3u, 0u}},
      {"order 2", TARN_GUEST_ADDRESS(NativeArraySortByType), {words, 4u, 3u, 2u}},
      {"vector type 3", TARN_GUEST_ADDRESS(NativeArraySortVectors), {words, 3u, 1u, 0u}},
      {"vector order 255", TARN_GUEST_ADDRESS(NativeArraySortVectors), {words, 0u, 1u, 255u}},
      {"a count past guest memory", TARN_GUEST_ADDRESS(NativeArraySortByType), {words, 4u, 0x40000000u, 0u}},
      {"the whole address space", TARN_GUEST_ADDRESS(NativeArraySortByType), {words, 8u, 0xFFFFFFFFu, 0u}},
      {"script type 9", TARN_GUEST_ADDRESS(NativeScriptArraySortByType), {handle, 9u, 0u}},
      {"script order 2", TARN_GUEST_ADDRESS(NativeScriptArraySortVectors), {handle, 0u, 2u}},
      {"a dead handle", TARN_GUEST_ADDRESS(NativeScriptArraySortByType), {0x12345678u, 4u, 0u}},
      {"the failure handle", TARN_GUEST_ADDRESS(NativeScriptArraySortVectors), {script::kScriptHandleNone, 0u, 0u}},
  };
  // Both arrays are compared after every row, so a call that touches the wrong one shows up at
  // once under that row's name.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Call(c.routine, c.args);
    EXPECT_EQ(Values<int32_t>(words, 3), values);
    EXPECT_EQ(Values<int32_t>(a.data, 3), values);
  }
  // The handle was valid a moment ago, unlike the dead one in the table. The record must not be
  // read after this point, so the last call is only required to return.
  ASSERT_EQ(script::ScriptArrayDestroy(*script::g_handle_index_table, handle), 1u);
  Call(TARN_GUEST_ADDRESS(NativeScriptArraySortByType), {handle, 4u, 0u});  // destroyed: nothing to sort
}

// A count a script hands with a raw address is bounded: a writable range of one record past the
// limit is left as it is, one of the limit's records is sorted.
TEST_F(SortNativeTest, ASortOfMoreRecordsThanTheLimitAtAnAddressIsRefused) {
  constexpr uint32_t kRange = 0x60000000;
  constexpr uint32_t kRecords = kRawSortRecordLimit + 1;
  // The size is rounded up to a multiple of 64 KiB, and the range holds one record more than the
  // limit, so the larger count stays inside writable memory.
  CommitOrFail(kRange, (4 * kRecords + 0xFFFF) & ~0xFFFFu);
  for (const uint32_t count : {kRecords, kRawSortRecordLimit}) {
    SCOPED_TRACE(count);
    // The range is refilled in descending order, from kRecords down to 1, before each count, so
    // neither run depends on what the other left.
    for (uint32_t i = 0; i < kRecords; ++i) At<be<int32_t>>(kRange + 4 * i) = int32_t(kRecords - i);
    Call(TARN_GUEST_ADDRESS(NativeArraySortByType), {kRange, 4u, count, 0u});
    // With the count at the limit, the last record, which holds 1, stays outside the sort. The
    // smallest value inside it is 2, and that moves to the front.
    const bool sorted = int32_t(At<be<int32_t>>(kRange)) == 2;
    EXPECT_EQ(sorted, count <= kRawSortRecordLimit);
  }
}

TEST_F(SortNativeTest, OnlyAnUnownedRunIsReleasedFromItsFirstCell) {
  // Cells are 32 bytes, so 70 bytes take three. Owner 0 marks the run as unowned, the kind that
  // may be released.
  const int32_t temporary = script::StringCellsClaim(pool(), 0, 70, 0);  // three cells
  const uint32_t owner = NewZeroed(4);
  const int32_t owned = script::StringCellsClaim(pool(), owner, 10, 0);
  ASSERT_GE(temporary, 0);
  ASSERT_GE(owned, 0);
  const uint32_t first = script::StringCellAddress(pool(), temporary);
  const uint32_t routine = TARN_GUEST_ADDRESS(NativeHandleSlotRelease);
  // The addresses are the run's second cell, the inside of its first cell, a place well before the
  // run, and the start of a run that has an owner. None of them may release anything.
  for (uint32_t address : {first + 32, first + 4, first - 200000, script::StringCellAddress(pool(), owned)}) {
    SCOPED_TRACE(address);
    EXPECT_EQ(Call(routine, {address}), 0u);
    EXPECT_EQ(script::StringRunStart(pool(), first), temporary) << "not released";
    EXPECT_EQ(script::StringRunStart(pool(), script::StringCellAddress(pool(), owned)), owned);
  }
  // This variant takes the address as its second argument; the first is filled with a value that
  // would release nothing.
  Call(TARN_GUEST_ADDRESS(NativeHandleSlotReleaseSecond), {0xFFFFFFFFu, first});
  EXPECT_EQ(script::StringRunStart(pool(), first), -1);
  // 96 bytes need three cells in a row, so getting the same index back shows that the whole run
  // was freed and not just its first cell.
  EXPECT_EQ(script::StringCellsClaim(pool(), 0, 96, 0), temporary) << "all three cells are free again";
  const uint32_t again = script::StringCellAddress(pool(), temporary);
  // The native returns 0 here too, as it did for the refused addresses, so its result does not
  // tell whether a run was released. The check on the run start does.
  EXPECT_EQ(Call(routine, {again}), 0u);
  EXPECT_EQ(script::StringRunStart(pool(), again), -1);
  Call(TARN_GUEST_ADDRESS(NativeHandleSlotReleaseQuiet), {again});  // already free: nothing
}

// The address native must give the guest address of the shared item, which must not be 0. The
// no-op is only required to return.
TEST_F(SortNativeTest, TheTrivialNatives) {
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeSharedConstantAddress), {}), g_shared_constant_item.address());
  EXPECT_NE(g_shared_constant_item.address(), 0u);
  Call(TARN_GUEST_ADDRESS(NativeNoOp), {});
}

}  // namespace
}  // namespace tarn::natives
