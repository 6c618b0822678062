/*
 * Drives the script array operations on real guest memory and compares the result with short
 * strings of labels. One character stands for one element whatever its kind: Make turns a label
 * into a value to store, Label turns a value read back into its label, and Contents joins the
 * labels in position order. The parameterised tests run the same operations on six element kinds,
 * while the plain tests fix one layout to pin down growth, sign extension, string ownership,
 * failed allocations and relocation by the collector. Arrays are created and destroyed by handle
 * but worked on by entry address, so a test that runs the collector must resolve the handle again.
 */
#include "game/script/script_array.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "game/script/handle_index_table.h"
#include "game/script/pooled_strings.h"
#include "tests/support/script_tables_fixture.h"

namespace tarn::script {
namespace {

using orvix::be;

enum class Kind { kBytes, kHalves, kWords, kRecords, kNarrow, kWide };

// One element layout. The name becomes part of a test name, so it may hold letters, digits and
// underscores but no spaces. Creation sees the size and the two string flags, while kind steers
// the helpers of the fixture.
struct KindCase {
  const char* name;
  Kind kind;
  uint16_t element_size;
  uint8_t narrow, wide;
};

constexpr uint16_t kRecordSize = 12;

// The plain tests pick rows by index (2 words, 3 records, 4 narrow strings, 5 wide strings), so a
// new row belongs at the end.
const KindCase kKinds[] = {
    {"bytes", Kind::kBytes, 1, 0, 0},           {"halves", Kind::kHalves, 2, 0, 0},
    {"words", Kind::kWords, 4, 0, 0},           {"records", Kind::kRecords, kRecordSize, 0, 0},
    {"narrow_strings", Kind::kNarrow, 4, 1, 0}, {"wide_strings", Kind::kWide, 4, 0, 1},
};

class ScriptArrayTest : public test::ScriptTablesTest {
 protected:
  // Returns the entry address and keeps the handle in handle_, where the next call overwrites it.
  // A test with two arrays has to copy the handle in between.
  uint32_t Create(const KindCase& k, uint32_t capacity = 0) {
    handle_ = ScriptArrayCreate(k.element_size, capacity, k.narrow, k.wide);
    EXPECT_NE(handle_, kScriptHandleNone);
    return HandleToEntry(handle_);
  }
  ScriptArray& A(uint32_t array) { return ArrayRecord(array); }

