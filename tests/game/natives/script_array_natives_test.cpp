// The script array natives through the VM's native call: element sizes by type code, growth,
// sized stores, ordered and unordered inserts and removals, search, records through the value
// stack, and dead, forged and reused handles with indexes past the count.
#include "game/natives/script_array_natives.h"

#include <gtest/gtest.h>

#include <vector>

#include "bridge/guest_function.h"
#include "game/script/handle_index_table.h"
#include "game/script/script_array.h"
#include "game/script/string_cell_pool.h"
#include "tests/support/native_fixture.h"

namespace tarn::natives {
namespace {

using script::ScriptArray;

#define ADDR(name) TARN_GUEST_ADDRESS(name)
// Minus one as a word. It stands for a failed create, a search without a match, a search from the
// start and a negative index, depending on the call.
constexpr uint32_t kNone = 0xFFFFFFFF;

class ScriptArrayNativesTest : public test::NativeTest {
 protected:
  // The base set-up comes first because it provides the VM and guest memory used here. The handle
  // table must exist before the first array is created, since a handle names an entry in it.
  void SetUp() override {
    NativeTest::SetUp();
    *script::g_string_cell_pool = script::StringCellPoolCreate();
    ASSERT_NE(*script::g_string_cell_pool, 0u);
    *script::g_handle_index_table = script::HandleIndexTableCreate();
    ASSERT_NE(*script::g_handle_index_table, 0u);
    vm_stack_ = NewZeroed(4096);
    At<script::ScriptVm>(vm_).stack_base = vm_stack_;
    // Base and top are equal, so the value stack starts empty; the end lies 4096 bytes on, room
    // for 1024 words.
    At<script::ScriptVm>(vm_).stack_top = vm_stack_;
    At<script::ScriptVm>(vm_).stack_end = vm_stack_ + 4096;
  }
  void TearDown() override {
    *script::g_handle_index_table = 0;
    *script::g_string_cell_pool = 0;
    NativeTest::TearDown();
  }
  // With the default capacity of 0, the first push has to allocate the storage.
  uint32_t Create(uint32_t type, uint32_t capacity = 0) { return Call(ADDR(NativeArrayCreate), {0u, type, capacity}); }
  // Looks the record up through the handle on every call. The tests use it only with handles that
  // are alive at that moment.
  ScriptArray& Rec(uint32_t handle) { return At<ScriptArray>(script::HandleToEntry(handle)); }
  // Returns the handle so that an array can be created and filled in one expression.
  uint32_t Words(uint32_t handle, std::vector<uint32_t> values) {
    for (uint32_t v : values) Call(ADDR(NativeArrayPush), {handle, v});
    return handle;
  }
  // Meant for elements of one word or less: for a larger record, Get returns only the last word
  // and leaves the others on the VM's stack.
  std::vector<uint32_t> Elements(uint32_t handle) {
    std::vector<uint32_t> out;
    const uint32_t n = Call(ADDR(NativeArrayCount), {handle});
    for (uint32_t i = 0; i < n; ++i) out.push_back(Call(ADDR(NativeArrayGet), {handle, i}));
    return out;
  }
  // Reads the pushed words from bottom to top, then resets the top. Each call therefore shows only
  // what was pushed since the one before, and a forgotten call would leak words into the next
  // check.
  std::vector<uint32_t> Stack() {
    std::vector<uint32_t> out;
    for (uint32_t a = vm_stack_; a < At<script::ScriptVm>(vm_).stack_top; a += 4) out.push_back(At<orvix::be<uint32_t>>(a));
    At<script::ScriptVm>(vm_).stack_top = vm_stack_;
    return out;
  }

