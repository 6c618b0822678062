// Node copies and item relocation against the bank's blob (lists inside, at its end, past it and
// wrapping), the type-9 copy, and the per-type queries of the playback code.
#include "game/sound/manager/sound_node_copies.h"

#include <gtest/gtest.h>

#include "game/core/guest_ref.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/core/sound_play_params.h"
#include "game/sound/output/sound_output_device.h"
#include "game/sound/sound_engine_globals.h"
#include "game/sound/voices/sound_description.h"
#include "tests/game/sound/sound_output_device_fixture.h"
#include "tests/game/guest_kernel_fixture.h"

namespace tarn::sound {
namespace {

using core::GuestRef;

// Feeds hand-made bank records to the node copy and relocation routines and checks the resulting
// nodes, the blob words they rewrite and the answers of the queries made on them. The record, the
// node, four slots and a 256-byte blob are separate heap blocks; offsets in a record become
// addresses by adding the blob's base. Blob words start as their own index, so a relocated word
// stands out as index plus base. A list that does not fit in the blob must be refused with nothing
// changed.
constexpr uint32_t kBlobBytes = 256;

class SoundNodeCopiesTest : public test::GuestKernelTest {
 protected:
  void SetUp() override {
    GuestKernelTest::SetUp();
    *g_sound_heap_bytes = 0;
    // The copies need the sound locks to exist. Both are released after creation so that a test
    // begins with neither held.
    SoundLocksCreate();
    SoundUnlockB();
    SoundUnlockA();
    blob_ = {SoundHeapAlloc(kBlobBytes), kBlobBytes};
    record_ = SoundHeapAlloc(sizeof(SoundBankNodeRecord));
    node_ = SoundHeapAlloc(sizeof(SoundBankNode));
    slots_ = SoundHeapAlloc(4 * sizeof(SoundNodeSlot));
    // The word at byte offset o reads o / 4, which lets the tests work out both untouched and
    // relocated values from the offset alone.
    for (uint32_t i = 0; i < kBlobBytes / 4; ++i) GuestRef<be<uint32_t>>(blob_.base + i * 4) = i;
    R() = SoundBankNodeRecord{};
    N() = SoundBankNode{};
  }
  void TearDown() override {
    for (uint32_t b : {blob_.base, record_, node_, slots_}) SoundHeapFree(b);
    // The type-8 test destroys the locks itself, so they are destroyed here only if they still
    // exist.
    if (g_sound_lock_state->initialised != 0) SoundLocksDestroy();
    GuestKernelTest::TearDown();
  }
  SoundBankNodeRecord& R() { return GuestRef<SoundBankNodeRecord>(record_); }
  // Record words are numbered from 1 in these tests, so word 1 is words[0].
  void SetRecord(uint32_t n, uint32_t v) { R().words[n - 1] = v; }
  SoundBankNode& N() { return GuestRef<SoundBankNode>(node_); }
  uint32_t BlobWord(uint32_t offset) { return GuestRef<be<uint32_t>>(blob_.base + offset); }
  SoundNodeSlot& Slot(uint32_t i) { return GuestRef<SoundNodeSlot>(slots_ + i * uint32_t(sizeof(SoundNodeSlot))); }

