// Link records and counted area-side records: what each release frees by kind and count, the
// release from count 0 that keeps the record, and the collector moving a link record with every
// block it reaches; and the two type-word hooks.
#include "game/objects/creation/link_records.h"

#include <gtest/gtest.h>

#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/objects/creation/type_word_hooks.h"
#include "game/objects/game_object.h"
#include "game/objects/locked_vector.h"
#include "game/objects/object_services.h"
#include "game/objects/sound_records.h"
#include "game/sound/sound_front_end.h"
#include "tests/support/game_object_fixture.h"
#include "tests/support/log_capture.h"

namespace tarn::objects {
namespace {

using Bits = ObjectTypeBits;

// Checks how link records and counted area records are released and relocated, and how two hooks
// keep a type-word bit in step with an extension word. Records are built by hand in zeroed heap
// blocks, filled with the fields one case needs, then released or put through a collection. A
// release is judged by the heap summary's used bytes: a baseline is taken, the release runs, and
// the figure is read again. After a collection the old addresses are stale, so everything is
// reached again through the relocated root.
class LinkRecordsTest : public test::GameObjectTest {
 protected:
  void SetUp() override {
    GameObjectTest::SetUp();
    sound::SoundLockStaticInit();
    ObjectLockStaticInit();
    // Allocated before a test takes a baseline, so the summary record's own block is in both
    // figures and cancels out.
    summary_ = NewZeroed(sizeof(core::HeapSummaryRecord));
  }
  // Refills the one shared summary record on each call, so a baseline has to be kept as the
  // returned number.
  uint32_t UsedBytes() {
    core::HeapSummary(summary_);
    return At<core::HeapSummaryRecord>(summary_).used_bytes;
  }
  // With the default count of 1 a single release is the last one. The other fields stay zero, so
  // the record holds nothing until the test fills it.
  uint32_t NewLink(uint8_t kind, uint16_t count = 1) {
    const uint32_t record = NewZeroed(sizeof(LinkRecord));
    At<LinkRecord>(record).count = count;
    At<LinkRecord>(record).kind = kind;
    return record;
  }
  LinkRecord& L(uint32_t record) { return At<LinkRecord>(record); }
  // The type word less the extension bit that the other bits bring.
  uint32_t Type(uint32_t object) { return Object(object).type & ~Bits::kExtension; }

