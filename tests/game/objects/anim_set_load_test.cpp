// Animation sets and link records written by the writer tool and read from the data archive: the
// set's loader with its empty slots and a count past its sixteen slots, the release that brings
// the heap back, the link record's references and its deferred completion, and the fuzz seeds.
#include "game/objects/anim_sets.h"

#include <gtest/gtest.h>

#include <vector>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/heap.h"
#include "game/core/load_stream.h"
#include "game/core/resource_registry.h"
#include "game/objects/link_record.h"
#include "tests/game/objects/fuzz/anim_record_input.h"
#include "tests/support/data_archive_fixture.h"
#include "tests/support/directory_block.h"
#include "tests/support/fuzz_seeds.h"
#include "tools/anim_records/anim_record_writer.h"

namespace tarn::objects {

// A list shared by the loader and the tests, in order of loading. It is static because the
// registry calls the loader as a plain function, and it therefore outlives a test and is cleared
// in SetUp.
std::vector<uint32_t>& LoadedSequences() {
  static std::vector<uint32_t> loaded;
  return loaded;
}

// The sequences of these tests: a u8 part count, the parts left empty.
uint32_t TestSequenceLoad(uint32_t element, uint32_t) {
  const uint32_t dir = *core::g_object_directory;
  {
    // The scope ends the guest frame before the stream is opened; the fetched length is only there
    // because the fetch needs somewhere to write it.
    bridge::GuestStackFrame frame;
    auto length = frame.Local<be<uint32_t>>();
    if (core::RegistryBlockFetch(dir, element, length.address()) == 0) return 0;
  }
  core::LoadStream s = core::LoadStream::Open(dir);
  const uint8_t parts = s.U8();
  s.Commit();
  // Each part gets a 4-byte slot after the header, left at 0. A set can thus release such a
  // sequence without any part records existing.
  const uint32_t seq = core::NewLockedZeroed(uint32_t(sizeof(AnimSequence) + 4 * parts));
  if (seq != 0) core::GuestRef<AnimSequence>(seq).part_count = parts;
  // One entry is added per call, so the list's size tells how often the loader ran and not how
  // many references were taken.
  LoadedSequences().push_back(seq);
  return seq;
}
TARN_GUEST_FUNCTION(TestSequenceLoad);

namespace {

using tools::kNoStreamId;

// Writes sets and small sequences into an archive, acquires a set through the real set handlers,
// and checks slots, reference counts and heap use. The sequences are built by TestSequenceLoad,
// which records each one in LoadedSequences for comparison with the set's slots. OpenRecords must
// run before an acquisition, since it opens the archive and registers the handlers, and records of
// a test's own have to be added to the writer before it.
class AnimSetLoadTest : public test::DataArchiveTest {
 protected:
  void SetUp() override {
    DataArchiveTest::SetUp();
    LoadedSequences().clear();
    summary_ = NewSlot();
  }
  void OpenRecords(tools::DataArchiveWriter& w, uint32_t sequences) {
    for (uint32_t i = 0; i < sequences; ++i) {
      tools::MaterialStream s;
      // The part counts cycle through 0, 1 and 2, so sequences of different sizes are loaded,
      // including one without parts.
      s.U8(uint8_t(i % 3));
      w.Add(kFirstSequence + i, tools::kAnimSequenceTypeCode, s.words, s.bytes);
    }
    ASSERT_TRUE(Open(w));
    const uint32_t loads = registry() + uint32_t(offsetof(core::ResourceRegistry, load_handlers));
    const uint32_t acquires = registry() + uint32_t(offsetof(core::ResourceRegistry, acquire_handlers));
    ASSERT_TRUE(core::ResourceHandlerRegister(loads, kAnimSetType, TARN_GUEST_ADDRESS(AnimSetLoad)));
    ASSERT_TRUE(core::ResourceHandlerRegister(acquires, kAnimSetType, TARN_GUEST_ADDRESS(AnimSetRefresh)));
    ASSERT_TRUE(core::ResourceHandlerRegister(loads, kAnimSequenceType, TARN_GUEST_ADDRESS(TestSequenceLoad)));
  }
  void AddSet(tools::DataArchiveWriter& w, uint32_t id, const tools::AnimSetDesc& d) {
    const tools::MaterialStream s = tools::WriteAnimSet(d);
    w.Add(id, tools::kAnimSetTypeCode, s.words, s.bytes);
  }
  uint32_t Acquire(uint32_t id) { return Acquire(id, NewSlot()); }
  // Taking the slot from the caller lets a test create it before it measures the heap.
  uint32_t Acquire(uint32_t id, uint32_t slot) {
    if (core::RegistryAcquireById(registry(), id, 2, 0, slot) != 1) return 0;
    core::RegistryRunPending(registry());
    return Slot(slot);
  }
  uint32_t UsedBytes() {
    core::HeapSummary(summary_);
    return At<core::HeapSummaryRecord>(summary_).used_bytes;
  }
  AnimSet& Set(uint32_t set) { return At<AnimSet>(set); }
  uint16_t Count(uint32_t record) { return At<be<uint16_t>>(record); }