  SoundBlob blob_{};
  uint32_t record_ = 0, node_ = 0, slots_ = 0;
};

TEST_F(SoundNodeCopiesTest, ItemListsAreRelocatedOnlyInsideTheBlob) {
  struct Case {
    const char* name;
    uint32_t type, count, offset;
    bool ok;
  };
  // Items take 8 bytes. Two at offset 240 end exactly at 256, while two at 241 end at 257 and are
  // refused. The count 0x20000001 times 8 wraps to 8 in 32 bits, which would look like a single
  // item inside the blob unless the check allows for overflow.
  const Case cases[] = {
      {"type 1 inside", 1, 2, 16, true},
      {"type 6 up to the end", 6, 2, kBlobBytes - 16, true},
      {"count 0 anywhere", 6, 0, 0xFFFFFFF0, true},
      {"one byte past the end", 1, 2, kBlobBytes - 15, false},
      {"offset past the end", 6, 1, kBlobBytes + 8, false},
      {"count that wraps", 1, 0x20000001, 8, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    R() = SoundBankNodeRecord{};
    N() = SoundBankNode{};
    SetRecord(2, c.type);
    // The two types keep the list in different places: count and offset are record words 27 and 28
    // for type 1, 20 and 21 for type 6. They arrive as address and count in node words 25 and 26,
    // or 17 and 18.
    const uint32_t count_word = c.type == 1 ? 27 : 20;
    SetRecord(count_word, c.count);
    SetRecord(count_word + 1, c.offset);
    // Read just for lists that will be accepted, because the offsets of the other rows may lie
    // outside the blob.
    const uint32_t before = c.ok && c.count != 0 ? BlobWord(c.offset) : 0;
    EXPECT_EQ(SoundNodeRelocateItems(record_, node_, blob_), c.ok);
    const uint32_t address_word = c.type == 1 ? 25 : 17;
    if (c.ok && c.count != 0) {
      EXPECT_EQ(N().word(address_word), blob_.base + c.offset);
      EXPECT_EQ(N().word(address_word + 1), c.count);
      EXPECT_EQ(BlobWord(c.offset), before + blob_.base);
      EXPECT_EQ(BlobWord(c.offset + 4), (c.offset + 4) / 4) << "only the first word moves";
      // Puts the index pattern back, since the blob is shared by all the rows.
      GuestRef<be<uint32_t>>(blob_.base + c.offset) = before;
    } else {
      EXPECT_EQ(N().word(address_word), 0u);
      EXPECT_EQ(N().word(address_word + 1), 0u);
    }
  }
  // A record of another type is left alone.
  R() = SoundBankNodeRecord{};
  SetRecord(2, 3);
  SetRecord(27, 5);
  EXPECT_TRUE(SoundNodeRelocateItems(record_, node_, blob_));
}

// The multi-track nodes and the manager read the slot count as the u16 at +32.
TEST_F(SoundNodeCopiesTest, TheTypeSixCopyPutsTheSlotCountInTheHalfAtThirtyTwo) {
  SetRecord(2, 6);
  SetRecord(4, 32);  // slot table offset
  SetRecord(9, 3);   // slot count
  ASSERT_EQ(SoundNodeType6Copy(record_, node_, 0, blob_), 1u);
  // Both halves are checked because of byte order: a big-endian 32-bit store of 3 at +32 would put
  // the 3 at +34 and leave 0 where the readers look.
  EXPECT_EQ(GuestRef<be<uint16_t>>(node_ + 32), 3u);
  EXPECT_EQ(GuestRef<be<uint16_t>>(node_ + 34), 0u);
  EXPECT_EQ(N().word(19), blob_.base + 32);
  EXPECT_EQ(N().word(20), 3u);
}

// A type-6 node copied from its bank record is what the voices read: the slot table is their track
// entries, the slot count their track count, the data their source request.
TEST_F(SoundNodeCopiesTest, ATypeSixNodeFromItsRecordIsTheDescriptionTheVoicesRead) {
  struct Case {
    const char* name;
    uint32_t slots;
    bool placed;
    bool voices_take_it;
  };
  const Case cases[] = {
      {"two tracks in the sample data", 2, false, true},
      {"three tracks placed in the bank", 3, true, true},
      {"one track: no multi-track sound", 1, false, false},
  };
  constexpr uint32_t kTable = 32, kSampleBase = 0x5000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    R() = SoundBankNodeRecord{};
    N() = SoundBankNode{};
    SetRecord(1, 0x6601);
    SetRecord(2, 6);
    SetRecord(4, kTable);
    SetRecord(5, 0x40);        // data offset into the sample data
    SetRecord(8, 7);           // the mix table
    SetRecord(9, c.slots);
    SetRecord(11, c.placed ? 1 : 0);  // the kind: played by the stream players
    SetRecord(12, 1);          // present
    SetRecord(13, c.placed ? 1 : 0);
    SetRecord(17, 0x123);      // placement word
    SetRecord(19, 0x80);       // placement offset into the bank
    for (uint32_t i = 0; i < c.slots; ++i) {
      SoundNodeSlot& slot = GuestRef<SoundNodeSlot>(blob_.base + kTable + i * uint32_t(sizeof(SoundNodeSlot)));
      // Channel and mark differ between neighbouring slots, so reading them back as track entries
      // checks the entry size as well as the field positions.
      slot = SoundNodeSlot{};
      slot.channel = i + 1;
      slot.marked = i % 2;
    }
    ASSERT_EQ(SoundNodeType6Copy(record_, node_, kSampleBase, blob_), 1u);
    const SoundDescription& d = GuestRef<SoundDescription>(node_);
    EXPECT_EQ(d.h.id, 0x6601u);
    EXPECT_EQ(d.h.type, kSoundDescTypeMultiTrack);
    EXPECT_EQ(d.track_count, c.slots);
    EXPECT_EQ(d.half34, 0u);
    EXPECT_EQ(d.entry_count, c.slots);
    EXPECT_EQ(d.entries, blob_.base + kTable);
    EXPECT_EQ(d.mix_table_id, 7u);
    EXPECT_EQ(d.request.streamed, c.placed ? 1u : 0u);
    // A sound that is not placed takes its data from the sample base, 0x5000 + 0x40 = 0x5040. A
    // placed one uses its placement offset from the blob's base, and the placement word is passed
    // on for it alone.
    EXPECT_EQ(d.request.data, c.placed ? blob_.base + 0x80 : kSampleBase + 0x40);
    EXPECT_EQ(d.request.offset, c.placed ? 0x123u : 0u);
    // A single slot is copied without complaint; it is the voices' own shape check that turns it
    // down.
    EXPECT_EQ(SoundDescMultiTrackShapeOk(node_), c.voices_take_it);
    EXPECT_EQ(SoundNodeKindFlag(node_), c.placed ? 1u : 0u);
    for (uint32_t i = 0; i < c.slots; ++i) {
      const SoundTrackEntry& e = GuestRef<SoundTrackEntry>(d.entries + i * uint32_t(sizeof(SoundTrackEntry)));
      EXPECT_EQ(e.channels, i + 1) << i;
      EXPECT_EQ(e.separate_output, i % 2) << i;
    }
  }
}

TEST_F(SoundNodeCopiesTest, TheTypeNineCopyMovesItsWordsAndRelocatesTwoWordsOfEachItem) {
  // Each word carries its own number, so a value in the node tells which record word it came from.
  // The type, item offset and item count are then overwritten with usable values.
  for (uint32_t k = 1; k <= kSoundNodeRecordWords; ++k) SetRecord(k, 0x1000 + k);
  SetRecord(2, 9);
  SetRecord(4, 40);   // items at blob + 40
  SetRecord(25, 2);   // two of them
  ASSERT_EQ(SoundNodeType9Copy(record_, node_, blob_), 1u);
  EXPECT_EQ(N().word(1), 0x1001u);
  EXPECT_EQ(N().word(3), 0x1006u);
  EXPECT_EQ(N().word(5), 0x1007u);
  EXPECT_EQ(N().word(6), 0x1008u);
  // Record words 9 to 24 move down by two, to node words 7 to 22, leaving 23 and 24 for the item
  // address and count.
  for (uint32_t k = 9; k <= 24; ++k) EXPECT_EQ(N().word(k - 2), 0x1000 + k) << k;
  EXPECT_EQ(N().word(23), blob_.base + 40);
  EXPECT_EQ(N().word(24), 2u);
  // Items are 20 bytes, so these start at 40 and 60. The words at +4 and +12 are offsets and gain
  // the base; the first word must stay as it was.
  for (uint32_t i = 0; i < 2; ++i) {
    const uint32_t item = 40 + i * 20;
    EXPECT_EQ(BlobWord(item), item / 4);
    EXPECT_EQ(BlobWord(item + 4), (item + 4) / 4 + blob_.base);
    EXPECT_EQ(BlobWord(item + 12), (item + 12) / 4 + blob_.base);
  }
  // Items that would leave the blob make the copy fail with nothing relocated.
  SetRecord(4, kBlobBytes - 20);
  EXPECT_EQ(SoundNodeType9Copy(record_, node_, blob_), 0u);
  EXPECT_EQ(N().word(23), 0u);
  EXPECT_EQ(BlobWord(kBlobBytes - 16), (kBlobBytes - 16) / 4);
  EXPECT_EQ(SoundNodeHasTimeline(0, node_), 0u) << "type 9 has no timeline, items or not";
}

TEST_F(SoundNodeCopiesTest, TheQueriesAnswerByType) {
  struct Case {
    uint32_t type, voice_part, timeline, kind_flag;
  };
  // Words set for each: word 9 = 7 (type 1's kind), word 10 = 1 (type 1's voice part),
  // word 6 = 0x10000 (type 5: low half 0), word 7 = 3 (type 6's kind), counts 26 and 18 = 1.
  const Case cases[] = {{1, 1, 1, 7}, {2, 0, 0, 0}, {3, 0, 0, 0}, {4, 0, 0, 0}, {5, 1, 1, 1}, {6, 1, 1, 3},
                        {7, 0, 0, 0}, {8, 1, 0, 0}, {9, 1, 0, 0}, {0, 0, 0, 0}, {12, 0, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    // All types get the same words, so differences between the answers come from the type word
    // alone.
    N() = SoundBankNode{};
    N().word(2) = c.type;
    N().word(9) = 7;
    N().word(10) = 1;
    N().word(6) = 0x10000;
    N().word(7) = 3;
    N().word(26) = 1;
    N().word(18) = 1;
    EXPECT_EQ(SoundNodeHasVoicePart(node_), c.voice_part);
    EXPECT_EQ(SoundNodeHasTimeline(0, node_), c.timeline);
    EXPECT_EQ(SoundNodeKindFlag(node_), c.kind_flag);
  }
  EXPECT_EQ(SoundNodeHasVoicePart(0), 0u);
  N().word(2) = 1;
  EXPECT_EQ(SoundNodeVoiceRecord(node_), node_ + 68);
  N().word(2) = 6;
  EXPECT_EQ(SoundNodeVoiceRecord(node_), node_ + 40);
}

TEST_F(SoundNodeCopiesTest, TypeSixSlotsGiveTheMarkedMonoCountOrTheLargestChannel) {
  N().word(2) = 6;
  N().word(19) = slots_;
  N().word(20) = 3;
  for (uint32_t i = 0; i < 3; ++i) Slot(i) = SoundNodeSlot{};
  Slot(0).channel = 2;
  Slot(1).channel = 6;
  Slot(2).channel = 1;
  EXPECT_EQ(SoundNodeAnySlotMarked(node_), 0u);
  // No slot is marked yet, so the answer is the largest channel value among 2, 6 and 1. Once slots
  // are marked, the marked slots with one channel are counted instead.
  EXPECT_EQ(SoundNodeType6Value(node_), 6u);
  Slot(0).marked = 1;
  Slot(2).marked = 1;
  EXPECT_EQ(SoundNodeAnySlotMarked(node_), 1u);
  EXPECT_EQ(SoundNodeType6Value(node_), 1u) << "one marked mono slot and one marked stereo slot";
  N().word(20) = 0;
  EXPECT_EQ(SoundNodeType6Value(node_), 0u);
  // Slot 0 is still marked, so a walk would find it at once and answer 1. The 0 shows that the
  // count is rejected before the table is read.
  N().word(20) = 1u << 30;  // a broken count is not walked
  EXPECT_EQ(SoundNodeAnySlotMarked(node_), 0u);
  N().word(2) = 7;
  EXPECT_EQ(SoundNodeAnySlotMarked(node_), 0u);
}

TEST_F(SoundNodeCopiesTest, ASlotIsPlayableByTheDeviceOnlyWhenMarkedMonoAndAsked) {
  const uint32_t params = SoundHeapAlloc(sizeof(SoundPlayParams));
  GuestRef<SoundPlayParams>(params) = SoundPlayParams{};
  N().word(2) = 6;
  N().word(8) = 1;
  N().word(19) = slots_;
  N().word(20) = 2;
  Slot(0) = SoundNodeSlot{};
  Slot(1) = SoundNodeSlot{};
  Slot(0).channel = 1;
  Slot(0).marked = 1;
  Slot(1).channel = 2;
  Slot(1).marked = 1;
  // The query takes the address of the payload, 20 bytes into the node, and not the node itself.
  const uint32_t payload = node_ + 5 * 4;
  EXPECT_EQ(SoundNodeSlotPlayable(payload, params, 0), 0u) << "no device";
  ASSERT_EQ(SoundOutputDeviceStartForTest(), 0);
  // The one accepted combination. The checks after it change one condition at a time and put it
  // back, so a refusal has a single cause.
  EXPECT_EQ(SoundNodeSlotPlayable(payload, params, 0), 1u);
  EXPECT_EQ(SoundNodeSlotPlayable(payload, params, 1), 0u) << "stereo";
  EXPECT_EQ(SoundNodeSlotPlayable(payload, params, 2), 0u) << "no such slot";
  GuestRef<SoundPlayParams>(params).flags = 1;
  EXPECT_EQ(SoundNodeSlotPlayable(payload, params, 0), 0u) << "whole-voice parameters";
  GuestRef<SoundPlayParams>(params).flags = 0;
  N().word(8) = 0;
  EXPECT_EQ(SoundNodeSlotPlayable(payload, params, 0), 0u);
  N().word(8) = 1;
  SoundOutputDeviceSetFaults({.unavailable = true});
  EXPECT_EQ(SoundNodeSlotPlayable(payload, params, 0), 0u);
  SoundOutputDeviceSetFaults({});
  SoundOutputDeviceStopForTest();
  // The device address is cleared after the stop so that a later test again starts without a
  // device. The parameter block is freed here because TearDown does not know of it.
  GuestRef<be<uint32_t>>(SoundOutputDeviceSlotAddress()) = 0;
  SoundHeapFree(params);
}

TEST_F(SoundNodeCopiesTest, TheTypeEightCopyMovesItsWordsAndAfterTeardownDoesNothing) {
  // Words 1 to 8 carry distinct values so that the moves can be followed: record words 6, 7 and 8
  // become node words 3, 5 and 6.
  for (uint32_t k = 1; k <= 8; ++k) SetRecord(k, 0x80 + k);
  SetRecord(2, 8);
  ASSERT_EQ(SoundNodeType8Copy(record_, node_), 1u);
  EXPECT_EQ(N().word(1), 0x81u);
  EXPECT_EQ(N().word(2), 8u);
  EXPECT_EQ(N().word(3), 0x86u);
  EXPECT_EQ(N().word(4), 0u) << "the payload word is the maker's";
  EXPECT_EQ(N().word(5), 0x87u);
  EXPECT_EQ(N().word(6), 0x88u);
  // The node is cleared before the second copy, so anything written after the locks are gone would
  // show.
  N() = SoundBankNode{};
  SoundLocksDestroy();
  EXPECT_EQ(SoundNodeType8Copy(record_, node_), 0u);
  EXPECT_EQ(N().word(3), 0u);
}

}  // namespace
}  // namespace tarn::sound
