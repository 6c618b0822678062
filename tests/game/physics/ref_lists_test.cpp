// Reference lists: the reference encodings of the load stream, the list load with its records
// built by kind, the byte-counted vector's growth and its full list, and the collector's mark of
// moved blocks.
#include "game/physics/ref_lists.h"

#include <gtest/gtest.h>

#include <vector>

#include "game/core/heap_collector.h"
#include "game/core/load_stream.h"
#include "game/core/object_directory.h"
#include "game/objects/param_def.h"
#include "tests/game/physics/fuzz/ref_list_stream_input.h"
#include "tests/support/directory_block.h"
#include "tests/support/fuzz_seeds.h"
#include "tests/support/game_object_fixture.h"
#include "tests/support/heap_walker.h"
#include "tests/support/log_capture.h"

namespace tarn::physics {
namespace {

using orvix::be;

class RefListTest : public test::GameObjectTest {
 protected:
  // The load streams of these tests read from a directory block, so an empty directory is
  // installed before any test puts one.
  void SetUp() override {
    GameObjectTest::SetUp();
    dir_ = NewZeroed(sizeof(core::IdRegistry));
    *core::g_object_directory = dir_;
  }
  void TearDown() override {
    *core::g_object_directory = 0;
    GameObjectTest::TearDown();
  }
  // Puts the ids and bytes as a block into the directory; LoadStream::Open then reads them. The
  // assertion in here ends only this helper, not the test that called it.
  void Open(std::vector<uint32_t> ids, std::vector<uint8_t> bytes) {
    ASSERT_NE(test::DirectoryBlockPut(At<core::IdRegistry>(dir_), ids, bytes), 0u);
  }
  uint32_t Word(uint32_t address) { return At<be<uint32_t>>(address); }
  RefList& List(uint32_t list) { return At<RefList>(list); }