  // The value that stands for label c in an array of kind k.
  uint32_t Make(Kind k, char c) {
    switch (k) {
      case Kind::kBytes:
        return uint32_t(c);
      case Kind::kHalves:
        // Both bytes carry the label and bit 16 lies above the element: 'a' gives 0x16161, of
        // which a two-byte element keeps 0x6161. Label can thus tell a half that lost or mixed a
        // byte.
        return 0x10000u | uint32_t(c) << 8 | uint32_t(c);
      case Kind::kWords:
        return 0x12340000u | uint32_t(c);
      case Kind::kRecords: {
        const uint32_t r = orvix::console::GuestMalloc(kRecordSize);
        // The bytes count up from the label, so a record shifted or cut short no longer matches.
        // For 'x' (120) the later bytes pass 127; Label narrows to char in the same way, so the
        // comparison still holds.
        for (uint32_t i = 0; i < kRecordSize; ++i) At<char>(r + i) = char(c + i);
        return r;
      }
      case Kind::kNarrow:
      case Kind::kWide:
        return Temporary(k, c);
    }
    return 0;
  }
  // A string outside the pool, which a store only references.
  uint32_t MakeLiteral(Kind k, char c) {
    // Six characters for any label, which the allocation of 6 and the copy of 7 units in Temporary
    // rely on.
    const std::string text = std::string(1, c) + "-text";
    return k == Kind::kWide ? WideLiteral(text) : Literal(text);
  }
  // A temporary of the pool, as natives hand strings to the array operations.
  uint32_t Temporary(Kind k, char c) {
    const uint32_t unit = k == Kind::kWide ? kWideCharBytes : kNarrowCharBytes;
    const uint32_t literal = MakeLiteral(k, c);
    const uint32_t temp = unit == kWideCharBytes ? StringTempAllocWide(6) : StringTempAlloc(6);
    EXPECT_NE(temp, 0u);
    // Seven units are the six characters and the terminator. The test for 0 keeps a failed
    // allocation, which the expectation reports without stopping, from writing at address 0.
    for (uint32_t i = 0; i < 7 * unit && temp != 0; ++i) At<uint8_t>(temp + i) = At<uint8_t>(literal + i);
    return temp;
  }
  // The label that an element's value stands for ('?' when it is malformed).
  char Label(Kind k, uint32_t value) {
    switch (k) {
      case Kind::kBytes:
        return char(value);
      case Kind::kHalves:
        return (value & 0xFF) == ((value >> 8) & 0xFF) ? char(value) : '?';
      case Kind::kWords:
        return (value & 0xFFFFFF00) == 0x12340000 ? char(value) : '?';
      case Kind::kRecords:
        for (uint32_t i = 1; i < kRecordSize; ++i) {
          if (At<char>(value + i) != char(At<char>(value) + i)) return '?';
        }
        return At<char>(value);
      case Kind::kNarrow: {
        // An element of 0 is the empty string and has no text to read; it comes out as '?', so
        // Contents shows a lost string in its place.
        const std::string text = value == 0 ? "" : Text(value);
        return text.size() == 6 && text.substr(1) == "-text" ? text[0] : '?';
      }
      case Kind::kWide: {
        const std::string text = value == 0 ? "" : WideText(value);
        return text.size() == 6 && text.substr(1) == "-text" ? text[0] : '?';
      }
    }
    return '?';
  }
  std::string Contents(Kind k, uint32_t array) {
    std::string s;
    for (int32_t p = 0; p < A(array).count; ++p) s += Label(k, ArrayGet(array, p));
    return s;
  }
  void PushAll(Kind k, uint32_t array, std::string_view labels) {
    // A push at position count appends. The assertion leaves this helper alone, not the calling
    // test, which goes on with a shorter array.
    for (char c : labels) ASSERT_TRUE(ArrayPush(array, A(array).count, Make(k, c)));
  }

  // Every string element word owns exactly one run, no word above count owns one, and no run
  // is held by anything else.
  ::testing::AssertionResult StringsOwnedByPosition(uint32_t array) {
    // A run is looked up by the address of the element word that owns it, data + 4 * p. The walk
    // goes on to capacity so that an owner left behind by a removal is found, and the cell sum
    // then exposes runs that no element holds. It suits arrays whose elements are all pool
    // strings, with nothing else in the pool: a literal owns no run and would fail.
    const ScriptArray& a = A(array);
    int32_t cells = 0;
    for (int32_t p = 0; p < int32_t(a.capacity); ++p) {
      const int32_t run = StringRunIndex(pool(), a.data + 4 * uint32_t(p));
      if (p < a.count && run < 0) return ::testing::AssertionFailure() << "position " << p << " owns no run";
      if (p >= a.count && run >= 0)
        return ::testing::AssertionFailure() << "position " << p << " above count owns a run";
      if (run >= 0) cells += RunLength(run);
    }
    if (cells != CellsInUse())
      return ::testing::AssertionFailure() << CellsInUse() - cells << " cells owned by no element";
    return PoolConsistent();
  }