  uint32_t summary_ = 0;
};

TEST_F(LinkRecordsTest, TheLastReleaseFreesTheRecordItsBlockAndWhatItsKindHolds) {
  const uint32_t before = UsedBytes();
  // Kind 5 with nothing held: only its block and itself go.
  const uint32_t empty = NewLink(LinkRecordKind::kObjectAndParameters);
  // Freeing only the record would leave these 64 bytes in the used figure, so the comparison with
  // the baseline covers both blocks.
  L(empty).owned_block = NewZeroed(64);
  RefCounted16ReleaseL(empty);
  EXPECT_EQ(UsedBytes(), before);

  // Kind 5 holding an object and a parameter record: both released with it.
  const uint32_t object = NewObject(Bits::kWantsExtension);
  // The reference count is the object's first halfword. At 1, the reference the link gives back is
  // the last one, so the object has to go too.
  At<be<uint16_t>>(object) = 1;
  const uint32_t full = NewLink(LinkRecordKind::kObjectAndParameters);
  L(full).object = object;
  L(full).parameters = StreamRecord264Create();
  At<be<uint16_t>>(L(full).parameters) = 1;
  RefCounted16ReleaseL(full);
  EXPECT_EQ(UsedBytes(), before);

  // Kind 3: the object is only let go.
  const uint32_t kept = NewObject(Bits::kWantsExtension);
  // Taken while the object exists: the figure matches again only if the link record goes and the
  // object stays allocated.
  const uint32_t with_object = UsedBytes();
  const uint32_t borrowing = NewLink(LinkRecordKind::kGameObject);
  L(borrowing).borrowed_object = kept;
  RefCounted16ReleaseL(borrowing);
  EXPECT_EQ(UsedBytes(), with_object);
  EXPECT_EQ(Type(kept), Bits::kWantsExtension) << "the object lives on";
}

TEST_F(LinkRecordsTest, ANonLastReleaseOnlyLowersTheCountAndAReleaseAtZeroKeepsTheRecord) {
  struct Case {
    const char* name;
    uint16_t count;
    uint16_t after;
  };
  // The count is 16 bits wide and is lowered even from zero, so 0 - 1 wraps to 0xFFFF. Only a
  // count that arrives at 0 frees, and neither 1 nor 0xFFFF does.
  const Case cases[] = {{"count 2", 2, 1}, {"count 0: a double release", 0, 0xFFFF}};
  orvix::test::LogCapture log;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t link = NewLink(LinkRecordKind::kGameObject, c.count);
    const uint32_t object = NewObject(Bits::kWantsExtension);
    L(link).borrowed_object = object;
    L(link).owned_block = NewZeroed(32);
    const uint32_t area = NewZeroed(sizeof(CountedAreaRecord));
    At<CountedAreaRecord>(area).count = c.count;
    At<CountedAreaRecord>(area).block = NewZeroed(32);
    // Read after all blocks of the case exist, so a freed record or block of either kind would
    // show as a lower figure.
    const uint32_t used = UsedBytes();
    RefCounted16ReleaseL(link);
    CountedAreaRecordRelease(area);
    EXPECT_EQ(UsedBytes(), used) << "nothing freed";
    EXPECT_EQ(L(link).count, c.after);
    EXPECT_EQ(L(link).borrowed_object, object);
    EXPECT_EQ(At<CountedAreaRecord>(area).count, c.after);
  }
  // The second case releases two records from count 0, one of each kind, and the capture spans
  // both. The check is an upper bound, so no message at all passes too.
  EXPECT_LE(log.Count("released at count 0"), 1u) << "logged once";
}

TEST_F(LinkRecordsTest, ACountedAreaRecordFreesOnlyTheBlocksItsWordsSayItOwns) {
  // Allocated before the baseline and meant to survive. If the release freed it as well, the used
  // bytes would end below the baseline.
  const uint32_t not_owned = NewZeroed(16);
  const uint32_t before = UsedBytes();
  const uint32_t record = NewZeroed(sizeof(CountedAreaRecord));
  CountedAreaRecord& r = At<CountedAreaRecord>(record);
  r.count = 1;
  r.block = NewZeroed(40);
  // Each block is paired with a word: first_owned 1 lets the release free the 24 bytes,
  // second_owned 0 makes it leave the 16 bytes alone. The 40-byte block and the array in words
  // have no such word and go with the record.
  r.first_owned = 1;
  r.first_block = NewZeroed(24);
  r.second_owned = 0;
  r.second_block = not_owned;
  At<CountedAreaRecord>(record).words.data = NewZeroed(64);
  At<CountedAreaRecord>(record).words.capacity = 16;
  CountedAreaRecordRelease(record);
  EXPECT_EQ(UsedBytes(), before) << "the block behind a zero word is left to its owner";
}

TEST_F(LinkRecordsTest, TheCollectorMovesALinkRecordWithItsBlockAndTheObjectsOfItsKind) {
  struct Case {
    const char* name;
    uint8_t kind;
  };
  const Case cases[] = {{"kind 3", LinkRecordKind::kGameObject},
                        {"kind 4", LinkRecordKind::kSoundSide},
                        {"kind 5", LinkRecordKind::kObjectAndParameters},
                        {"no kind", 9}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Allocated first and freed before the collection, which leaves a hole below everything else
    // in the case. The live blocks can then slide down, and the checks for a lower address depend
    // on that.
    const uint32_t gap = NewZeroed(4096);
    const uint32_t link = NewLink(c.kind);
    // The qualified names choose between two inherited NewObject functions. This one takes a
    // number and a size and makes a block that PatternIntact can check after the move; the other
    // takes a type word.
    const uint32_t block = test::CollectorTest::NewObject(uint32_t(c.kind) + 1, 48);
    const uint32_t object = test::GameObjectTest::NewObject(Bits::kWantsExtension);
    const uint32_t sound_block = test::CollectorTest::NewObject(40u + c.kind, 32);
    const uint32_t sound = NewZeroed(8);
    // The sound-side record points to a further block from offset 4, so the collector has to
    // follow two steps from the link to keep it.
    At<be<uint32_t>>(sound + 4) = sound_block;
    const uint32_t parameters = StreamRecord264Create();
    L(link).owned_block = block;
    // Only the fields that belong to the kind get a real address and the rest get 0x1FFF. With
    // kind 3, borrowed_object must move while the other three words stay 0x1FFF; with kind 9 all
    // four stay and only the owned block moves.
    L(link).borrowed_object = c.kind == LinkRecordKind::kGameObject ? object : 0x1FFF;
    L(link).sound_side = c.kind == LinkRecordKind::kSoundSide ? sound : 0x1FFF;
    L(link).object = c.kind == LinkRecordKind::kObjectAndParameters ? object : 0x1FFF;
    L(link).parameters = c.kind == LinkRecordKind::kObjectAndParameters ? parameters : 0x1FFF;
    {
      core::HeapLockScope lock;
      core::HeapFree(gap);
    }
    be<uint32_t> root = link;
    SetRoots([&] {
      // The root is relocated first and its new address is what gets marked, since marking works
      // on the record's fields at their new place.
      const uint32_t moved = core::GcRelocateField(root);
      GcMarkLinkedRecord(moved);
      GcMarkLinkedRecord(moved);  // marked already: nothing walked twice
    });
    core::GcCollect();
    // Stops the test if the record has not moved, because each check below reads through the new
    // root.
    ASSERT_LT(uint32_t(root), link);
    const LinkRecord& m = L(root);
    EXPECT_LT(m.owned_block, block);
    EXPECT_TRUE(PatternIntact(m.owned_block));
    const auto moved_if = [&](uint8_t kind, uint32_t value, uint32_t original) {
      if (c.kind == kind) {
        EXPECT_LT(value, original);
      } else {
        EXPECT_EQ(value, 0x1FFFu) << "a plain number is left alone";
      }
    };
    moved_if(LinkRecordKind::kGameObject, m.borrowed_object, object);
    moved_if(LinkRecordKind::kSoundSide, m.sound_side, sound);
    moved_if(LinkRecordKind::kObjectAndParameters, m.object, object);
    moved_if(LinkRecordKind::kObjectAndParameters, m.parameters, parameters);
    if (c.kind == LinkRecordKind::kSoundSide) {
      EXPECT_TRUE(PatternIntact(At<be<uint32_t>>(m.sound_side + 4))) << "the sound-side record's block kept";
    }
    EXPECT_TRUE(test::CheckHeapInvariants());
  }
}

TEST_F(LinkRecordsTest, TheLinkHookSetsTheBitOnlyWhenClearAndClearingKeepsTheStoredWord) {
  // The bit already set: the link is stored, the type word is not applied again.
  const uint32_t linked = NewObject(Bits::kWantsExtension | Bits::kContactsEnabled);
  // Kept so that the real word can be put back once 0x4000, which is a plain number and no record,
  // has served its check.
  const uint32_t contacts = At<ObjectExtension>(Object(linked).ext).contacts;
  LinkSetWithTypeBit(linked, 0x4000);
  EXPECT_EQ(Type(linked), Bits::kWantsExtension | Bits::kContactsEnabled);
  EXPECT_EQ(At<ObjectExtension>(Object(linked).ext).contacts, 0x4000u);
  // Restored before the clearing call, so that clearing the bit meets the contacts word that
  // belongs to the object.
  At<ObjectExtension>(Object(linked).ext).contacts = contacts;
  // Clearing with the bit set clears it; clearing with the bit clear changes nothing.
  LinkSetWithTypeBit(linked, 0);
  EXPECT_EQ(Type(linked), Bits::kWantsExtension);
  const uint32_t plain = NewObject(Bits::kWantsExtension);
  // Here the word is set while the type bit is clear. The hook finds nothing to clear and returns
  // without touching the word, so 0x5000 survives a call that passes 0.
  At<ObjectExtension>(Object(plain).ext).contacts = 0x5000;
  LinkSetWithTypeBit(plain, 0);
  EXPECT_EQ(Type(plain), Bits::kWantsExtension);
  EXPECT_EQ(At<ObjectExtension>(Object(plain).ext).contacts, 0x5000u) << "the stored word stays";
}

TEST_F(LinkRecordsTest, TheFlagHookMirrorsTheRecordFlagButNeverClearsWhileTheRecordIsThere) {
  struct Case {
    const char* name;
    bool record;
    uint8_t flag_byte;
    uint32_t type_before;
    uint32_t type_after;
  };
  constexpr uint32_t kBase = Bits::kWantsExtension;
  // Only bit 0 of the flag byte counts: 0x01 sets the type bit, while 0xFE, with every other bit
  // set, leaves it as it was. The bit is cleared only when there is no record.
  const Case cases[] = {
      {"no record: cleared", false, 0, kBase | Bits::kCarriedBit20, kBase},
      {"no record, already clear", false, 0, kBase, kBase},
      {"flag set: set", true, 0x01, kBase, kBase | Bits::kCarriedBit20},
      {"flag clear: kept set", true, 0xFE, kBase | Bits::kCarriedBit20, kBase | Bits::kCarriedBit20},
      {"flag clear: kept clear", true, 0x00, kBase, kBase},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t object = NewObject(c.type_before);
    const uint32_t record = c.record ? NewZeroed(8) : 0;
    // The flag is read from offset 3, the low byte of the record's first big-endian word.
    if (record != 0) At<uint8_t>(record + 3) = c.flag_byte;
    At<ObjectExtension>(Object(object).ext).physics_side = record;
    LinkFlagSyncTypeBit(object);
    EXPECT_EQ(Type(object), c.type_after);
    // Unhooks the 8-byte block, which is no full physics-side record, before the object is used or
    // torn down any further.
    At<ObjectExtension>(Object(object).ext).physics_side = 0;
  }
}

}  // namespace
}  // namespace tarn::objects