  uint32_t dir_ = 0;
};

TEST_F(RefListTest, EachTagStoresItsReferenceAndMovesItsCursor) {
  const uint32_t destination = NewZeroed(4);
  // The value 0x5555 placed beforehand tells a stored 0 from a destination left alone: tags 0 and
  // 2 overwrite it with 0, tags 3 and 255 keep it. An index goes into the upper half with 1 in the
  // lower, so the bytes 00 07 give 0x00070001.
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> ids;
    uint32_t before, after;
    uint32_t bytes_read, ids_read;
  } cases[] = {
      {"none", {0}, {}, 0x5555, 0, 1, 0},
      {"index", {1, 0x00, 0x07}, {}, 0x5555, 0x00070001, 3, 0},
      {"high index", {1, 0xFF, 0xFE}, {}, 0, 0xFFFE0001, 3, 0},
      {"registry id, a miss", {2}, {5}, 0x5555, 0, 1, 1},
      {"tag 3", {3, 9, 9}, {}, 0x5555, 0x5555, 1, 0},
      {"tag 255", {255}, {}, 0x5555, 0x5555, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Open(c.ids, c.bytes);
    At<be<uint32_t>>(destination) = c.before;
    core::LoadStream s = core::LoadStream::Open();
    // Taken before the read, so the differences below show how far each cursor moved. Only tag 2
    // uses up an id.
    const uint32_t bytes = s.bytes_left(), ids = s.ids_left();
    StreamReadReference(s, destination);
    // Holds for the unknown tags too: they consume their tag byte and do not fail the stream.
    EXPECT_TRUE(s.ok());
    EXPECT_EQ(Word(destination), c.after);
    EXPECT_EQ(bytes - s.bytes_left(), c.bytes_read);
    EXPECT_EQ(ids - s.ids_left(), c.ids_read);
  }
}

TEST_F(RefListTest, AListLoadsItsHeadAndItsRecordsByKind) {
  // Head: index 2; two elements, the second with one port.
  Open({}, {1, 0x00, 0x02, 2,
            /*element*/ 4, 1, 0x78, 0x56, 0x34, 0x12, 0,
            /*element*/ 6, 2, 0, 0, 0, 0, 1, /*port*/ 3, 0, 0, 0x80, 0x3F, 0, 0, 0, 0x40});
  core::LoadStream s = core::LoadStream::Open();
  const uint32_t list = RefListLoad(s);
  ASSERT_NE(list, 0u);
  EXPECT_TRUE(s.ok());
  // Every byte is used up, so the sizes read for head, elements and port add up exactly.
  EXPECT_EQ(s.bytes_left(), 0u);
  EXPECT_EQ(List(list).head, 0x00020001u);
  ASSERT_EQ(List(list).list.count, 2);
  EXPECT_EQ(List(list).list.capacity, 2);
  const auto& first = At<objects::ParamElement>(Word(List(list).list.data));
  const auto& second = At<objects::ParamElement>(Word(List(list).list.data + 4));
  EXPECT_EQ(first.type, 4);
  // The word is stored low byte first, 78 56 34 12, unlike the index of a reference, whose high
  // byte comes first.
  EXPECT_EQ(first.word4, 0x12345678u);
  EXPECT_EQ(second.type, 6);
  ASSERT_EQ(second.ports.count, 1);
  const auto& port = At<objects::ParamPort>(Word(second.ports.data));
  EXPECT_EQ(port.type, 3);
  // The bytes 00 00 80 3F, low byte first, are 0x3F800000, which is 1.0; 00 00 00 40 is 2.0.
  EXPECT_EQ(float(port.lower), 1.0f);
  EXPECT_EQ(float(port.upper), 2.0f);

  Open({}, {3, 0});  // an unknown tag keeps the head 0; no records
  core::LoadStream empty = core::LoadStream::Open();
  const uint32_t bare = RefListLoad(empty);
  ASSERT_NE(bare, 0u);
  EXPECT_EQ(List(bare).head, 0u);
  EXPECT_EQ(List(bare).list.capacity, 0);
  EXPECT_EQ(List(bare).list.count, 0);
  // A count of 0 allocates no storage; the list itself still exists.
  EXPECT_EQ(List(bare).list.data, 0u);

  orvix::test::LogCapture log;
  Open({}, {0, 40, 4, 1});  // forty records announced, part of one there
  core::LoadStream short_stream = core::LoadStream::Open();
  const uint32_t cut = RefListLoad(short_stream);
  // The failure shows on the stream, not in the result: the list is returned all the same, so a
  // caller has to ask the stream.
  EXPECT_FALSE(short_stream.ok());
  ASSERT_NE(cut, 0u);
  EXPECT_EQ(List(cut).list.count, 0) << "nothing is built of a record that is not there";
}

TEST_F(RefListTest, PushesGrowByDoublingUpTo255AndRefuseA256th) {
  const uint32_t array = NewZeroed(sizeof(core::ByteArray));
  std::vector<uint32_t> capacities;
  for (uint32_t i = 0; i < 255; ++i) {
    const uint8_t before = At<core::ByteArray>(array).capacity;
    ASSERT_TRUE(SmallVectorPush8(array, 1000 + i));
    // Notes the capacity only when a push changed it, which gives the sequence of growths.
    if (At<core::ByteArray>(array).capacity != before) capacities.push_back(At<core::ByteArray>(array).capacity);
    if (i == 8) { EXPECT_EQ(before, 8) << "the ninth push finds capacity 8"; }
  }
  // The last step is not a doubling: 256 does not fit the byte that holds the capacity, so 128
  // goes to 255.
  EXPECT_EQ(capacities, (std::vector<uint32_t>{1, 2, 4, 8, 16, 32, 64, 128, 255}));
  // A copy of the header, to show that the refused push neither moves the storage nor changes an
  // element.
  const core::ByteArray full = At<core::ByteArray>(array);
  orvix::test::LogCapture log;
  EXPECT_FALSE(SmallVectorPush8(array, 7));
  EXPECT_EQ(log.Count("already holds 255"), 1u);
  EXPECT_EQ(At<core::ByteArray>(array).count, 255);
  EXPECT_EQ(At<core::ByteArray>(array).data, full.data);
  for (uint32_t i = 0; i < 255; ++i) ASSERT_EQ(Word(full.data + 4 * i), 1000 + i) << i;
}

TEST_F(RefListTest, TheMarkMovesAResolvedHeadAndTheRecordsButNotATaggedHead) {
  // Allocated first, so that it lies below the other blocks; once it is freed, they can slide down
  // into its place.
  const uint32_t gap = NewZeroed(4096);
  const uint32_t target = NewZeroed(16);
  const uint32_t element = NewZeroed(16);
  uint32_t tagged = NewZeroed(sizeof(RefList));
  uint32_t resolved = NewZeroed(sizeof(RefList));
  List(tagged).head = 0x00070001;
  List(resolved).head = target;
  for (const uint32_t list : {tagged, resolved}) {
    ASSERT_TRUE(SmallVectorPush8(list + uint32_t(offsetof(RefList, list)), element));
  }
  uint32_t live_gap = gap;
  SetRoots([&] {
    for (uint32_t* list : {&tagged, &resolved}) {
      // The test's own variables are roots as well and must follow a moved list; a result of 0
      // leaves the variable as it is.
      if (const uint32_t moved = core::GcRelocatePointer(*list, 0); moved != 0) *list = moved;
      GcMarkRefList(*list);
    }
    // The records are their own kind's to mark; the list only points at them.
    core::GcVisitObject(Word(List(tagged).list.data));
    // The target is visited through the head, which GcMarkRefList has already brought up to date.
    core::GcVisitObject(List(resolved).head);
    if (live_gap != 0) core::GcVisitObject(live_gap);
  });
  // A first collection with the gap still in place settles the blocks, so the addresses read next
  // differ from the final ones only by the closing of the gap.
  core::GcCollect();
  const uint32_t old_tagged = tagged;
  const uint32_t old_target = List(resolved).head;
  const uint32_t old_element = Word(List(tagged).list.data);
  // The root is cleared together with the block, or the next collection would visit freed memory.
  core::HeapFreeLocked(live_gap);
  live_gap = 0;
  core::GcCollect();
  EXPECT_TRUE(test::CheckHeapInvariants());
  ASSERT_LT(tagged, old_tagged);
  // All these blocks lie above the gap and slide by the same distance, so one list's shift
  // predicts the new address of the others.
  const uint32_t shift = old_tagged - tagged;
  // A head with 1 in its lower half is an index and not an address; shifting it would make it name
  // something else.
  EXPECT_EQ(List(tagged).head, 0x00070001u);
  EXPECT_EQ(List(resolved).head, old_target - shift);
  // Both lists point at the same element, so both must show the same new address.
  EXPECT_EQ(Word(List(tagged).list.data), old_element - shift);
  EXPECT_EQ(Word(List(resolved).list.data), old_element - shift);
}

TEST(RefListStreamFuzzTest, SeedsAndTheirCutsAreReadWithinTheBlock) {
  EXPECT_GE(test::ReplaySeedsAndTheirCuts("ref_list_stream_fuzz", 48, 8, test::RefListStreamInputRun), 6u);
}

}  // namespace
}  // namespace tarn::physics