  static constexpr uint32_t kFirstSequence = 0x200;
  uint32_t summary_ = 0;
};

TEST_F(AnimSetLoadTest, AWrittenSetLoadsItsSequencesAndItsLastReleaseGivesTheHeapBack) {
  tools::DataArchiveWriter w;
  AddSet(w, 0x100, {0xBEEF, {kFirstSequence, kNoStreamId, kFirstSequence + 1, kFirstSequence}, {}});
  OpenRecords(w, 2);
  // The slot is made before the first measurement, so its own memory does not show up as a
  // difference at the end.
  const uint32_t slot = NewSlot();
  const uint32_t used = UsedBytes();
  const uint32_t set = Acquire(0x100, slot);
  ASSERT_NE(set, 0u);
  EXPECT_EQ(Count(set), 1);
  EXPECT_EQ(Set(set).value, 0xBEEF);
  ASSERT_EQ(Set(set).sequence_count, 4) << "the empty slot is counted";
  // The set lists three ids but only two distinct ones; the repeated id must find the loaded
  // sequence and not build a second.
  ASSERT_EQ(LoadedSequences().size(), 2u);
  const uint32_t first = LoadedSequences()[0];
  EXPECT_EQ(Set(set).sequences[0], first);
  EXPECT_EQ(Set(set).sequences[1], 0u);
  EXPECT_EQ(Set(set).sequences[2], LoadedSequences()[1]);
  EXPECT_EQ(Set(set).sequences[3], first);
  EXPECT_EQ(Count(first), 2) << "one reference per slot that holds it";
  EXPECT_EQ(directory().block_cursor, directory().payload_start + directory().block_remainder)
      << "the block was read to its end";

  // This gives up the set's only reference. The set must then release its slots one by one, which
  // takes the first sequence from 2 to 0 although it is a single object.
  RefCounted16ReleaseN(set);
  EXPECT_EQ(UsedBytes(), used);
  // Heap use alone would not show a stale directory entry, so the lookups are checked as well; -1
  // means that the object is not found.
  EXPECT_EQ(core::DirectoryFindObject(dir(), set), -1) << "the set left the registry";
  EXPECT_EQ(core::DirectoryFindObject(dir(), first), -1);
}

TEST_F(AnimSetLoadTest, ASetListingMoreThanSixteenKeepsSixteenAndSkipsTheRestsIds) {
  tools::DataArchiveWriter w;
  std::vector<uint32_t> ids;
  // Twenty ids are four more than the set has slots for.
  for (uint32_t i = 0; i < 20; ++i) ids.push_back(kFirstSequence + i);
  AddSet(w, 0x100, {1, ids, {}});
  OpenRecords(w, 20);
  const uint32_t set = Acquire(0x100);
  ASSERT_NE(set, 0u);
  EXPECT_EQ(Set(set).sequence_count, kAnimSetSlots);
  EXPECT_EQ(LoadedSequences().size(), kAnimSetSlots) << "the ids past the sixteenth are not acquired";
  for (uint32_t i = 0; i < kAnimSetSlots; ++i) EXPECT_EQ(Set(set).sequences[i], LoadedSequences()[i]) << i;
  // The ids stand before the payload, so the id pointer meets the payload's start only when all of
  // them are consumed. Stopping at sixteen would leave it four ids, or 16 bytes, short.
  EXPECT_EQ(directory().word_table, directory().payload_start) << "all twenty ids were read";
  RefCounted16ReleaseN(set);
}

// Adds a way to read one link record without filing it in the archive, while the sequences it
// names are still acquired from there. Read puts the block straight into the directory, so
// OpenRecords must have run first. What LinkRecordRead returns comes back through result, and the
// fields for acquired objects are complete only after the pending work has run.
class LinkRecordTest : public AnimSetLoadTest {
 protected:
  // Reads a link record that d describes from a block of its own.
  uint32_t Read(const tools::LinkRecordDesc& d, uint32_t* result) {
    const tools::MaterialStream s = tools::WriteLinkRecord(d);
    // The block's address is kept so that tests can tell how far the reader moved through ids and
    // bytes.
    block_ = test::DirectoryBlockPut(directory(), s.words, s.bytes);
    const uint32_t record = core::NewLockedZeroed(sizeof(StreamLinkRecord));
    *result = LinkRecordRead(record);
    return record;
  }
  StreamLinkRecord& Record(uint32_t record) { return At<StreamLinkRecord>(record); }
  uint32_t block_ = 0;
};

TEST_F(LinkRecordTest, FlagsZeroReadOneIdAndFourWords) {
  tools::DataArchiveWriter w;
  OpenRecords(w, 1);
  tools::LinkRecordDesc d;
  d.words[0] = 11;
  d.words[1] = 22;
  d.words[2] = 33;
  d.first_id = kFirstSequence;
  uint32_t result = 0;
  const uint32_t record = Read(d, &result);
  EXPECT_EQ(result, 1u);
  EXPECT_EQ(Record(record).words[0], 11u);
  EXPECT_EQ(Record(record).words[2], 33u);
  EXPECT_EQ(Record(record).flags, 0u);
  // The block is one 4-byte id followed by four words, so the byte cursor ends at 4 + 16 = 20 past
  // its start.
  EXPECT_EQ(directory().block_cursor, block_ + 4 + 16) << "sixteen bytes read";
  EXPECT_EQ(directory().word_table, block_ + 4) << "one id read";
  // The read only asks for the sequence; its address reaches the record's first field when the
  // pending load has run.
  core::RegistryRunPending(registry());
  ASSERT_EQ(LoadedSequences().size(), 1u);
  EXPECT_EQ(Record(record).first, LoadedSequences()[0]);
  EXPECT_EQ(Record(record).second, 0u);
}

TEST_F(LinkRecordTest, AnEmptyFirstIdAcquiresNothingAndGivesOne) {
  tools::DataArchiveWriter w;
  OpenRecords(w, 1);
  uint32_t result = 0;
  const uint32_t record = Read({}, &result);
  // An empty first id is not a failure: the result is 1 although nothing was asked for.
  EXPECT_EQ(result, 1u);
  core::RegistryRunPending(registry());
  EXPECT_TRUE(LoadedSequences().empty());
  EXPECT_EQ(Record(record).first, 0u);
}

TEST_F(LinkRecordTest, ModeZeroAcquiresTheThirdIdIntoTheFourthAndCompletesItOnLoad) {
  tools::DataArchiveWriter w;
  OpenRecords(w, 2);
  tools::LinkRecordDesc d;
  // The mode byte is left at 0, which sends the third id to the fourth field; the next test sets
  // it and gets the third field.
  d.flags = LinkRecordFlags::kSecond | LinkRecordFlags::kThird;
  d.first_id = kFirstSequence;
  d.second_id = 0x999;  // not in the archive: its acquisition gives 0
  d.third_id = kFirstSequence + 1;
  // The start value of 7 is neither possible outcome, so a 0 afterwards must have been written by
  // the read.
  uint32_t result = 7;
  const uint32_t record = Read(d, &result);
  EXPECT_EQ(result, 0u) << "the second acquisition's result";
  core::RegistryRunPending(registry());
  ASSERT_EQ(LoadedSequences().size(), 2u);
  // The second id is not in the archive and loads nothing, so the third id's sequence is the
  // second entry in the list. The failed acquisition must not keep the third from being made.
  const uint32_t third = LoadedSequences()[1];
  EXPECT_EQ(Record(record).third, 0u);
  EXPECT_EQ(Record(record).fourth, third);
  EXPECT_EQ(Count(third), 2) << "the acquisition's reference and the completion's";
}

TEST_F(LinkRecordTest, AModeByteAcquiresTheThirdIdIntoTheThird) {
  tools::DataArchiveWriter w;
  OpenRecords(w, 2);
  tools::LinkRecordDesc d;
  // Without the second flag there is no failing acquisition, and the first id is empty, so only
  // the third id is loaded.
  d.flags = LinkRecordFlags::kThird;
  d.mode = 2;
  d.third_id = kFirstSequence + 1;
  uint32_t result = 0;
  const uint32_t record = Read(d, &result);
  EXPECT_EQ(result, 1u);
  EXPECT_EQ(Record(record).mode, 2);
  core::RegistryRunPending(registry());
  ASSERT_EQ(LoadedSequences().size(), 1u);
  EXPECT_EQ(Record(record).third, LoadedSequences()[0]);
  EXPECT_EQ(Record(record).fourth, 0u);
  // With a mode set there is no completion step to take a further reference, so the count stays at
  // 1, against 2 in the mode 0 case.
  EXPECT_EQ(Count(LoadedSequences()[0]), 1);
}

TEST(AnimRecordSeeds, EachSeedAndItsCutsReadWithinTheirBlock) {
  // The lower bound on the returned number keeps the test from passing when no seeds are found and
  // nothing is replayed.
  EXPECT_GE(test::ReplaySeedsAndTheirCuts("anim_record_fuzz", 48, 5, test::AnimRecordInputRun), 5u);
}

}  // namespace
}  // namespace tarn::objects
