// The collector over a sound emitter and the sound-side records it holds: everything they reach is
// kept and moved with its contents; and the two slot steps of small two-level records.
#include <gtest/gtest.h>

#include "game/objects/creation/sound_descriptors.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/core/short_array.h"
#include "game/core/vectors.h"
#include "game/objects/mix_requests.h"
#include "game/objects/sound_emitter.h"
#include "game/objects/sound_records.h"
#include "tests/support/heap_fixture.h"

namespace tarn::objects {
namespace {

// Each test builds its records above a spare block, frees that block so the collector has room to
// move them down, then compares addresses and contents after GcCollect. The marking steps run by
// hand inside the SetRoots callback, in the order relocate the reference, visit the object, walk
// its contents. Addresses taken before the collection are stale afterwards and serve only as
// bounds for comparison, so the checks start again from the rewritten roots.
class SoundRecordsGcTest : public test::CollectorTest {
 protected:
  uint32_t Zeroed(uint32_t n) { return core::NewLockedZeroed(n); }
  // HeapFree runs under the heap lock, and the scope ends with the call, so the lock is not still
  // held when the collection starts.
  void FreeGap(uint32_t gap) {
    core::HeapLockScope lock;
    core::HeapFree(gap);
  }
};

// The emitter is the only root here. Both records, their items, the descriptors and the key
// storage survive only if GcMarkSoundEmitter reaches them through it.
TEST_F(SoundRecordsGcTest, AnEmitterKeepsAndMovesItsRecordsItemsAndKeys) {
  // Allocated before everything else so that freeing it leaves a hole below the other blocks.
  // Without it the lower addresses expected after the collection would not come about.
  const uint32_t gap = Zeroed(4096);
  const uint32_t emitter = SoundEmitterCreate();
  const uint32_t b = StreamRecord264Create();
  // The values 22 and 55 tell a slot item from the extra item, so a mix-up of the two references
  // would show.
  At<StreamItem44>(At<StreamRecord264>(b).items[2]).word8 = 22;
  At<StreamItem44>(At<StreamRecord264>(b).extra_item).word8 = 55;
  const uint32_t a = StreamRecord168Create();
  // The list header is embedded in the record, so the push gets an address inside the record's
  // block and not that of a block of its own.
  const uint32_t list = a + uint32_t(offsetof(StreamRecord168, items));
  for (const uint8_t index : {3, 5}) {
    const uint32_t item = SoundDescriptorCreate();
    At<SoundDescriptor>(item).index = index;
    ASSERT_TRUE(core::ShortArrayPushWord(list, item));
  }
  At<SoundEmitter>(emitter).record_a = a;
  At<SoundEmitter>(emitter).record_b = b;
  At<SoundEmitter>(emitter).block = 0x1FFF;  // a plain number: not a reference
  // A key is the top byte of the pair's first word: 4u << 24 is 0x04000000, which the lookup of
  // key 4 matches to return the second word, 44.
  ASSERT_TRUE(core::PairVectorPushWords(emitter + uint32_t(offsetof(SoundEmitter, keys_data)), 4u << 24, 44));
  FreeGap(gap);

  // Lives outside the collected heap and is captured by reference, so the relocation writes the
  // emitter's new address where the checks can read it.
  be<uint32_t> root = emitter;
  SetRoots([&] {
    const uint32_t e = core::GcRelocateField(root);
    core::GcVisitObject(e);
    GcMarkSoundEmitter(e);
    GcMarkSoundEmitter(e);  // the records are marked already: not walked again
  });
  core::GcCollect();
  const uint32_t moved = root;
  EXPECT_LT(moved, emitter);
  const SoundEmitter& e = At<SoundEmitter>(moved);
  EXPECT_EQ(e.block, 0x1FFFu);
  EXPECT_LT(e.record_b, b);
  const StreamRecord264& r = At<StreamRecord264>(e.record_b);
  EXPECT_EQ(At<StreamItem44>(r.items[2]).word8, 22u);
  EXPECT_EQ(At<StreamItem44>(r.extra_item).word8, 55u);
  const StreamRecord168& q = At<StreamRecord168>(e.record_a);
  ASSERT_EQ(q.items.count, 2);
  // Entries are four bytes each, so data + 4 is the second descriptor pushed, the one with index
  // 5.
  EXPECT_EQ(At<SoundDescriptor>(At<be<uint32_t>>(q.items.data + 4)).index, 5);
  const uint32_t out = Zeroed(4);
  EXPECT_EQ(GetByteKeyValue(moved, 4, out), 1u);
  EXPECT_EQ(At<be<uint32_t>>(out), 44u);
  EXPECT_TRUE(test::CheckHeapInvariants());
}

TEST_F(SoundRecordsGcTest, SlotStepsFollowReferencesOnlyAndVisitTargetsOnce) {
  const uint32_t gap = Zeroed(2048);
  // GcRelocateMarkSlotC's target: +4 a slot to a record with a pointer at +12; +8 a pointer.
  const uint32_t inner_block = NewObject(1, 32);
  const uint32_t inner = Zeroed(16);
  At<be<uint32_t>>(inner + 12) = inner_block;
  const uint32_t plain = NewObject(2, 32);
  const uint32_t target = Zeroed(12);
  At<be<uint32_t>>(target + 4) = inner;
  At<be<uint32_t>>(target + 8) = plain;
  // GcRelocateSoundRecord's target: a pointer at +4.
  const uint32_t sound_block = NewObject(3, 32);
  const uint32_t sound = Zeroed(8);
  At<be<uint32_t>>(sound + 4) = sound_block;
  FreeGap(gap);
  // The innermost blocks are relocated only by the steps: roots keep them.
  const size_t plain_root = AddRoot(plain);
  const size_t inner_root = AddRoot(inner_block);
  const size_t sound_root = AddRoot(sound_block);
  // Each of the two steps gets one reference and one plain number: GcRelocateMarkSlotC takes words
  // 0 and 3, GcRelocateSoundRecord words 1 and 2.
  be<uint32_t> slots[4] = {target, sound, 0x1FFF, 0x1FFF};
  const uint32_t slot_block = Zeroed(16);
  SetRoots([&] {
    MarkRootArray();
    // The steps take heap addresses of slots, so the words are copied into a heap block, stepped
    // there and copied back for the checks.
    for (uint32_t i = 0; i < 4; ++i) At<be<uint32_t>>(slot_block + 4 * i) = slots[i];
    GcRelocateMarkSlotC(slot_block);
    GcRelocateMarkSlotC(slot_block);  // visited: +4 and +8 are not walked again
    GcRelocateSoundRecord(slot_block + 4);
    GcRelocateSoundRecord(slot_block + 8);
    GcRelocateMarkSlotC(slot_block + 12);
    core::GcVisitObject(slot_block);
    for (uint32_t i = 0; i < 4; ++i) slots[i] = At<be<uint32_t>>(slot_block + 4 * i);
  });
  core::GcCollect();
  EXPECT_EQ(slots[2], 0x1FFFu);
  EXPECT_LT(uint32_t(slots[0]), target);
  const uint32_t t = slots[0];
  EXPECT_EQ(At<be<uint32_t>>(t + 8), Root(plain_root)) << "the pointer at +8 moved with its block";
  // Follows two levels: the word at +4 leads to the inner record, whose word at +12 must equal the
  // address the root array now has for the same block.
  EXPECT_EQ(At<be<uint32_t>>(At<be<uint32_t>>(t + 4) + 12), Root(inner_root));
  EXPECT_EQ(At<be<uint32_t>>(uint32_t(slots[1]) + 4), Root(sound_root));
  EXPECT_TRUE(PatternIntact(Root(inner_root)));
  EXPECT_TRUE(test::CheckHeapInvariants());
}

TEST_F(SoundRecordsGcTest, AListOfTwelveByteItemsMovesWithTheReferencesInItsFirstWords) {
  const uint32_t gap = Zeroed(2048);
  const uint32_t referred = NewObject(4, 32);
  const uint32_t list = Zeroed(sizeof(core::ShortArray));
  // One scratch block serves both pushes. The list ends up with two different first words, so each
  // push copies the twelve bytes.
  const uint32_t item = Zeroed(sizeof(MixRequest));
  for (const uint32_t value : {referred, 0x100u}) {
    At<MixRequest>(item) = {value, 7, 1};
    ASSERT_TRUE(ShortArrayPush12(list, item));
  }
  FreeGap(gap);
  const uint32_t data = At<core::ShortArray>(list).data;
  const size_t referred_root = AddRoot(referred);
  be<uint32_t> root = list;
  SetRoots([&] {
    MarkRootArray();
    const uint32_t l = core::GcRelocateField(root);
    core::GcVisitObject(l);
    // The storage is a separate block from the list header and needs its own visit. The item step
    // that follows handles the first word of the items in it.
    core::GcVisitObject(At<core::ShortArray>(l).data);
    GcRelocateItem12Array(l);
  });
  core::GcCollect();
  const core::ShortArray& a = At<core::ShortArray>(root);
  EXPECT_LT(uint32_t(a.data), data);
  ASSERT_EQ(a.count, 2);
  EXPECT_EQ(At<MixRequest>(a.data).value, Root(referred_root));
  EXPECT_EQ(At<MixRequest>(a.data + 12).value, 0x100u) << "a plain number stays";
  EXPECT_EQ(At<MixRequest>(a.data + 12).id, 7u);
  EXPECT_TRUE(test::CheckHeapInvariants());
}

}  // namespace
}  // namespace tarn::objects