  uint32_t vm_stack_ = 0;
};

TEST_F(ScriptArrayNativesTest, TypeCodesGiveTheirElementSizesAndReferenceKinds) {
  // Only codes 11 and 34 set a string flag. 0x102 gets the size of code 2 because just the low
  // byte counts, and 200 falls back to 4 bytes.
  struct Case {
    uint32_t type;
    uint16_t size;
    uint8_t flags;
  } cases[] = {{35, 4, 0}, {11, 4, ScriptArray::kNarrowStrings}, {34, 4, ScriptArray::kWideStrings}, {2, 1, 0},
               {4, 2, 0},  {32, 2, 0},  {6, 4, 0},  {8, 4, 0}, {9, 12, 0}, {10, 64, 0}, {0x102, 1, 0}, {200, 4, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    const uint32_t h = Create(c.type, 3);
    ASSERT_NE(h, kNone);
    EXPECT_EQ(Rec(h).element_size, c.size);
    EXPECT_EQ(Rec(h).kind_flags, c.flags);
    EXPECT_EQ(Rec(h).capacity, 3u);
    EXPECT_EQ(Call(ADDR(NativeArrayIsValid), {h}), 1u);
  }
}

TEST_F(ScriptArrayNativesTest, PushesGrowFromCapacity0ByDoublingAndInsertsAndRemovesKeepOrderOrNot) {
  // Capacity starts at 0, so doubling alone could not grow it; the first push gives 1. The fourth
  // push fits in 4 and the fifth doubles to 8.
  const uint32_t h = Create(35);
  std::vector<uint32_t> capacities;
  for (uint32_t v = 1; v <= 5; ++v) {
    Call(ADDR(NativeArrayPush), {h, v});
    capacities.push_back(Rec(h).capacity);
  }
  EXPECT_EQ(capacities, (std::vector<uint32_t>{1, 2, 4, 4, 8}));

  struct Case {
    const char* what;
    uint32_t native;
    std::vector<uint32_t> args;  // after the handle
    std::vector<uint32_t> after;
  } cases[] = {
      {"unordered insert", ADDR(NativeArrayInsert), {1, 'v', 0}, {'a', 'v', 'c', 'b'}},
      {"ordered insert", ADDR(NativeArrayInsert), {1, 'v', 1}, {'a', 'v', 'b', 'c'}},
      {"insert at the count", ADDR(NativeArrayInsert), {3, 'v', 0}, {'a', 'b', 'c', 'v'}},
      {"unordered remove", ADDR(NativeArrayRemove), {0, 0}, {'c', 'b'}},
      {"ordered remove", ADDR(NativeArrayRemove), {0, 1}, {'b', 'c'}},
      {"remove past the end", ADDR(NativeArrayRemove), {5, 1}, {'a', 'b'}},
      {"set in place", ADDR(NativeArraySet), {1, 'v'}, {'a', 'v', 'c'}},
      {"set at the count appends", ADDR(NativeArraySet), {3, 'v'}, {'a', 'b', 'c', 'v'}},
      {"set past the count", ADDR(NativeArraySet), {4, 'v'}, {'a', 'b', 'c'}},
      {"set at a negative index", ADDR(NativeArraySet), {kNone, 'v'}, {'a', 'b', 'c'}},
      {"insert past the count", ADDR(NativeArrayInsert), {9, 'v', 1}, {'a', 'b', 'c'}},
      {"insert at a negative index", ADDR(NativeArrayInsert), {0x80000000, 'v', 1}, {'a', 'b', 'c'}},
  };
  // Every case starts from a fresh a, b, c. An unordered insert at 1 moves b to the end, giving a,
  // v, c, b; an unordered remove at 0 fills the gap with the last element, giving c, b. A remove
  // past the end drops the last element, whereas a set or insert past the count is ignored.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const uint32_t a = Words(Create(35), {'a', 'b', 'c'});
    std::vector<test::NativeArg> args{a};
    for (uint32_t w : c.args) args.push_back(w);
    Call(c.native, args);
    EXPECT_EQ(Elements(a), c.after);
  }
}

TEST_F(ScriptArrayNativesTest, FindSearchesBehindAfter) {
  // The search begins at the index behind "after": -1 starts at 0 and finds the first 7, 0 starts
  // at 1 and finds the one at index 2, and 2 starts past the end.
  const uint32_t h = Words(Create(35), {7, 3, 7});
  EXPECT_EQ(Call(ADDR(NativeArrayFind), {h, 7u, kNone}), 0u);
  EXPECT_EQ(Call(ADDR(NativeArrayFind), {h, 7u, 0u}), 2u);
  EXPECT_EQ(Call(ADDR(NativeArrayFind), {h, 7u, 2u}), kNone);
  EXPECT_EQ(Call(ADDR(NativeArrayFind), {h, 4u, kNone}), kNone);
  EXPECT_EQ(Call(ADDR(NativeArrayFind), {h, 3u, 0x80000000u}), 1u) << "a very negative after searches from 0";
}

TEST_F(ScriptArrayNativesTest, ASizedStoreTakesItsSizeOnlyOnAnEmptyArray) {
  const uint32_t record = NewZeroed(12);
  for (uint32_t i = 0; i < 3; ++i) At<orvix::be<uint32_t>>(record + 4 * i) = 0x100 + i;
  // Type 35 has 4-byte elements. The array is still empty, so the sized push may change that to
  // 12, and the capacity of 2 elements is kept.
  const uint32_t empty = Create(35, 2);
  Call(ADDR(NativeArrayPushSized), {empty, record, 12u});
  EXPECT_EQ(Rec(empty).element_size, 12);
  EXPECT_EQ(Rec(empty).capacity, 2u);
  // Byte 8 is the record's third word, 0x100 + 2, so the copy covered the whole record and not
  // just its first word.
  const uint32_t element = script::ArrayGet(script::HandleToEntry(empty), 0);
  EXPECT_EQ(At<orvix::be<uint32_t>>(element + 8), 0x102u) << "12 bytes copied from the pointer";

  // One element is already present, so its size of 4 is fixed and the 12 passed below does not
  // match it.
  const uint32_t full = Words(Create(35), {9});
  Call(ADDR(NativeArrayPushSized), {full, record, 12u});
  EXPECT_EQ(Rec(full).element_size, 4);
  EXPECT_EQ(Elements(full), (std::vector<uint32_t>{9, record})) << "the pointer itself is stored";
  Call(ADDR(NativeArraySetSized), {full, 0u, record, 4u});
  EXPECT_EQ(Elements(full), (std::vector<uint32_t>{0x100, record})) << "size 4 stores the word at the pointer";
  // The last argument asks for an ordered insert, so the record's address moves from index 1 to 2.
  Call(ADDR(NativeArrayInsertSized), {full, 1u, record, 4u, 1u});
  EXPECT_EQ(Elements(full), (std::vector<uint32_t>{0x100, 0x100, record}));
  // These two calls have no expected value; they only have to return. The first size does not fit
  // in 16 bits. In the second, 0x10000000 elements of 64 bytes make 2^34 bytes, which is 0 when
  // cut to 32 bits.
  Call(ADDR(NativeArrayPushSized), {Create(35), record, 0x10004u});
  Call(ADDR(NativeArrayPushSized), {Create(35, 0x10000000), record, 0x40u});  // too large to reallocate
}

// A 12-byte record comes back as its first 8 bytes on the stack and its last word as the result,
// which the interpreter pushes on top; the ToStack forms push the whole record.
TEST_F(ScriptArrayNativesTest, RecordElementsTravelThroughTheValueStackAsWholeWords) {
  const uint32_t h = Create(9);
  const uint32_t v = NewVec({1.0f, 2.0f, 3.0f});
  // For a 12-byte type the pushed word is the address of a vector, and its three floats are copied
  // into the array.
  Call(ADDR(NativeArrayPush), {h, v});
  Call(ADDR(NativeArrayPush), {h, NewVec({4.0f, 5.0f, 6.0f})});
  const auto bits = [](float f) { return std::bit_cast<uint32_t>(f); };
  EXPECT_EQ(Call(ADDR(NativeArrayGet), {h, 0u}), bits(3.0f));
  EXPECT_EQ(Stack(), (std::vector<uint32_t>{bits(1.0f), bits(2.0f)}));
  Call(ADDR(NativeArrayGetToStack), {h, 1u});
  EXPECT_EQ(Stack(), (std::vector<uint32_t>{bits(4.0f), bits(5.0f), bits(6.0f)}));
  // Last leaves the element in place, so the pop behind it still delivers 4, 5, 6, and the next
  // pop reaches the first record.
  EXPECT_EQ(Call(ADDR(NativeArrayLast), {h}), bits(6.0f));
  EXPECT_EQ(Stack(), (std::vector<uint32_t>{bits(4.0f), bits(5.0f)}));
  Call(ADDR(NativeArrayPopToStack), {h});
  EXPECT_EQ(Stack(), (std::vector<uint32_t>{bits(4.0f), bits(5.0f), bits(6.0f)}));
  EXPECT_EQ(Call(ADDR(NativeArrayPop), {h}), bits(3.0f));
  EXPECT_EQ(Stack(), (std::vector<uint32_t>{bits(1.0f), bits(2.0f)}));

  const uint32_t bytes = Create(2);
  // Only the low byte, 0xFF, is stored. Sign extension makes it 0xFFFFFFFF when it is read back.
  Call(ADDR(NativeArrayPush), {bytes, 0x1FFu});
  Call(ADDR(NativeArrayLastToStack), {bytes});
  EXPECT_EQ(Stack(), std::vector<uint32_t>{kNone}) << "a byte is pushed as its sign-extended value";
}

// Every native but IsValid on handles that name nothing, and reads of an empty array or past its
// count: nothing changes, the result is 0 (Find -1), the stack stays as it was.
TEST_F(ScriptArrayNativesTest, DeadForgedAndReusedHandlesAndIndexesPastTheCount) {
  const uint32_t live = Words(Create(35), {5, 6});
  const uint32_t dead = Create(35);
  EXPECT_EQ(Call(ADDR(NativeArrayDestroy), {dead}), 0u);
  EXPECT_EQ(Call(ADDR(NativeArrayDestroy), {dead}), 0u) << "twice";
  // Differs from the live handle in bit 16 alone, so a lookup by the low half would take it for
  // the live array.
  const uint32_t forged = live ^ 0x00010000u;
  for (const uint32_t h : {dead, forged, kNone, 0u, live + 1000u}) {
    SCOPED_TRACE(h);
    EXPECT_EQ(Call(ADDR(NativeArrayIsValid), {h}), 0u);
    EXPECT_EQ(Call(ADDR(NativeArrayCount), {h}), 0u);
    EXPECT_EQ(Call(ADDR(NativeArrayPop), {h}), 0u);
    EXPECT_EQ(Call(ADDR(NativeArrayLast), {h}), 0u);
    EXPECT_EQ(Call(ADDR(NativeArrayGet), {h, 0u}), 0u);
    EXPECT_EQ(Call(ADDR(NativeArrayFind), {h, 5u, kNone}), kNone);
    // The results of these calls are not checked one by one. The live array's elements and the
    // empty stack after the loop show that none had an effect.
    Call(ADDR(NativeArrayPush), {h, 1u});
    Call(ADDR(NativeArraySet), {h, 0u, 1u});
    Call(ADDR(NativeArrayInsert), {h, 0u, 1u, 1u});
    Call(ADDR(NativeArrayRemove), {h, 0u, 1u});
    Call(ADDR(NativeArrayReserve), {h, 100u});
    Call(ADDR(NativeArrayClear), {h});
    Call(ADDR(NativeArraySetUserByte), {h, 3u});
    Call(ADDR(NativeArrayPopToStack), {h});
    Call(ADDR(NativeArrayGetToStack), {h, 0u});
    Call(ADDR(NativeArrayPushSized), {h, 0u, 12u});
    EXPECT_EQ(Call(ADDR(NativeArrayDestroy), {h}), 0u);
  }
  EXPECT_EQ(Elements(live), (std::vector<uint32_t>{5, 6}));
  EXPECT_TRUE(Stack().empty());

  // The array holds two elements, so 2 is the first index past them; the last two values are
  // negative when read as signed.
  for (const uint32_t index : {2u, 3u, kNone, 0x80000000u}) {
    EXPECT_EQ(Call(ADDR(NativeArrayGet), {live, index}), 0u) << index;
    Call(ADDR(NativeArrayGetToStack), {live, index});
  }
  // A handle is its table entry's: the entry freed by the destroy answers to the same handle again.
  const uint32_t empty = Create(9);
  EXPECT_EQ(empty, dead);
  // A stale copy of the destroyed array's handle is valid again and now reaches an array of
  // 12-byte elements instead of 4-byte ones.
  EXPECT_EQ(Call(ADDR(NativeArrayIsValid), {empty}), 1u);
  EXPECT_EQ(Call(ADDR(NativeArrayPop), {empty}), 0u);
  EXPECT_EQ(Call(ADDR(NativeArrayLast), {empty}), 0u);
  Call(ADDR(NativeArrayPopToStack), {empty});
  Call(ADDR(NativeArrayLastToStack), {empty});
  // A remove past the end drops the last element, so the empty array needs its own check: the
  // count must stay 0 and not wrap.
  Call(ADDR(NativeArrayRemove), {empty, 0u, 0u});
  EXPECT_EQ(Rec(empty).count, 0);
  EXPECT_TRUE(Stack().empty());

  // Only the low byte is kept, so 0x102 stores 2.
  Call(ADDR(NativeArraySetUserByte), {live, 0x102u});
  EXPECT_EQ(Rec(live).keep_level, 2);
  Call(ADDR(NativeArrayReserve), {live, 1u});
  EXPECT_EQ(Rec(live).capacity, 2u) << "never below the count";
  // Clearing drops the elements but keeps the storage, so the capacity of 2 survives.
  Call(ADDR(NativeArrayClear), {live});
  EXPECT_EQ(Call(ADDR(NativeArrayCount), {live}), 0u);
  EXPECT_EQ(Rec(live).capacity, 2u);
}

TEST_F(ScriptArrayNativesTest, AFullHandleTableOrHeapGivesMinus1) {
  // Four bytes times this count exceeds 32 bits, so a size computed in one word would look small
  // enough to allocate. The next request is 2^33 bytes, which would wrap to 0.
  EXPECT_EQ(Create(35, 0xFFFFFFFF), kNone);
  EXPECT_EQ(Create(10, 0x08000000), kNone) << "64-byte elements past the heap";
  const uint32_t h = Words(Create(35), {1});
  Call(ADDR(NativeArrayReserve), {h, 0xFFFFFFFFu});
  EXPECT_EQ(Rec(h).capacity, 1u) << "a reserve the heap cannot take changes nothing";
  // Gives its table entry back. The 4000 creates below fill the table exactly, so an entry still
  // held here, or one leaked by the failed creates above, would make the loop fail.
  Call(ADDR(NativeArrayDestroy), {h});
  uint32_t last = 0;
  for (uint32_t i = 0; i < 4000; ++i) ASSERT_NE(last = Create(35), kNone) << i;
  EXPECT_EQ(Create(35), kNone);
  // One freed entry is enough for the next create to succeed.
  Call(ADDR(NativeArrayDestroy), {last});
  EXPECT_NE(Create(35), kNone);
}

}  // namespace
}  // namespace tarn::natives
