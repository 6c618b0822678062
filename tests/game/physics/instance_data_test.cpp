// Instance data: shared and deep copies with their references, the free, the compaction of
// unresolved references, the read from the stream and the collector's mark of moved blocks.
#include "game/physics/instance_data.h"

#include <gtest/gtest.h>

#include <vector>

#include "game/core/heap_collector.h"
#include "game/core/load_stream.h"
#include "game/core/object_directory.h"
#include "game/objects/counted_record40.h"
#include "game/objects/game_object.h"
#include "tests/support/directory_block.h"
#include "tests/support/game_object_fixture.h"
#include "tests/support/heap_walker.h"

namespace tarn::physics {
namespace {

using objects::ObjectChildTable;

// Builds tables of object and record references by hand on the test heap, then passes them through
// sharing, deep copying, freeing, compacting, reading and marking, checking slots and reference
// counts after each step. One block is viewed under two types: what is filled as an object's child
// table is read back as instance data, so the counts at its head must mean the same in both.
// Object slots come first and record slots follow directly, with zero for an empty slot. The read
// test also needs an id directory in place before a stream is opened, and takes it away at the
// end.
class InstanceDataTest : public test::GameObjectTest {
 protected:
  // The counts are narrowed to 16 bits for objects and 8 bits for records, so a list must fit
  // those. Slots are stored as given, without taking a reference: the counts seen later come from
  // the code under test alone.
  uint32_t Table(std::initializer_list<uint32_t> fixed, std::initializer_list<uint32_t> records) {
    const uint32_t table = NewZeroed(uint32_t(sizeof(ObjectChildTable) + 4 * (fixed.size() + records.size())));
    At<ObjectChildTable>(table).count = uint16_t(fixed.size());
    At<ObjectChildTable>(table).counted = uint8_t(records.size());
    uint32_t i = 0;
    for (uint32_t slot : fixed) Slot(table, i++) = slot;
    for (uint32_t slot : records) Slot(table, i++) = slot;
    return table;
  }
  // The index runs on from objects to records: in a table of {a, 0, b} and {record}, the record is
  // slot 3. The word is big-endian in memory and converts on reading and writing.
  orvix::be<uint32_t>& Slot(uint32_t table, uint32_t i) {
    return At<orvix::be<uint32_t>>(objects::ObjectChildAddress(table, i));
  }
  // Sets the count outright, so a test can start objects at different values and tell a step of
  // one from a reset.
  uint32_t Counted(uint16_t count) {
    const uint32_t object = NewObject(objects::ObjectTypeBits::kPlaced);
    Object(object).count = count;
    return object;
  }
};

TEST_F(InstanceDataTest, ASharedCopyHoldsTheSameSlotsWithAReferenceMoreForEachObject) {
  const uint32_t a = Counted(1);
  const uint32_t b = Counted(2);
  const uint32_t record = objects::CountedRecord40Create();
  const uint32_t source = Table({a, 0, b}, {record, 0});
  // Sharing copies the slot values and counts one more reference behind each that is not null: a
  // goes from 1 to 2, b from 2 to 3 and the record from 1 to 2. The empty slots 1 and 4 stay empty
  // and keep their places.
  const uint32_t data = InstanceDataCreate(source, a, kInstanceDataShare);
  ASSERT_NE(data, 0u);
  ASSERT_NE(data, source);
  EXPECT_EQ(At<ObjectChildTable>(data).count, 3);
  EXPECT_EQ(At<ObjectChildTable>(data).counted, 2);
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(Slot(data, i), Slot(source, i)) << i;
  EXPECT_EQ(Object(a).count, 2);
  EXPECT_EQ(Object(b).count, 3);
  // Both owners may give their records back: each table holds a count of its own.
  EXPECT_EQ(At<objects::CountedRecord40>(record).count, 2);

  InstanceDataFree(data);
  EXPECT_EQ(Object(a).count, 1) << "each object released once";
  EXPECT_EQ(Object(b).count, 2);
  // Freeing a null address must be accepted, so an owner without data needs no check of its own.
  InstanceDataFree(0);
}

TEST_F(InstanceDataTest, ADeepCopyHoldsNewObjectsAndRecordsEachWithOneReference) {
  // A null source gives a null copy, not an empty block.
  EXPECT_EQ(InstanceDataCreate(0, 0, 0), 0u);
  const uint32_t a = Counted(1);
  const uint32_t b = Counted(1);
  const uint32_t record = objects::CountedRecord40Create();
  const uint32_t source = Table({a, 0, b}, {record});
  At<InstanceData>(source).flags = 0x05;
  // Set to a value that must not turn up in the copy: flags are carried over, but the data word
  // comes from the id passed in.
  At<InstanceData>(source).data_word = 0x1234;
  const uint32_t data = InstanceDataCreate(source, 0, 0);
  ASSERT_NE(data, 0u);
  const InstanceData& d = At<InstanceData>(data);
  EXPECT_EQ(d.object_count, 3);
  EXPECT_EQ(d.record_count, 1);
  EXPECT_EQ(d.flags, 0x05);
  EXPECT_EQ(d.data_word, 0u) << "id 0 names no directory entry";
  const uint32_t copy_a = Slot(data, 0), copy_b = Slot(data, 2);
  ASSERT_NE(copy_a, 0u);
  ASSERT_NE(copy_b, 0u);
  EXPECT_NE(copy_a, a);
  EXPECT_NE(copy_b, b);
  EXPECT_EQ(Slot(data, 1), 0u);
  EXPECT_EQ(Object(copy_a).count, 1) << "the one reference the release gives back";
  EXPECT_EQ(Object(copy_b).count, 1);
  EXPECT_EQ(Object(a).count, 1) << "the sources are not counted";
  EXPECT_NE(Slot(data, 3), 0u);
  EXPECT_NE(Slot(data, 3), record) << "a record of its own";
  EXPECT_EQ(At<objects::CountedRecord40>(record).count, 1);

  // The free gives back exactly that reference: with one more held here, the copies stay at 1.
  Object(copy_a).count = 2;
  Object(copy_b).count = 2;
  InstanceDataFree(data);
  EXPECT_EQ(Object(copy_a).count, 1);
  EXPECT_EQ(Object(copy_b).count, 1);
}

// Compaction closes the gaps in place and keeps the order. In the first case b moves from slot 2
// to 1 and r from 3 to 2, since records must still begin right after the last object. The flag is
// raised only when something was dropped, which the last case pins down with flags of 0.
TEST_F(InstanceDataTest, CompactionDropsUnresolvedReferencesInOrder) {
  const uint32_t a = Counted(1), b = Counted(1), c = Counted(1);
  const uint32_t r = objects::CountedRecord40Create();
  const struct {
    std::vector<uint32_t> objects, records;
    std::vector<uint32_t> kept;
    uint16_t object_count;
    uint8_t record_count, flags;
  } cases[] = {
      {{a, 0, b}, {r}, {a, b, r}, 2, 1, InstanceDataFlags::kDropped},
      {{a, b, c}, {0}, {a, b, c}, 3, 0, InstanceDataFlags::kDropped},
      {{0, 0}, {0, r}, {r}, 0, 1, InstanceDataFlags::kDropped},
      {{a}, {r}, {a, r}, 1, 1, 0},
  };
  for (const auto& k : cases) {
    const uint32_t data = InstanceDataAlloc(uint16_t(k.objects.size()), uint8_t(k.records.size()));
    ASSERT_NE(data, 0u);
    uint32_t i = 0;
    for (uint32_t o : k.objects) Slot(data, i++) = o;
    for (uint32_t o : k.records) Slot(data, i++) = o;
    InstanceDataCompact(data);
    const InstanceData& d = At<InstanceData>(data);
    EXPECT_EQ(d.object_count, k.object_count);
    EXPECT_EQ(d.record_count, k.record_count);
    EXPECT_EQ(d.flags, k.flags);
    for (uint32_t j = 0; j < k.kept.size(); ++j) EXPECT_EQ(Slot(data, j), k.kept[j]) << j;
    // Frees the block alone and gives back no references, because a, b, c and r are used again by
    // the next case.
    core::HeapFreeLocked(data);
  }
}

TEST_F(InstanceDataTest, AReadTakesItsCountsAndWordsAndRefusesIdsThatAreNotThere) {
  // The stream is opened without arguments and finds its block through this global, so the
  // directory must be set first.
  core::IdRegistry& dir = At<core::IdRegistry>(*core::g_object_directory = NewZeroed(sizeof(core::IdRegistry)));
  // The object count is stored low byte first: 02 00 reads as 2, unlike the big-endian words on
  // the heap.
  const uint8_t bytes[] = {0x02, 0x00, 0x01, 0x21};  // two objects, one record, flags
  // The ids run in order: the data word first, then one for each slot, so two objects and one
  // record need 1 + 2 + 1 = 4.
  ASSERT_NE(test::DirectoryBlockPut(dir, std::vector<uint32_t>{0xABCD, 7, 8, 9}, bytes), 0u);
  {
    core::LoadStream s = core::LoadStream::Open();
    const uint32_t data = InstanceDataRead(s);
    ASSERT_NE(data, 0u);
    EXPECT_TRUE(s.ok());
    EXPECT_EQ(s.ids_left(), 0u);
    const InstanceData& d = At<InstanceData>(data);
    EXPECT_EQ(d.object_count, 2);
    EXPECT_EQ(d.record_count, 1);
    EXPECT_EQ(d.flags, 0x21);
    EXPECT_EQ(d.data_word, 0xABCDu);
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(Slot(data, i), 0u) << "nothing resolved them";
  }
  // Three references but only the data word and two ids: refused before any block is made.
  ASSERT_NE(test::DirectoryBlockPut(dir, std::vector<uint32_t>{0xABCD, 7, 8}, bytes), 0u);
  core::LoadStream s = core::LoadStream::Open();
  EXPECT_EQ(InstanceDataRead(s), 0u);
  // The refusal shows in the stream as well as in the null result, so a caller reading on can tell
  // that the load has failed.
  EXPECT_FALSE(s.ok());
  *core::g_object_directory = 0;
}

TEST_F(InstanceDataTest, TheMarkFollowsTheBlockItsObjectsAndRecordsWhenTheyMove) {
  // Allocated before the others so that it lies below them; once it is freed, the collector has a
  // hole to slide them down into.
  const uint32_t gap = NewZeroed(4096);
  const uint32_t a = Counted(1), b = Counted(1);
  const uint32_t r = objects::CountedRecord40Create();
  uint32_t data = Table({a, 0, b}, {r});
  uint32_t live_gap = gap;
  SetRoots([&data, &live_gap] {
    // The block's own address must be brought up to date before the mark, which reads the slots
    // through it.
    if (const uint32_t moved = core::GcRelocatePointer(data, 0); moved != 0) data = moved;
    InstanceDataMark(data);
    InstanceDataMark(data);  // a second visit changes nothing
    if (live_gap != 0) core::GcVisitObject(live_gap);
  });
  // The first collection settles the heap while the gap is still alive, so that the later shift
  // comes from the gap alone.
  core::GcCollect();
  const uint32_t old_data = data;
  const std::vector<uint32_t> before = {Slot(data, 0), Slot(data, 2), Slot(data, 3)};
  core::HeapFreeLocked(live_gap);
  // Cleared along with the free, or the roots would visit a block that is gone.
  live_gap = 0;
  core::GcCollect();
  EXPECT_TRUE(test::CheckHeapInvariants());
  ASSERT_LT(data, old_data);
  // Everything above the gap slides by the same distance, so one shift serves for the block, its
  // objects and its record. The assertion before it keeps the unsigned subtraction from wrapping.
  const uint32_t shift = old_data - data;
  EXPECT_EQ(Slot(data, 0), before[0] - shift);
  EXPECT_EQ(Slot(data, 1), 0u);
  EXPECT_EQ(Slot(data, 2), before[1] - shift);
  EXPECT_EQ(Slot(data, 3), before[2] - shift);
  // Marking twice in a pass must not touch the reference counts, nor move a slot twice.
  EXPECT_EQ(Object(Slot(data, 0)).count, 1);
  EXPECT_EQ(At<objects::CountedRecord40>(Slot(data, 3)).count, 1);
}

}  // namespace
}  // namespace tarn::physics
