// Animation sets and sequences in guest memory: adding sequences (and the seventeenth refused), the
// counted releases of sets, sequences and parts, the link record's completion, and the collector
// routines of the sets, the parameter pool, parameter entries and reference-array records.
#include "game/objects/anim_sets.h"

#include <gtest/gtest.h>

#include "game/core/heap_collector.h"
#include "game/objects/collector_routines.h"
#include "game/objects/link_record.h"
#include "game/objects/param_entry.h"
#include "tests/game/objects/anim_test_support.h"

namespace tarn::objects {
namespace {

using orvix::be;

// Records are addressed by 32-bit guest addresses, and Set and Count resolve one on each call.
// That matters around a collection: a reference or a local address taken before core::GcCollect
// names the old place, so the collector tests read again from a root word that the root step has
// updated.
class AnimSetTest : public test::AnimTest {
 protected:
  AnimSet& Set(uint32_t set) { return At<AnimSet>(set); }
  // Reads the 16 bits at the record's start. Sets, sequences, parts and animation resources keep
  // their reference count there, so one helper serves them all.
  uint16_t Count(uint32_t record) { return At<be<uint16_t>>(record); }
  // Frees a block made before the records, so that the collection moves them down.
  void FreeGap(uint32_t gap) {
    core::HeapLockScope lock;
    core::HeapFree(gap);
  }
  // The root step of a record held by a host word: relocated, then marked.
  template <typename Mark>
  void SetRecordRoot(uint32_t& record, Mark mark) {
    // The record word is captured by reference, so after the collection the caller's own variable
    // holds the new address. It must therefore outlive the collection; mark is copied into the
    // closure.
    SetRoots([&record, mark] {
      const uint32_t moved = core::GcRelocatePointer(record, 0);
      // A result of 0 leaves the word as it was, so mark is still given the record's address.
      if (moved != 0) record = moved;
      mark(record);
    });
  }
};

// A new set has a count of 0. Adding a sequence of count 3 raises it to 4 and returns 1; adding
// the same one again returns 0 and must leave both the count and sequence_count alone.
TEST_F(AnimSetTest, ANewSetIsEmptyAndAddingTakesAReferenceOnce) {
  const uint32_t set = AnimSetCreate();
  ASSERT_NE(set, 0u);
  EXPECT_EQ(Count(set), 0);
  EXPECT_EQ(Set(set).value, kAnimSetNoValue);
  EXPECT_EQ(Set(set).sequence_count, 0);
  for (uint32_t i = 0; i < kAnimSetSlots; ++i) EXPECT_EQ(Set(set).sequences[i], 0u) << i;

  const uint32_t seq = Counted(3);
  EXPECT_EQ(AnimSetAddSequence(set, seq), 1u);
  EXPECT_EQ(Count(seq), 4);
  EXPECT_EQ(AnimSetAddSequence(set, seq), 0u) << "already in the set";
  EXPECT_EQ(Count(seq), 4);
  EXPECT_EQ(Set(set).sequence_count, 1);
}

TEST_F(AnimSetTest, ASeventeenthSequenceIsRefused) {
  const uint32_t set = AnimSetCreate();
  // A write to a slot past the sequences array could land in this block, which is why its first
  // word is given a pattern and compared at the end.
  const uint32_t after = Zeroed(16);  // the block after the set, if the heap put it there
  const uint32_t sentinel = 0x5A5A5A5A;
  At<be<uint32_t>>(after) = sentinel;
  // A new sequence is made for each slot, because a repeated one would be refused as already
  // present and the set would not fill up.
  for (uint32_t i = 0; i < kAnimSetSlots; ++i) ASSERT_EQ(AnimSetAddSequence(set, Counted(0)), 1u) << i;
  const uint32_t extra = Counted(0);
  EXPECT_EQ(AnimSetAddSequence(set, extra), 0u);
  // The refused sequence keeps its count of 0: the reference is taken for a sequence that gets a
  // slot, not for one turned away.
  EXPECT_EQ(Count(extra), 0);
  EXPECT_EQ(Set(set).sequence_count, kAnimSetSlots);
  EXPECT_EQ(Word(after), sentinel);
}

TEST_F(AnimSetTest, ReleasingASequenceAboveItsLastReferenceRefreshesItWithoutAnOwner) {
  // An active part whose sections (none) are not loaded: the refresh lets its clip go.
  const uint32_t part = NewPart(4, kAnimNoNextPart, {Counted(2)});
  At<AnimSequencePart>(part).flags = kAnimPartActive;
  // The clip's address is saved before the release, since the refresh sets the entry's resource to
  // 0 and the clip's count could not be found through the part afterwards.
  const uint32_t clip = At<AnimPartEntry>(AnimPartEntryAt(part, 0)).resource;
  // The sequence starts at count 2, so one release brings it to 1 and takes the refresh path, not
  // the freeing one. Its second part slot is empty.
  const uint32_t seq = NewSequence(0, {part, 0}, 2);
  RefCounted16ReleaseF(seq);
  EXPECT_EQ(Count(seq), 1);
  EXPECT_EQ(Count(part), 1) << "the part is kept";
  EXPECT_EQ(At<AnimSequencePart>(part).flags, 0) << "refreshed through the sequence";
  EXPECT_EQ(At<AnimPartEntry>(AnimPartEntryAt(part, 0)).resource, 0u);
  EXPECT_EQ(Count(clip), 1) << "the clip loses its one reference; the empty slot is passed over";
}

TEST_F(AnimSetTest, TheLastReleaseOfASequenceFreesItAndOnlyThePartsNobodyElseHolds) {
  // Taken before the first record is built, so the closing comparison covers all that the test
  // allocates. What it does not free by hand must have been freed by the release.
  const uint32_t used = UsedBytes();
  const uint32_t resource = Counted(2);
  const uint32_t kept_resource = Counted(1);
  const uint32_t shared = NewPart(4, kAnimNoNextPart, {kept_resource}, 2);
  // With the part active, a refresh would show: as in the test before, it would clear the flags
  // and let kept_resource go.
  At<AnimSequencePart>(shared).flags = kAnimPartActive;
  const uint32_t own = NewPart(4, kAnimNoNextPart, {0, resource});
  const uint32_t seq = NewSequence(0, {shared, 0, own});
  RefCounted16ReleaseF(seq);
  EXPECT_EQ(Count(shared), 1) << "the shared part loses one reference";
  EXPECT_EQ(Count(kept_resource), 1);
  EXPECT_EQ(Count(resource), 1) << "the own part's one resource loses one reference; the zero entry is skipped";
  EXPECT_EQ(At<AnimSequencePart>(shared).flags, kAnimPartActive) << "the last release refreshes nothing";
  {
    // These three still have a count of 1 after the release, so nothing else frees them and the
    // test must do it before comparing used bytes.
    core::HeapLockScope lock;
    core::HeapFree(shared);
    core::HeapFree(kept_resource);
    core::HeapFree(resource);
  }
  EXPECT_EQ(UsedBytes(), used) << "sequence and own part freed";
}

TEST_F(AnimSetTest, ASetIsReleasedWithItsSequencesAtItsLastReference) {
  const uint32_t used = UsedBytes();
  const uint32_t set = AnimSetCreate();
  const uint32_t held = Counted(1);
  // NewSequence starts the count at 1 and the add below makes it 2. Writing 1 back leaves the
  // set's reference alone, so the set's last release must free the sequence and its part. The
  // sequence called held goes from 1 to 2 and back to 1.
  const uint32_t seq = NewSequence(0, {NewPart(2)});
  ASSERT_EQ(AnimSetAddSequence(set, seq), 1u);
  ASSERT_EQ(AnimSetAddSequence(set, held), 1u);
  At<be<uint16_t>>(seq) = 1;  // the set's is its only reference
  At<be<uint16_t>>(set) = 2;
  RefCounted16ReleaseN(set);
  EXPECT_EQ(Count(set), 1) << "count 2 only decrements";
  EXPECT_EQ(Count(seq), 1);
  RefCounted16ReleaseN(set);
  EXPECT_EQ(Count(held), 1) << "the other holder's reference stays";
  {
    core::HeapLockScope lock;
    core::HeapFree(held);
  }
  EXPECT_EQ(UsedBytes(), used);
}

TEST_F(AnimSetTest, ALinkRecordsCompletionTakesAReferenceOnItsFourthRecord) {
  const uint32_t record = Zeroed(sizeof(StreamLinkRecord));
  AnimSequenceAddRefOnLoad(record);  // no fourth record: nothing
  const uint32_t seq = Counted(1);
  At<StreamLinkRecord>(record).fourth = seq;
  AnimSequenceAddRefOnLoad(record);
  EXPECT_EQ(Count(seq), 2);
}

TEST_F(AnimSetTest, TheCollectorKeepsAndRelocatesASetWithItsSequencesAndParts) {
  // The gap is made first and freed just before the collection, so the records behind it have room
  // to move down. The tests for a lower address rest on this order.
  const uint32_t gap = Zeroed(512);
  const uint32_t resource = Counted(1);
  const uint32_t part = NewPart(3, kAnimNoNextPart, {resource, 6});
  const uint32_t seq = NewSequence(4, {part, 0});
  uint32_t set = AnimSetCreate();
  ASSERT_EQ(AnimSetAddSequence(set, seq), 1u);
  Set(set).sequences[1] = 5;  // a plain number in a slot
  // The count is raised by hand to take in slot 1, so the collector's walk meets the number 5 and
  // must tell it from a heap address.
  Set(set).sequence_count = 2;
  Set(set).value = 0x1234;
  FreeGap(gap);
  SetRecordRoot(set, [](uint32_t s) {
    GcMarkAnimSet(s);
    GcMarkAnimSet(s);  // reached twice: walked once
  });
  core::GcCollect();
  EXPECT_TRUE(test::CheckHeapInvariants());
  EXPECT_EQ(Set(set).value, 0x1234);
  // From here on addresses are read through the moved set. The locals seq, part and resource keep
  // the old ones and serve for comparison.
  const uint32_t moved_seq = Set(set).sequences[0];
  EXPECT_LT(moved_seq, seq);
  EXPECT_EQ(Set(set).sequences[1], 5u) << "a plain number is left alone";
  const uint32_t moved_part = Word(AnimSequencePartSlot(moved_seq, 0));
  EXPECT_LT(moved_part, part);
  EXPECT_EQ(At<AnimSequence>(moved_seq).base_index, 4);
  EXPECT_EQ(At<AnimSequencePart>(moved_part).length, 3);
  EXPECT_LT(uint32_t(At<AnimPartEntry>(AnimPartEntryAt(moved_part, 0)).resource), resource);
  EXPECT_EQ(At<AnimPartEntry>(AnimPartEntryAt(moved_part, 1)).resource, 6u);
}

TEST_F(AnimSetTest, TheCollectorRelocatesTheParameterPoolItsClaimsAndAnEntry) {
  const uint32_t gap = Zeroed(1024);
  uint32_t pool = Zeroed(sizeof(ParamSlotPool));
  const uint32_t pointers = Zeroed(32);
  const uint32_t run_list = Zeroed(16);
  ParamSlotPool& p = At<ParamSlotPool>(pool);
  // The claim points inside the pool's own block, at slot 3. It has no block of its own, so it
  // must shift by the same distance as the pool: a pool moved down by 1024 bytes needs a claim
  // 1024 lower.
  const uint32_t slot3 = pool + uint32_t(offsetof(ParamSlotPool, slots)) + 3 * uint32_t(sizeof(ParamSlot));
  p.in_use[3] = slot3;
  p.in_use[4] = 7;
  p.slots[3].run_list.data = run_list;
  p.pointers.data = pointers;
  const uint32_t old_pool = pool;
  uint32_t entry = Zeroed(sizeof(ParamEntry));
  const uint32_t def = Counted(1), owner = Counted(1), groups = Zeroed(8), bits = Zeroed(4), block = Zeroed(16);
  ParamEntry& e = At<ParamEntry>(entry);
  e.def = def;
  e.owner = owner;
  e.groups.data = groups;
  e.groups.capacity = 2;
  e.groups.count = 2;
  At<be<uint32_t>>(groups) = owner;
  At<be<uint32_t>>(groups + 4) = 9;
  e.active.bytes = bits;
  e.block = block;
  FreeGap(gap);
  SetRoots([&] {
    // Both host words are brought up to date before the marks run, as the marks are given the
    // records' current addresses.
    for (uint32_t* r : {&pool, &entry}) {
      const uint32_t moved = core::GcRelocatePointer(*r, 0);
      if (moved != 0) *r = moved;
    }
    GcMarkParamManager(pool);
    GcMarkParamManager(pool);
    GcRelocateParamEntry(entry);
  });
  core::GcCollect();
  EXPECT_TRUE(test::CheckHeapInvariants());
  ASSERT_LT(pool, old_pool);
  const ParamSlotPool& q = At<ParamSlotPool>(pool);
  EXPECT_EQ(q.in_use[3], slot3 - old_pool + pool) << "a claim is the slot's own, moved address";
  EXPECT_EQ(q.in_use[4], 7u);
  EXPECT_EQ(q.in_use[0], 0u);
  EXPECT_LT(uint32_t(q.slots[3].run_list.data), run_list);
  EXPECT_LT(uint32_t(q.pointers.data), pointers);
  const ParamEntry& f = At<ParamEntry>(entry);
  for (const auto& [now, was] : {std::pair{uint32_t(f.def), def}, {uint32_t(f.owner), owner},
                                 {uint32_t(f.groups.data), groups}, {uint32_t(f.active.bytes), bits},
                                 {uint32_t(f.block), block}}) {
    EXPECT_LT(now, was);
  }
  // The owner is named twice, by the entry's field and by the first word of the groups array, and
  // both must end at the same new address. The 9 beside it is a plain number and stays.
  EXPECT_EQ(Word(f.groups.data), uint32_t(f.owner));
  EXPECT_EQ(Word(f.groups.data + 4), 9u);
}

TEST_F(AnimSetTest, AReferenceArrayRecordIsMarkedThroughItsReferencesWithinItsBlock) {
  const uint32_t gap = Zeroed(512);
  const uint32_t resource = Counted(1);
  // The references begin at offset 8 and the 12 extra bytes hold three of them: the resource, the
  // number 5 and a zero.
  uint32_t record = Zeroed(sizeof(RefArrayRecord) + 12);
  At<RefArrayRecord>(record).reference_count = 3;
  At<be<uint32_t>>(record + 8) = resource;
  At<be<uint32_t>>(record + 12) = 5;
  uint32_t liar = Zeroed(40);  // room for 8 references, all zero but the first
  // Taken at its word, a count of 200 would lead the walk to 8 + 4 * 200 = 808 bytes in a block
  // made for 40.
  At<RefArrayRecord>(liar).reference_count = 200;
  At<be<uint32_t>>(liar + 8) = resource;
  FreeGap(gap);
  SetRoots([&] {
    for (uint32_t* r : {&record, &liar}) {
      const uint32_t moved = core::GcRelocatePointer(*r, 0);
      if (moved != 0) *r = moved;
      GcMarkRefArrayRecord(*r);
    }
  });
  core::GcCollect();
  EXPECT_TRUE(test::CheckHeapInvariants());
  const uint32_t moved = Word(record + 8);
  EXPECT_LT(moved, resource);
  EXPECT_EQ(Word(record + 12), 5u);
  EXPECT_EQ(Word(liar + 8), moved) << "the count past the block reads no further than the block";
}

}  // namespace
}  // namespace tarn::objects