  uint32_t handle_ = kScriptHandleNone;
};

class ArrayKindTest : public ScriptArrayTest, public ::testing::WithParamInterface<KindCase> {};

TEST_P(ArrayKindTest, OperationsKeepTheOrderTheyPromise) {
  const KindCase& k = GetParam();
  struct Case {
    const char* name;
    std::function<void(uint32_t)> op;
    // An unordered insert moves the element it displaces to the end, so x at 1 in "abc" gives
    // "axcb". An unordered removal fills the hole with the last element, so removing at 0 gives
    // "cb". A removal past the end takes the last element instead of being refused.
    std::string expected;
  } cases[] = {
      {"unordered insert inside", [&](uint32_t a) { ArrayInsert(a, 1, Make(k.kind, 'x'), 0); }, "axcb"},
      {"unordered insert at the end", [&](uint32_t a) { ArrayInsert(a, 3, Make(k.kind, 'x'), 0); }, "abcx"},
      {"ordered insert inside", [&](uint32_t a) { ArrayInsert(a, 1, Make(k.kind, 'x'), 1); }, "axbc"},
      {"ordered insert at the front", [&](uint32_t a) { ArrayInsert(a, 0, Make(k.kind, 'x'), 1); }, "xabc"},
      {"ordered insert at the end", [&](uint32_t a) { ArrayInsert(a, 3, Make(k.kind, 'x'), 1); }, "abcx"},
      {"ordered remove at 0", [&](uint32_t a) { ArrayRemoveAt(a, 0, 1); }, "bc"},
      {"unordered remove at 0", [&](uint32_t a) { ArrayRemoveAt(a, 0, 0); }, "cb"},
      {"remove at the last position", [&](uint32_t a) { ArrayRemoveAt(a, 2, 1); }, "ab"},
      {"remove past the end", [&](uint32_t a) { ArrayRemoveAt(a, 7, 0); }, "ab"},
      {"store inside", [&](uint32_t a) { ArrayPush(a, 1, Make(k.kind, 'y')); }, "ayc"},
      {"pop",
       [&](uint32_t a) {
         const uint32_t popped = ArrayPop(a);
         EXPECT_EQ(Label(k.kind, popped), 'c');
         // Must follow the label check, which still reads the text, and precede the ownership
         // check, which would count the run as cells owned by no element.
         StringTempRelease(popped);  // a popped string is the receiver's to free
       },
       "ab"},
      {"clear", [&](uint32_t a) { ScriptArrayClear(a); }, ""},
  };
  for (const Case& c : cases) {
    // Capacity 0 makes the three pushes grow the block, so each operation runs on an array that
    // has already been reallocated.
    const uint32_t array = Create(k);
    PushAll(k.kind, array, "abc");
    c.op(array);
    EXPECT_EQ(Contents(k.kind, array), c.expected) << c.name;
    if (k.narrow || k.wide) {
      EXPECT_TRUE(StringsOwnedByPosition(array)) << c.name;
    }
    EXPECT_EQ(ScriptArrayDestroy(table(), handle_), 1u);
    EXPECT_EQ(CellsInUse(), 0) << c.name << ": destroying releases every run";
  }
  EXPECT_TRUE(test::CheckHeapInvariants());
}

// The search starts behind the given position: in "bab", b after 0 is found at 2. Any negative
// position searches from the front, and INT32_MAX must find nothing even though adding one to it
// would overflow.
TEST_P(ArrayKindTest, IndexOfSearchesAboveAPosition) {
  const KindCase& k = GetParam();
  const uint32_t array = Create(k, 4);
  PushAll(k.kind, array, "bab");
  // Strings compare as run addresses, records by their bytes, numbers by their width's bits.
  const uint32_t b = (k.narrow || k.wide) ? ArrayGet(array, 0) : Make(k.kind, 'b');
  const uint32_t a = (k.narrow || k.wide) ? ArrayGet(array, 1) : Make(k.kind, 'a');
  const int32_t second_b = (k.narrow || k.wide) ? -1 : 2;  // the other b is a run of its own
  struct Case {
    uint32_t value;
    int32_t after, expected;
  } cases[] = {{b, -1, 0},         {b, 0, second_b},           {a, -1, 1}, {b, 2, -1}, {a, -9, 1},
               {b, INT32_MAX, -1}, {Make(k.kind, 'q'), -1, -1}};
  for (const Case& c : cases) EXPECT_EQ(ArrayIndexOf(array, c.value, c.after), c.expected) << "after " << c.after;
  if (k.narrow || k.wide) {
    // A literal with equal text lies at another address, so it does not match the element.
    EXPECT_EQ(ArrayIndexOf(array, MakeLiteral(k.kind, 'b'), -1), -1) << "the same text elsewhere";
  }
}

// Position count is the one place past the elements where a store or insert is accepted. With two
// elements, 3 would leave a hole and is refused, as is -1.
TEST_P(ArrayKindTest, IndexesOutsideTheArrayChangeNothing) {
  const KindCase& k = GetParam();
  const uint32_t array = Create(k);
  EXPECT_EQ(ArrayPop(array), 0u) << "pop of an empty array";
  ArrayRemoveAt(array, 0, 1);
  ArrayRemoveAt(array, 0, 0);
  EXPECT_EQ(A(array).count, 0);
  PushAll(k.kind, array, "ab");
  EXPECT_FALSE(ArrayPush(array, 3, Make(k.kind, 'x')));
  EXPECT_FALSE(ArrayPush(array, -1, Make(k.kind, 'x')));
  EXPECT_EQ(ArrayGet(array, 2), 0u);
  EXPECT_EQ(ArrayGet(array, -1), 0u);
  ArrayInsert(array, 3, Make(k.kind, 'x'), 1);
  ArrayInsert(array, 3, Make(k.kind, 'x'), 0);
  ArrayInsert(array, -1, Make(k.kind, 'x'), 0);
  // Unlike a position past the end, a negative one removes nothing.
  ArrayRemoveAt(array, -1, 1);
  EXPECT_EQ(Contents(k.kind, array), "ab");
  // The two appends took the capacity from 0 to 1 to 2; a refused insert must not grow it before
  // it gives up.
  EXPECT_EQ(A(array).capacity, 2u);
  EXPECT_TRUE(test::CheckHeapInvariants());
}

INSTANTIATE_TEST_SUITE_P(Kinds, ArrayKindTest, ::testing::ValuesIn(kKinds),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScriptArrayTest, AppendsDoubleTheCapacityFromNothing) {
  const uint32_t array = Create(kKinds[2]);
  std::vector<uint32_t> capacities;
  for (uint32_t i = 0; i < 9; ++i) {
    ArrayPush(array, A(array).count, i);
    capacities.push_back(A(array).capacity);
  }
  // The capacity after each append: it doubles when the block is full, so the third append turns 2
  // into 4, the fifth 4 into 8 and the ninth 8 into 16.
  EXPECT_EQ(capacities, (std::vector<uint32_t>{1, 2, 4, 4, 8, 8, 8, 8, 16}));
  for (int32_t i = 0; i < 9; ++i) EXPECT_EQ(ArrayGet(array, i), uint32_t(i));

  const uint32_t ordered = Create(kKinds[2]);
  ArrayInsert(ordered, 0, 77, 1);
  EXPECT_EQ(A(ordered).capacity, 1u) << "an ordered insert into capacity 0 grows to 1 first";
  EXPECT_EQ(ArrayGet(ordered, 0), 77u);
}

// Despite its name the call also shrinks: a request for 2 with five elements held gives capacity
// 5, the count being the floor.
TEST_F(ScriptArrayTest, GrowNeverGoesBelowTheCount) {
  const uint32_t array = Create(kKinds[2], 8);
  for (uint32_t i = 0; i < 5; ++i) ArrayPush(array, int32_t(i), i * 10);
  const uint32_t data = A(array).data;
  EXPECT_TRUE(ArrayGrow(array, 8));
  EXPECT_EQ(A(array).data, data) << "a request of the capacity does nothing";
  EXPECT_TRUE(ArrayGrow(array, 2));
  EXPECT_EQ(A(array).capacity, 5u);
  EXPECT_TRUE(ArrayGrow(array, 40));
  EXPECT_EQ(A(array).capacity, 40u);
  for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(ArrayGet(array, i), uint32_t(i) * 10);
  // 0x7FFFFFFF elements of 4 bytes are 0x1FFFFFFFC bytes, more than 32 bits hold. A wrapped
  // product must not pass for a size, and the refusal must leave the old block in use.
  EXPECT_FALSE(ArrayGrow(array, 0x7FFFFFFF)) << "no heap request holds 8 GiB";
  EXPECT_EQ(A(array).capacity, 40u);
}

// A store keeps the low bytes and a read extends their sign: 0x17F in one byte becomes 0x7F, while
// 0xFF reads back as 0xFFFFFFFF.
TEST_F(ScriptArrayTest, NarrowElementsAreSignExtended) {
  struct Case {
    uint16_t size;
    uint32_t stored, read;
  } cases[] = {{1, 0xFF, 0xFFFFFFFF},
               {1, 0x17F, 0x7F},
               {2, 0x8000, 0xFFFF8000},
               {2, 0x17FFF, 0x7FFF},
               {4, 0x80000000, 0x80000000}};
  for (const Case& c : cases) {
    const uint32_t array = Create({"", Kind::kWords, c.size, 0, 0});
    ArrayPush(array, 0, c.stored);
    EXPECT_EQ(ArrayGet(array, 0), c.read) << c.size << " bytes holding " << c.stored;
    // Searches for the value as it was passed in, not as it reads back: 0xFF has to find the
    // element that reads as 0xFFFFFFFF.
    EXPECT_EQ(ArrayIndexOf(array, c.stored, -1), 0) << "the search compares the element's width";
  }
}

// Owners are recorded as addresses inside the element block, so each move of the block has to
// carry them along. Six pushes from capacity 1 grow it to 2, 4 and 8.
TEST_F(ScriptArrayTest, StringElementsOwnTheirRunsWhereverTheBlockMoves) {
  const uint32_t array = Create(kKinds[4], 1);
  const uint32_t blocker = core::NewLocked(16);  // right after the element block: growth moves it
  PushAll(Kind::kNarrow, array, "abcdef");       // temporaries, adopted
  core::HeapFreeLocked(blocker);
  EXPECT_EQ(Contents(Kind::kNarrow, array), "abcdef");
  EXPECT_TRUE(StringsOwnedByPosition(array));
  ScriptArrayClear(array);
  EXPECT_EQ(CellsInUse(), 0);
}

TEST_F(ScriptArrayTest, AnExhaustedPoolLeavesCopiedElementsEmpty) {
  const uint32_t array = Create(kKinds[4], 4);
  PushAll(Kind::kNarrow, array, "ab");
  FillPoolExcept(0, 0);
  // Taken after the pool is filled, so the later difference of one is a's single cell and nothing
  // else.
  const int32_t before = CellsInUse();
  ArrayInsert(array, 0, MakeLiteral(Kind::kNarrow, 'x'), 0);  // the copy of a to the end finds no cell
  EXPECT_EQ(A(array).count, 3);
  EXPECT_EQ(ArrayGet(array, 2), 0u) << "the copy failed; the element is the empty string";
  EXPECT_EQ(Label(Kind::kNarrow, ArrayGet(array, 0)), 'x') << "a literal needs no cell";
  EXPECT_EQ(CellsInUse(), before - 1) << "a's run was replaced by the literal";
}

// Shifting hands the runs of a and b up one position without needing cells, but the new value
// belongs to another variable and must be copied. When that copy fails, position 0 must not keep
// the address it held before the shift.
TEST_F(ScriptArrayTest, AnOrderedInsertWithoutCellsLeavesTheNewElementEmpty) {
  const uint32_t array = Create(kKinds[4], 4);
  PushAll(Kind::kNarrow, array, "ab");
  const uint32_t other = Variable();
  StringAssign(other, Temporary(Kind::kNarrow, 'x'), 0);  // another variable's string: stored by a copy
  FillPoolExcept(0, 0);
  ArrayInsert(array, 0, Value(other), 1);
  ASSERT_EQ(A(array).count, 3);
  EXPECT_EQ(ArrayGet(array, 0), 0u) << "the copy failed; the element is the empty string, not a's run";
  // Position 0 is empty and reads as '?', so the comparison starts behind it.
  EXPECT_EQ(Contents(Kind::kNarrow, array).substr(1), "ab");

  // Were position 0 still holding a's run, it would dangle once a's new owner lets it go.
  const int32_t a_run = RunOf(ArrayGet(array, 1));
  ArrayRemoveAt(array, 1, 1);
  EXPECT_FALSE(InUse(a_run));
  EXPECT_NE(ArrayGet(array, 0), Cell(a_run));
}

// The array is full, so the displaced record a has to be copied to the end after the block has
// grown. Its source address lies in the old block and must be carried over to the new one.
TEST_F(ScriptArrayTest, ARecordPushedFromInsideIsReadWhereTheGrowthPutsIt) {
  const KindCase& records = kKinds[3];
  const uint32_t array = Create(records, 2);
  PushAll(Kind::kRecords, array, "ab");
  const uint32_t blocker = core::NewLocked(16);
  const uint32_t data = A(array).data;
  ArrayInsert(array, 0, Make(Kind::kRecords, 'x'), 0);
  // Shows that the block really moved; had it grown in place, the contents would prove nothing.
  EXPECT_NE(A(array).data, data);
  EXPECT_EQ(Contents(Kind::kRecords, array), "xba");
  core::HeapFreeLocked(blocker);
}

TEST_F(ScriptArrayTest, ARecordInsertedFromInsideAFullArrayIsReadWhereTheGrowthPutsIt) {
  struct Case {
    const char* name;
    uint8_t shift;
  } cases[] = {{"unordered", 0}, {"ordered", 1}};
  for (const Case& c : cases) {
    const uint32_t array = Create(kKinds[3], 2);
    PushAll(Kind::kRecords, array, "ab");
    const uint32_t blocker = core::NewLocked(16);  // right after the element block: growth moves it
    const uint32_t data = A(array).data;
    // The value is the address of a record in the very block that is about to move. Both modes end
    // in "aab": the unordered one sends b to the end, the ordered one shifts it there.
    ArrayInsert(array, 1, ArrayGet(array, 0), c.shift);  // a copy of the first record
    EXPECT_NE(A(array).data, data) << c.name;
    EXPECT_EQ(Contents(Kind::kRecords, array), "aab") << c.name;
    core::HeapFreeLocked(blocker);
  }
}

TEST_F(ScriptArrayTest, CreateRefusesBlocksNoHeapRequestHolds) {
  const int32_t count = At<HandleIndexTable>(table()).count;
  // 0xFFFF bytes times 0x10000 elements are 0xFFFF0000 bytes, which still fit in 32 bits, so the
  // refusal has to come from the heap request and not from an overflow.
  EXPECT_EQ(ScriptArrayCreate(0xFFFF, 0x10000, 0, 0), kScriptHandleNone);
  EXPECT_EQ(At<HandleIndexTable>(table()).count, count) << "the claimed index is given back";
  const uint32_t empty = Create({"", Kind::kRecords, 0, 0, 0}, 100);
  ArrayPush(empty, 0, 0);
  EXPECT_EQ(ArrayIndexOf(empty, 0, -1), 0) << "records of no bytes always match";
}

TEST_F(ScriptArrayTest, EveryTableRelocatesUnderTheCollector) {
  // Freed just before the collection, it leaves a hole below the pool, the table and the arrays,
  // so that compaction has to move them all.
  const uint32_t gap = core::NewLocked(40000);  // in front of the tables
  *g_string_cell_pool = StringCellPoolCreate();
  *g_handle_index_table = HandleIndexTableCreate();
  const uint32_t old_pool = pool(), old_table = table();
  const uint32_t words = Create(kKinds[2], 3);
  const uint32_t words_handle = handle_;
  for (uint32_t i = 0; i < 3; ++i) ArrayPush(words, int32_t(i), 0x1000 + i);
  const uint32_t strings = Create(kKinds[5], 0);
  const uint32_t strings_handle = handle_;
  PushAll(Kind::kWide, strings, "pqr");
  // The run of r leaves the array but stays in the pool, as nothing releases it. It is the one
  // cell still in use at the end.
  ArrayPop(strings);  // a temporary of no one's in the pool
  // Another subsystem's word that refers to an array-shaped record, outside the heap.
  const uint32_t slot = orvix::console::GuestMalloc(8);
  At<be<uint32_t>>(slot) = words;
  // A plain number beside the reference; the collector step must tell it from an address and leave
  // it as it is.
  At<be<uint32_t>>(slot + 4) = 8191;
  core::HeapFreeLocked(gap);

  // The pool goes first, since string elements hold addresses inside it and are adjusted by where
  // it moves. Each table is marked through its accessor after its own field has been relocated.
  SetRoots([&] {
    core::GcRelocateField(*g_string_cell_pool);
    StringCellPoolMark(pool());
    core::GcRelocateField(*g_handle_index_table);
    GcMarkHandleIndexTable(table());
    GcRelocateMarkSlot(slot);
    GcRelocateMarkSlot(slot + 4);
  });
  core::GcCollect();
  EXPECT_NE(pool(), old_pool);
  EXPECT_NE(table(), old_table);
  // The handle outlives the move, whereas the entry address in words is stale from here on.
  const uint32_t moved_words = HandleToEntry(words_handle);
  EXPECT_NE(moved_words, words);
  EXPECT_EQ(At<be<uint32_t>>(slot), moved_words);
  EXPECT_EQ(At<be<uint32_t>>(slot + 4), 8191u);
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(ArrayGet(moved_words, i), 0x1000u + i);
  const uint32_t moved_strings = HandleToEntry(strings_handle);
  EXPECT_EQ(Contents(Kind::kWide, moved_strings), "pq") << "the elements follow the pool";
  // Looks up the owner at position 1 of the moved block and compares its run with the one that the
  // element's value points into; both must name the same run.
  EXPECT_EQ(StringRunIndex(pool(), At<ScriptArray>(moved_strings).data + 4),
            StringRunStart(pool(), ArrayGet(moved_strings, 1)))
      << "the owners follow the element block";
  EXPECT_TRUE(test::CheckHeapInvariants());

  ScriptArraysReset(table(), 0);
  EXPECT_EQ(CellsInUse(), 1) << "only the popped temporary is left";
}

// Both the table and the outside word reach the same array, so its string elements must be
// adjusted exactly once: skipped or shifted twice, they would no longer point at their runs. The
// pool is relocated first in either order.
TEST_F(ScriptArrayTest, StringElementsFollowThePoolWhoeverReachesTheArrayFirst) {
  // Another subsystem's word may refer to a string array of the table, and its collector step may
  // run before the table's.
  struct Case {
    const char* name;
    bool slot_first;
  } cases[] = {{"the table first", false}, {"another subsystem's word first", true}};
  for (const Case& c : cases) {
    // Each pass builds its own gap and pool, so that the pool has somewhere to move again after
    // the previous collection.
    const uint32_t gap = core::NewLocked(40000);  // in front of the pool and the array
    *g_string_cell_pool = StringCellPoolCreate();
    const uint32_t old_pool = pool();
    const uint32_t strings = Create(kKinds[4], 4);
    const uint32_t strings_handle = handle_;
    PushAll(Kind::kNarrow, strings, "xyz");
    const uint32_t slot = orvix::console::GuestMalloc(4);
    At<be<uint32_t>>(slot) = strings;
    core::HeapFreeLocked(gap);

    SetRoots([&] {
      core::GcRelocateField(*g_string_cell_pool);
      StringCellPoolMark(pool());
      if (c.slot_first) GcRelocateMarkSlot(slot);
      core::GcRelocateField(*g_handle_index_table);
      GcMarkHandleIndexTable(table());
      if (!c.slot_first) GcRelocateMarkSlot(slot);
    });
    core::GcCollect();
    // Without a move of the pool the elements would need no adjusting and the checks below would
    // pass for nothing.
    ASSERT_NE(pool(), old_pool) << c.name;
    const uint32_t moved = HandleToEntry(strings_handle);
    EXPECT_EQ(At<be<uint32_t>>(slot), moved) << c.name;
    ASSERT_TRUE(StringsOwnedByPosition(moved)) << c.name;
    EXPECT_EQ(Contents(Kind::kNarrow, moved), "xyz") << c.name;
    EXPECT_TRUE(test::CheckHeapInvariants()) << c.name;
    EXPECT_EQ(ScriptArrayDestroy(table(), strings_handle), 1u) << c.name;
  }
}

}  // namespace
}  // namespace tarn::script
