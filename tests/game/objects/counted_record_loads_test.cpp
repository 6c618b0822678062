// Counted, pair and reference-array records written by the level-record tool and built through
// the registry by the creation routines of the start-up's table: the bytes each flag reads, the
// bindings with and without a reference, entries whose object is missing, and refusals of counts
// that the block cannot hold.
#include "game/objects/creation/counted_record_loads.h"

#include <gtest/gtest.h>

#include <vector>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/areas/table_record.h"
#include "game/core/heap.h"
#include "game/core/load_stream.h"
#include "game/core/resource_registry.h"
#include "game/objects/counted_record40.h"
#include "game/objects/creation/creation_routines.h"
#include "game/objects/creation/data_cursor.h"
#include "game/physics/ref_array_record.h"
#include "tests/game/objects/fuzz/level_records_input.h"
#include "tests/support/data_archive_fixture.h"
#include "tests/support/directory_block.h"
#include "tests/support/fuzz_seeds.h"
#include "tools/level_records/level_record_writer.h"

namespace tarn::objects {

// The objects these tests bind: 16 zero bytes from a one-byte entry.
uint32_t TestLevelObjectLoad(uint32_t element, uint32_t) {
  const uint32_t dir = *core::g_object_directory;
  {
    // The fetch stores the length through a guest address, so the word must lie on the guest stack
    // and not in a C++ local. The inner scope gives the frame back before the stream is opened.
    bridge::GuestStackFrame frame;
    auto length = frame.Local<be<uint32_t>>();
    if (core::RegistryBlockFetch(dir, element, length.address()) == 0) return 0;
  }
  core::LoadStream s = core::LoadStream::Open(dir);
  s.U8();
  s.Commit();
  // The block starts out zeroed, so the count in its first halfword is 0. In the tests below, a
  // count of 1 therefore means exactly one reference taken by a record.
  return core::NewLockedZeroed(16);
}
TARN_GUEST_FUNCTION(TestLevelObjectLoad);

namespace {

using tools::kNoStreamId;

// The same kind has to be used for the archive entries and for the registered loader; otherwise
// the objects could not be built when a record asks for them.
constexpr uint16_t kObjectKind = 0x0B0E;
constexpr uint32_t kRecordId = 0x100;
constexpr uint32_t kObjectA = 0x300;
constexpr uint32_t kObjectB = 0x301;
constexpr uint32_t kTableId = 0x302;  // a counted record: the enclosing table a shared area names
// No archive entry is written under this id, so looking it up finds nothing.
constexpr uint32_t kUnknownId = 0x9999;

// Fixture that writes a small archive, registers the loaders and builds one record through the
// registry. The tests then compare the built record with its description, and use the directory to
// see which other objects were built on the way.
class CountedRecordLoadsTest : public test::DataArchiveTest {
 protected:
  // Builds the record of type from the tool's stream, the two objects beside it.
  uint32_t Load(uint16_t type, const tools::MaterialStream& s) {
    tools::DataArchiveWriter w;
    tools::AddLevelRecord(w, kRecordId, type, s);
    w.Add(kObjectA, kObjectKind, {}, std::vector<uint8_t>{0});
    w.Add(kObjectB, kObjectKind, {}, std::vector<uint8_t>{0});
    tools::AddLevelRecord(w, kTableId, tools::kCountedRecordTypeCode, tools::WriteCountedRecord({}));
    EXPECT_TRUE(Open(w));
    // Both registrations must come before the acquire below, since that is what sets the loaders
    // to work on the record and on the objects it names.
    EXPECT_TRUE(CreationRoutinesRegister());
    const uint32_t loads = registry() + uint32_t(offsetof(core::ResourceRegistry, load_handlers));
    EXPECT_TRUE(core::ResourceHandlerRegister(loads, kObjectKind, TARN_GUEST_ADDRESS(TestLevelObjectLoad)));
    const uint32_t slot = NewSlot();
    // A failed acquire gives 0 at once. Otherwise the pending work is run first and only then the
    // slot is read, so a record refused by its loader also shows as 0 as long as its slot stays
    // empty.
    if (core::RegistryAcquireById(registry(), kRecordId, 2, 0, slot) != 1) return 0;
    core::RegistryRunPending(registry());
    return Slot(slot);
  }
  // The built object of an id, or 0.
  uint32_t Built(uint32_t id) {
    // The index is signed and negative for an id that is not in the directory. The result 0
    // therefore covers both an unknown id and an entry whose object has not been built.
    const int32_t e = core::DirectoryFindId(dir(), id);
    return e < 0 ? 0 : uint32_t(entry(uint32_t(e)).object);
  }
  uint16_t Count(uint32_t object) { return At<be<uint16_t>>(object); }
  CountedRecord40& C(uint32_t record) { return At<CountedRecord40>(record); }
  uint32_t Word(uint32_t array, uint32_t i) { return At<be<uint32_t>>(array + 4 * i); }
};

TEST_F(CountedRecordLoadsTest, EachFlagReadsItsTrailingValuesAndNoMore) {
  // The stored flags can differ from those written. 0x04 is kept as 0x05, because the linked bit
  // comes with it. 0x0A joins 0x02 with 0x08, which cancel to 0x00, so neither an area nor a word
  // or mask is read.
  struct Case {
    const char* name;
    uint8_t flags;
    std::optional<uint32_t> word;
    std::optional<uint16_t> mask;
    uint8_t stored_flags;
    uint32_t expected_word;
    uint16_t expected_mask;
    bool area_bound;
    uint32_t area_id = kTableId;
  };
  const Case cases[] = {
      {"flags 0: ten bytes, creation values kept", 0, {}, {}, 0, kCountedRecordInitialWord, kCountedRecordInitialMask, false},
      {"flags 0x04: an area id and a mask", 0x04, {}, 0x1234, 0x05, kCountedRecordInitialWord, 0x1234, true},
      // The area id names no counted record: nothing is bound (logged), nor built for it.
      {"flags 0x04 naming another kind", 0x04, {}, 0x1234, 0x05, kCountedRecordInitialWord, 0x1234, false, kObjectA},
      {"flags 0x08: a word and a mask", 0x08, 0xCAFEF00D, 0x0042, 0x08, 0xCAFEF00D, 0x0042, false},
      {"0x02 with 0x08 is stored as neither: nothing follows", 0x0A, {}, {}, 0x00, kCountedRecordInitialWord,
       kCountedRecordInitialMask, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tools::CountedRecordDesc d;
    d.flags = c.flags;
    d.value = 0x5A;
    d.word = c.word;
    d.mask = c.mask;
    d.area_id = c.area_id;
    const uint32_t record = Load(tools::kCountedRecordTypeCode, tools::WriteCountedRecord(d));
    ASSERT_NE(record, 0u);
    // The cursor must stand exactly at the end of the block. A loader that left trailing values
    // unread for some flag would stop short of it, even if the fields looked right.
    EXPECT_EQ(directory().block_cursor, directory().payload_start + directory().block_remainder)
        << "the whole block is read";
    EXPECT_EQ(C(record).flags, c.stored_flags);
    EXPECT_EQ(C(record).current_byte, 0x5A);
    // One byte in the data fills both the current and the default value, and the same holds for
    // the word checked below.
    EXPECT_EQ(C(record).default_byte, 0x5A);
    EXPECT_EQ(C(record).default_word, c.expected_word);
    EXPECT_EQ(C(record).current_word, c.expected_word);
    EXPECT_EQ(C(record).mask, c.expected_mask);
    EXPECT_EQ(C(record).area_link, c.area_bound ? Built(kTableId) : 0u);
    if (c.area_bound) {
      EXPECT_EQ(Count(Built(kTableId)), 1) << "the area is bound without a reference: the table keeps its own";
    }
    if (c.area_id == kObjectA) { EXPECT_EQ(Built(kObjectA), 0u); }
    EXPECT_EQ(C(record).edges.count, 0);
    EXPECT_EQ(C(record).links.count, 0);
    // Each pass opens its own archive and registers the loaders anew, so the fixture is taken down
    // and set up again. Objects built in one case then cannot show up in the next.
    TearDown();
    SetUp();
  }
}

TEST_F(CountedRecordLoadsTest, ObjectsAreCountedEntriesAreNotAndAMissingEntryObjectDropsOnlyItsEntry) {
  tools::CountedRecordDesc d;
  d.objects = {kObjectA, kObjectB};
  // The unknown id stands in the middle, so the entry after it shows whether the reader kept its
  // place in the data when it dropped one.
  d.entries = {{1, 2, kObjectA}, {3, 4, kUnknownId}, {5, 6, kObjectB}};
  d.flags = 0x08;
  d.word = 7;
  d.mask = 9;
  const uint32_t record = Load(tools::kCountedRecordTypeCode, tools::WriteCountedRecord(d));
  ASSERT_NE(record, 0u);
  const uint32_t a = Built(kObjectA), b = Built(kObjectB);
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  ASSERT_EQ(C(record).links.count, 2);
  EXPECT_EQ(Word(C(record).links.data, 0), a);
  EXPECT_EQ(Word(C(record).links.data, 1), b);
  // Object A is named twice, by the object list and by the first entry. It starts at 0 and ends at
  // 1, so only the list takes a reference; the entry's address is valid just as long as something
  // else holds the object.
  EXPECT_EQ(Count(a), 1) << "one reference from the object list, none from the entry";
  EXPECT_EQ(Count(b), 1);
  ASSERT_EQ(C(record).edges.count, 2) << "the entry of the unknown id is dropped";
  const CountedRecord40Entry& first = At<CountedRecord40Entry>(Word(C(record).edges.data, 0));
  EXPECT_EQ(first.default_state, 1);
  EXPECT_EQ(first.current_state, 1);
  EXPECT_EQ(first.entry_word, 2);
  EXPECT_EQ(first.object, a);
  const CountedRecord40Entry& last = At<CountedRecord40Entry>(Word(C(record).edges.data, 1));
  EXPECT_EQ(last.default_state, 5) << "the dropped entry took its 12 bytes and its id";
  EXPECT_EQ(last.object, b);
  EXPECT_EQ(C(record).default_word, 7u);
  EXPECT_EQ(C(record).mask, 9);
}

TEST_F(CountedRecordLoadsTest, AnOwnedAreaIsReadFromTheDataBeforeTheTrailingValues) {
  tools::CountedRecordDesc d;
  d.flags = 0x02;
  tools::AreaBlockData area;
  area.area_id = 0x77;
  area.lowest = -1;
  area.highest = 4;
  d.area = area;
  // The word and the mask come after the area block in the data. If the area were read one byte
  // too short or too long, both values would come out wrong below.
  d.word = 0x11223344;
  d.mask = 3;
  const uint32_t record = Load(tools::kCountedRecordTypeCode, tools::WriteCountedRecord(d));
  ASSERT_NE(record, 0u);
  EXPECT_EQ(C(record).flags & 0x02, 0x02);
  ASSERT_NE(C(record).area_link, 0u);
  EXPECT_EQ(At<areas::TableRecord>(C(record).area_link).area_id, 0x77);
  EXPECT_EQ(C(record).default_word, 0x11223344u);
  EXPECT_EQ(C(record).mask, 3);
}

TEST_F(CountedRecordLoadsTest, CountsTheBlockCannotHoldRefuseTheRecordBeforeAnyBinding) {
  struct Case {
    const char* name;
    // A count given here replaces the true one in the header while the data stays as it is: 3
    // objects are announced, but only one id follows.
    std::optional<uint16_t> objects;
    std::optional<uint16_t> entries;
    uint8_t flags;
    bool cut_last_byte;
  };
  const Case cases[] = {
      {"more objects than ids", 3, {}, 0, false},
      {"more entries than bytes", {}, 2, 0, false},
      {"entry count near the limit", {}, 0xFFFF, 0, false},
      {"a mask cut off", {}, {}, 0x04, true},
      {"the header cut off", {}, {}, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tools::CountedRecordDesc d;
    d.objects = {kObjectA};
    d.entries = {{1, 2, kObjectB}};
    d.object_count = c.objects;
    d.entry_count = c.entries;
    d.flags = c.flags;
    // Object A is named both by the object list and as the area, and object B by the entry.
    // Finding neither built shows that the sizes were checked before any id was followed.
    d.area_id = kObjectA;
    if (c.flags == 0x04) d.mask = 1;
    tools::MaterialStream s = tools::WriteCountedRecord(d);
    if (c.cut_last_byte) s.bytes.pop_back();
    EXPECT_EQ(Load(tools::kCountedRecordTypeCode, s), 0u);
    // A refused block is still used up to its end, and the cursor never goes beyond it.
    EXPECT_EQ(directory().block_cursor, directory().payload_start + directory().block_remainder)
        << "nothing read past the block";
    EXPECT_EQ(Built(kObjectA), 0u) << "no object was acquired";
    EXPECT_EQ(Built(kObjectB), 0u);
    TearDown();
    SetUp();
  }
}

TEST_F(CountedRecordLoadsTest, APairRecordBindsBothObjectsOrNeither) {
  struct Case {
    const char* name;
    uint32_t first, second;
    bool built;
  };
  const Case cases[] = {
      {"both known", kObjectA, kObjectB, true},
      {"the second unknown", kObjectA, kUnknownId, false},
      {"the first unknown", kUnknownId, kObjectB, false},
      {"no id", kNoStreamId, kObjectB, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t record = Load(tools::kPairRecordTypeCode, tools::WritePairRecord({0xBEAD, c.first, c.second}));
    EXPECT_EQ(directory().block_cursor, directory().payload_start + directory().block_remainder);
    if (c.built) {
      ASSERT_NE(record, 0u);
      const PairRecord& p = At<PairRecord>(record);
      EXPECT_EQ(p.value, 0xBEAD);
      EXPECT_EQ(p.first, Built(kObjectA));
      EXPECT_EQ(p.second, Built(kObjectB));
      // The pair stores the bare address. The count stays at the 0 it was created with, so the
      // pair does not keep its objects alive.
      EXPECT_EQ(Count(Built(kObjectA)), 0) << "bound without a reference";
    } else {
      EXPECT_EQ(record, 0u);
      // With a known first and an unknown second id, acquiring in order would already have built
      // A. Both ids have to be checked before either is acquired.
      EXPECT_EQ(Built(kObjectA), 0u) << "a known object is not acquired for a record that is not built";
      EXPECT_EQ(Built(kObjectB), 0u);
    }
    TearDown();
    SetUp();
  }
}

TEST_F(CountedRecordLoadsTest, AReferenceArrayBindsItsIdsWithAReferenceAndReadsItsFlagLast) {
  struct Case {
    const char* name;
    std::vector<uint32_t> ids;
    std::optional<uint8_t> count;
    uint8_t flag;
    bool built;
  };
  const Case cases[] = {
      {"none: a count byte and a flag byte", {}, {}, 1, true},
      {"two objects", {kObjectA, kObjectB}, {}, 0, true},
      {"a count past the ids", {kObjectA}, 2, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The description takes the flag before the count, unlike the case table. An empty count lets
    // the writer use the number of ids.
    tools::RefArrayRecordDesc d{c.ids, c.flag, c.count};
    const uint32_t record = Load(tools::kRefArrayRecordTypeCode, tools::WriteRefArrayRecord(d));
    EXPECT_EQ(directory().block_cursor, directory().payload_start + directory().block_remainder);
    if (!c.built) {
      EXPECT_EQ(record, 0u);
      EXPECT_EQ(Built(kObjectA), 0u);
    } else {
      ASSERT_NE(record, 0u);
      const physics::RefArrayRecord& r = At<physics::RefArrayRecord>(record);
      EXPECT_EQ(r.element_count, c.ids.size());
      // Any non-zero flag byte is stored as the one set bit, and zero as 0.
      EXPECT_EQ(r.flags, c.flag != 0 ? physics::RefArrayRecordFlags::kSet : 0);
      for (uint32_t i = 0; i < c.ids.size(); ++i) {
        const uint32_t object = Built(c.ids[i]);
        EXPECT_EQ(Word(r.elements, i), object);
        EXPECT_EQ(Count(object), 1);
      }
    }
    TearDown();
    SetUp();
  }
}

// The big-endian readers over a block opened at an odd address.
TEST_F(CountedRecordLoadsTest, DataCursorReadersReadMostSignificantByteFirstAtAnyAlignment) {
  // The bytes are, in order, 0xAB, then 0x1234, the float 0x3F800000, the word 0x01020304, the
  // eight bytes of a double, and a single 0xEE that is left over for the short read at the end.
  const std::vector<uint8_t> bytes = {0xAB, 0x12, 0x34, 0x3F, 0x80, 0x00, 0x00, 0x01, 0x02, 0x03, 0x04,
                                      0x40, 0x09, 0x21, 0xFB, 0x54, 0x44, 0x2D, 0x18, 0xEE};
  // With 0 the halfword, float, word and double start at block + 5, 7, 11 and 15; with 1 they
  // start at block + 6, 8, 12 and 16. The two passes thus cover odd and even addresses for each
  // reader.
  for (const uint32_t misalign : {0u, 1u}) {
    SCOPED_TRACE(misalign);
    const uint32_t block = core::NewLockedZeroed(uint32_t(bytes.size()) + 8);
    const uint32_t data = block + 4 + misalign;
    for (uint32_t i = 0; i < bytes.size(); ++i) At<uint8_t>(data + i) = bytes[i];
    test::DirectoryBlockOpen(directory(), block, data, uint32_t(bytes.size()));
    EXPECT_EQ(DataCursorReadU8(0), 0xABu);
    EXPECT_EQ(DataCursorReadU16(0), 0x1234u);
    EXPECT_EQ(DataCursorReadF32(0), 1.0f);
    EXPECT_EQ(DataCursorReadU32(0), 0x01020304u);
    EXPECT_EQ(DataCursorReadF64(0), 3.141592653589793);
    const uint32_t before = directory().block_cursor;
    DataCursorReadBytes(0, block, 0);
    EXPECT_EQ(directory().block_cursor, before) << "a count of 0 leaves the cursor";
    // A halfword needs two bytes and only 0xEE is left. The reader gives 0 instead of a value made
    // from half its bytes, and moves the cursor to the end, so later reads find nothing either.
    EXPECT_EQ(DataCursorReadU16(0), 0u) << "one byte left: no value";
    EXPECT_EQ(directory().block_cursor, data + bytes.size()) << "and the cursor stops at the block's end";
    core::HeapFreeLocked(block);
  }
}

TEST(LevelRecordSeeds, EachSeedAndItsCutsStayInsideTheirBlocks) {
  // A result below 7 fails the test, so a replay that found no seeds and returned 0 cannot pass
  // unnoticed.
  EXPECT_GE(test::ReplaySeedsAndTheirCuts("level_records_fuzz", 40, 3, test::LevelRecordsInputRun), 7u);
}

}  // namespace
}  // namespace tarn::objects
