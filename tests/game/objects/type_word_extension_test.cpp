// The type word's extension groups: the extension comes and goes with the bits that need it, each
// part on it is made and torn down with its bit, a part the heap refuses leaves its bit clear, the
// instance table's lists stay whole, and the collector follows an object that has every part.
#include "game/objects/object_extension.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "game/core/heap.h"
#include "game/core/heap_block.h"
#include "game/core/heap_collector.h"
#include "game/objects/game_object.h"
#include "game/objects/locked_vector.h"
#include "game/objects/object_marks.h"
#include "game/objects/object_services.h"
#include "game/physics/slot_table.h"
#include "game/physics/shape_list.h"
#include "game/render/effects/parts_object.h"
#include "game/render/lights/loaded_record.h"
#include "game/render/render_object.h"
#include "game/script/component_set.h"
#include "game/sound/sound_front_end.h"
#include "game/types/instance_layer.h"
#include "orvix/console/virtual_memory.h"
#include "tests/support/game_object_fixture.h"

namespace tarn::objects {
namespace {

using Bits = ObjectTypeBits;
using orvix::be;
using physics::TubeInstance;
using physics::SlotTable;

// Fixture with a slot table, a stand-alone physics-side record and a heap that can be filled up on
// demand. Many tests compare UsedBytes before and after a change of the type word, so whatever is
// allocated between the two readings must be released again.
class TypeWordExtensionTest : public test::GameObjectTest {
 protected:
  void SetUp() override {
    GameObjectTest::SetUp();
    sound::SoundLockStaticInit();
    ObjectLockStaticInit();
    // Allocated once here, so that taking a reading in UsedBytes does not change the number it
    // reads.
    summary_ = NewZeroed(sizeof(core::HeapSummaryRecord));
  }

  uint32_t UsedBytes() {
    core::HeapSummary(summary_);
    return At<core::HeapSummaryRecord>(summary_).used_bytes;
  }
  // Looks the extension up anew on each call and needs ext to be nonzero. A reference kept from it
  // is good only while the object keeps that extension and no collection moves it.
  ObjectExtension& Ext(uint32_t object) { return At<ObjectExtension>(Object(object).ext); }

  // A table whose slots are all on the free list, in index order; it becomes the game's table.
  uint32_t NewSlotTable() {
    const uint32_t table = NewZeroed(sizeof(SlotTable));
    physics::SlotTableReset(table);
    *physics::g_slot_table = table;
    // The game's pointer now names this table, so a test that calls this once per case gets slot
    // indices that start at 0 again each time.
    return table;
  }
  // Goes through the game's pointer on each call and therefore follows a table that was replaced
  // or moved.
  SlotTable& Table() { return At<SlotTable>(*physics::g_slot_table); }

  // A physics-side record with one count and pieces of one count each.
  uint32_t NewPhysicsSide(uint8_t pieces) {
    const uint32_t record = NewZeroed(sizeof(physics::ShapeList));
    physics::ShapeList& r = At<physics::ShapeList>(record);
    r.reference_count = 1;
    r.entry_count = pieces;
    // With no pieces, entries keeps the 0 it got from the zeroed allocation, so a record without
    // pieces has no array to release.
    if (pieces != 0) {
      r.entries = NewZeroed(4u * pieces);
      for (uint32_t i = 0; i < pieces; ++i) {
        const uint32_t piece = NewZeroed(16);
        // A piece starts with its own 16-bit count. At 1, releasing the record once is enough to
        // free the piece as well.
        At<be<uint16_t>>(piece) = 1;
        // The entries are big-endian guest addresses of 4 bytes, so piece i is stored at entries +
        // 4 * i.
        At<be<uint32_t>>(r.entries + 4 * i) = piece;
      }
    }
    return record;
  }

  // Leaves no room in the heap; a block of hole bytes allocated first is given back, so that the
  // next allocation of that size (and only it) still succeeds.
  void ExhaustHeap(uint32_t hole = 0) {
    // The hole is taken while there is still room and freed only after the filling, which leaves
    // it as the one gap. Freed earlier, it would be swallowed by the filler blocks.
    const uint32_t kept = hole != 0 ? core::NewLocked(hole) : 0u;
    ReserveFreeSpace(orvix::console::kUserRangeStart, orvix::console::kUserRangeEnd);
    // Each size is allocated until it fails, then halved, from 1 MB down to 16 bytes, so the large
    // blocks take the bulk of the space and the small ones the leftovers.
    for (uint32_t size = 0x100000; size >= 16; size /= 2) {
      for (uint32_t block; (block = core::NewLocked(size)) != 0;) filler_.push_back(block);
    }
    if (kept != 0) core::HeapFreeLocked(kept);
  }
  // Needed after each ExhaustHeap, before anything else has to allocate. The list is cleared so
  // that the next round in a loop does not free the same blocks twice.
  void ReleaseHeap() {
    for (uint32_t block : filler_) core::HeapFreeLocked(block);
    filler_.clear();
    UnblockFreeSpace();
  }

  uint32_t summary_ = 0;

 private:
  std::vector<uint32_t> filler_;
};

using ExtensionSlot = be<uint32_t> ObjectExtension::*;

// Runs each extension bit through the same cycle: set it, check the bit, the extension and the
// slot, clear the whole word, then compare the heap with its state before.
TEST_F(TypeWordExtensionTest, EachPartComesWithItsBitAndGoesWithItLeavingTheHeapAsItWas) {
  NewSlotTable();
  const struct {
    const char* name;
    // The full word to apply: the bit under test together with the bits its part relies on, such
    // as kPlaced for the loaded record or kBoundsBox for the touch record.
    uint32_t wanted;
    uint32_t bit;
    ExtensionSlot slot;  // the part's slot, nullptr for a bit without one
    bool made;           // the type word makes the part (else others install it)
  } cases[] = {
      {"physics-side record", Bits::kPhysicsSide, Bits::kPhysicsSide, &ObjectExtension::physics_side, false},
      {"linked-object array", Bits::kObjectArray, Bits::kObjectArray, &ObjectExtension::object_array, true},
      {"loaded record", Bits::kPlaced | Bits::kLoadedRecord, Bits::kLoadedRecord, &ObjectExtension::loaded_record, true},
      {"parts object", Bits::kPlaced | Bits::kPartsObject, Bits::kPartsObject, &ObjectExtension::parts, true},
      {"render-list flag", Bits::kRenderObject | Bits::kAttachable, Bits::kAttachable, nullptr, false},
      {"component set", Bits::kComponentSet, Bits::kComponentSet, &ObjectExtension::component_set, false},
      {"touch record", Bits::kBoundsBox | Bits::kRecord216, Bits::kRecord216, &ObjectExtension::record216, true},
      {"sound emitter", Bits::kSoundRecord, Bits::kSoundRecord, &ObjectExtension::sound_emitter, true},
      {"child table", Bits::kChildTable, Bits::kChildTable, &ObjectExtension::child_table, false},
      {"word 48", Bits::kExtWord48, Bits::kExtWord48, &ObjectExtension::word48, false},
      {"contact list", Bits::kContactsEnabled, Bits::kContactsEnabled, &ObjectExtension::contacts, false},
      {"manager-list record", Bits::kManagerList, Bits::kManagerList, &ObjectExtension::manager_list, true},
      {"batch binding", Bits::kEffectTree, Bits::kEffectTree, &ObjectExtension::batch_binding, true},
      {"bytes 56 and 57", Bits::kExtBytes56, Bits::kExtBytes56, nullptr, false},
      {"area-side record", Bits::kAreaQuery, Bits::kAreaQuery, &ObjectExtension::area_side, true},
      {"instance-table entry", Bits::kInstanceEntry, Bits::kInstanceEntry, &ObjectExtension::instance_entry, true},
      {"the extension alone", Bits::kWantsExtension, Bits::kWantsExtension, nullptr, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t object = NewObject(0);
    const uint32_t before = UsedBytes();
    GameObjectApplyTypeWord(object, c.wanted);
    const GameObject& o = Object(object);
    EXPECT_EQ(o.type & (c.bit | Bits::kExtension), c.bit | Bits::kExtension);
    ASSERT_NE(o.ext, 0u);
    // For a part that others install, the slot must be 0 here although its bit is set: the bit
    // only says that the slot may be filled.
    if (c.slot != nullptr) { EXPECT_EQ(uint32_t(Ext(object).*c.slot) != 0, c.made); }
    GameObjectApplyTypeWord(object, 0);
    EXPECT_EQ(o.type, 0u);
    EXPECT_EQ(o.ext, 0u);
    // The reading before was taken with the object already made, so this covers the extension and
    // the part but not the object itself.
    EXPECT_EQ(UsedBytes(), before);
  }
  // Attaching builds no instance: a slot without instance data stays taken until the table's reset.
  EXPECT_EQ(Table().used_head, 0);
  // Only the instance-table case takes a slot, slot 0. It stays at the head of the used list,
  // which leaves slot 1 as the first free one.
  EXPECT_EQ(Table().free_head, 1);
  EXPECT_EQ(Table().slots[0].owner, 0u) << "the slot forgot its object";
}

// Checks the stored word against the wanted one. Bits 24 and 26 need an extension only on a
// counted entry, and kExtension is worked out from the other bits: asking for it with kPlaced
// alone stores just kPlaced.
TEST_F(TypeWordExtensionTest, TheExtensionFollowsTheBitsThatNeedItAndTheKind) {
  const struct {
    const char* name;
    uint32_t wanted;
    uint8_t kind;
    uint32_t stored;
  } cases[] = {
      {"a carried bit alone", Bits::kCarriedBit20, 0, Bits::kCarriedBit20},
      {"bit 24 alone", Bits::kCarriedBit24, 0, Bits::kCarriedBit24},
      {"bit 26 alone", Bits::kCarriedBit26, 0, Bits::kCarriedBit26},
      {"bit 24 of a counted entry", Bits::kCarriedBit24, GameObjectKind::kCountedEntry,
       Bits::kCarriedBit24 | Bits::kExtension},
      {"bit 26 of a counted entry", Bits::kCarriedBit26, GameObjectKind::kCountedEntry,
       Bits::kCarriedBit26 | Bits::kExtension},
      {"the extension bit is no need of its own", Bits::kExtension | Bits::kPlaced, 0, Bits::kPlaced},
      {"the wish for one", Bits::kWantsExtension, 0, Bits::kWantsExtension | Bits::kExtension},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t object = NewObject(0);
    // Must be set before the word is applied, since the same bits give different results for
    // different kinds.
    Object(object).kind = c.kind;
    GameObjectApplyTypeWord(object, c.wanted);
    EXPECT_EQ(Object(object).type, c.stored);
    EXPECT_EQ(Object(object).ext != 0, (c.stored & Bits::kExtension) != 0);
  }
}

TEST_F(TypeWordExtensionTest, ThePartsOthersInstallAreReleasedWithTheirBits) {
  // kWantsExtension stays in the word throughout, so the extension outlives the parts and its
  // emptied slots can still be read at the end.
  const uint32_t object = NewObject(Bits::kWantsExtension);
  const uint32_t before = UsedBytes();
  const uint32_t parts_word =
      Bits::kWantsExtension | Bits::kPhysicsSide | Bits::kComponentSet | Bits::kContactsEnabled | Bits::kChildTable;
  GameObjectApplyTypeWord(object, parts_word);
  const uint32_t child = NewObject(Bits::kPlaced);
  // The single count stands for the table's hold on the child, so the child goes when the table
  // lets go of it.
  Object(child).count = 1;
  // The first entry is 0 on purpose: releasing the table has to cope with an empty place before a
  // used one.
  SetChildren(object, {0, child});
  Ext(object).physics_side = NewPhysicsSide(2);
  Ext(object).component_set = script::ComponentSetCreate(0);
  Ext(object).contacts = LockedVectorCreate();
  GameObjectApplyTypeWord(object, Bits::kWantsExtension);
  EXPECT_EQ(Object(object).type, Bits::kWantsExtension | Bits::kExtension);
  for (ExtensionSlot slot : {&ObjectExtension::physics_side, &ObjectExtension::component_set,
                             &ObjectExtension::contacts, &ObjectExtension::child_table}) {
    EXPECT_EQ(Ext(object).*slot, 0u);
  }
  EXPECT_EQ(UsedBytes(), before) << "the record, its pieces, the set, the list, the table and its child are gone";
}

// With a count of 2, clearing the bit must lower it to 1 and leave the record in place, which is
// why the test can still read it afterwards.
TEST_F(TypeWordExtensionTest, ASharedPhysicsSideRecordOnlyLosesOneCount) {
  const uint32_t object = NewObject(Bits::kPhysicsSide);
  const uint32_t record = NewPhysicsSide(0);
  At<physics::ShapeList>(record).reference_count = 2;
  Ext(object).physics_side = record;
  GameObjectApplyTypeWord(object, 0);
  EXPECT_EQ(At<physics::ShapeList>(record).reference_count, 1u);
}

TEST_F(TypeWordExtensionTest, TheSlotsOthersFillStartEmptyWhenTheirBitIsSet) {
  const uint32_t object = NewObject(Bits::kWantsExtension);
  ObjectExtension& e = Ext(object);
  // These values are no addresses. They stand in the slots while the bits are clear, so setting
  // the bits must overwrite them with 0 and not treat them as old parts to release.
  e.component_set = 0x1111;
  e.contacts = 0x2222;
  e.word48 = 0x3333;
  e.byte56 = 0x44;
  e.byte57 = 0x55;
  GameObjectApplyTypeWord(object, Bits::kWantsExtension | Bits::kComponentSet | Bits::kContactsEnabled |
                                      Bits::kExtWord48 | Bits::kExtBytes56);
  EXPECT_EQ(e.component_set, 0u);
  EXPECT_EQ(e.contacts, 0u);
  EXPECT_EQ(e.word48, 0u);
  EXPECT_EQ(e.byte56, 0);
  EXPECT_EQ(e.byte57, 0);
}

TEST_F(TypeWordExtensionTest, EveryExtensionBitAtOnceComesAndGoesAndTheExtensionGoesLast) {
  NewSlotTable();
  // The bits that parts depend on: kPlaced for the loaded record and the parts object,
  // kRenderObject for the render-list flag, kBoundsBox for the touch record. They stay set, so the
  // reading of the heap includes what they own.
  constexpr uint32_t kBase = Bits::kPlaced | Bits::kRenderObject | Bits::kBoundsBox;
  const uint32_t object = NewObject(kBase);
  const uint32_t before = UsedBytes();
  GameObjectApplyTypeWord(object, kBase | Bits::kExtensionBits);
  EXPECT_EQ(Object(object).type, kBase | Bits::kExtensionBits | Bits::kExtension);
  // The nine slots that the type word fills by itself; the ones others fill are still empty at
  // this point.
  for (ExtensionSlot slot : {&ObjectExtension::object_array, &ObjectExtension::loaded_record, &ObjectExtension::parts,
                             &ObjectExtension::record216, &ObjectExtension::sound_emitter,
                             &ObjectExtension::manager_list, &ObjectExtension::batch_binding,
                             &ObjectExtension::area_side, &ObjectExtension::instance_entry}) {
    EXPECT_NE(Ext(object).*slot, 0u);
  }
  Ext(object).physics_side = NewPhysicsSide(0);
  SetChildren(object, {});
  // This refers to the entry inside the table and not to the extension, so it can still be read
  // after the extension is gone.
  TubeInstance& slot = At<TubeInstance>(Ext(object).instance_entry);
  slot.point_count = 1;  // instance data, so that the clear releases it
  GameObjectApplyTypeWord(object, kBase);
  EXPECT_EQ(Object(object).type, kBase);
  EXPECT_EQ(Object(object).ext, 0u);
  EXPECT_EQ(slot.point_count, 0u) << "the instance was released";
  EXPECT_EQ(Table().used_head, physics::kSlotListEnd) << "and its slot went back";
  EXPECT_EQ(At<render::RenderObject>(Object(object).render).flags & render::RenderObjectFlags::kLightList, 0u);
  EXPECT_EQ(UsedBytes(), before);
}

// Calls GameObjectApplyExtensionBits directly, so the rest of the type word is not applied first
// and a missing render object is not made on the way.
TEST_F(TypeWordExtensionTest, TheRenderListFlagNeedsTheRenderObjectInTheWord) {
  const uint32_t bare = NewObject(0);
  uint32_t word = Bits::kAttachable;
  GameObjectApplyExtensionBits(bare, word);
  EXPECT_EQ(Object(bare).type, 0u) << "no render object: the bit stays clear and no extension is kept";
  EXPECT_EQ(Object(bare).ext, 0u);

  const uint32_t shown = NewObject(Bits::kRenderObject);
  const render::RenderObject& r = At<render::RenderObject>(Object(shown).render);
  word = Bits::kRenderObject | Bits::kAttachable;
  GameObjectApplyExtensionBits(shown, word);
  EXPECT_EQ(Object(shown).type & Bits::kAttachable, Bits::kAttachable);
  EXPECT_NE(r.flags & render::RenderObjectFlags::kLightList, 0u);
  // The word keeps kRenderObject, so only the attachable bit goes: the render object survives with
  // its light-list flag cleared, and the extension goes because nothing else needs it.
  word = Bits::kRenderObject;
  GameObjectApplyExtensionBits(shown, word);
  EXPECT_EQ(Object(shown).type, Bits::kRenderObject);
  EXPECT_EQ(r.flags & render::RenderObjectFlags::kLightList, 0u);
}

// Both forms of the transform are tried. The records must point at the object's transform, and the
// parts object must also note whether it is a full matrix.
TEST_F(TypeWordExtensionTest, TheLoadedRecordAndThePartsTakeTheTransformInItsForm) {
  for (uint32_t form : {Bits::kPlaced, Bits::kPlaced | Bits::kFullTransform}) {
    SCOPED_TRACE(form);
    const uint32_t object = NewObject(form);
    // Set by hand so that the check at the end can see the bit being dropped.
    Object(object).state = ObjectStateBits::kUnbounded;
    GameObjectApplyTypeWord(object, form | Bits::kLoadedRecord | Bits::kPartsObject);
    const uint32_t transform = Object(object).transform;
    EXPECT_EQ(At<render::LoadedRecord>(Ext(object).loaded_record).matrix, transform);
    const render::PartsObject& parts = At<render::PartsObject>(Ext(object).parts);
    EXPECT_EQ(parts.owner_transform, transform);
    EXPECT_EQ((parts.flags & render::PartsObjectFlagBits::kFullMatrix) != 0, (form & Bits::kFullTransform) != 0);
    EXPECT_EQ(Object(object).state & ObjectStateBits::kUnbounded, 0) << "a light takes part in the bounds";
  }
}

TEST_F(TypeWordExtensionTest, TheLoadedRecordOrTheAnimationBitDropsTheListReset) {
  for (uint32_t bit : {Bits::kLoadedRecord, Bits::kAnimation}) {
    SCOPED_TRACE(bit);
    const uint32_t object = NewObject(0);
    Object(object).state = ObjectStateBits::kListReset;
    GameObjectApplyTypeWord(object, bit);
    EXPECT_EQ(Object(object).state & ObjectStateBits::kListReset, 0);
  }
  const uint32_t other = NewObject(0);
  Object(other).state = ObjectStateBits::kListReset;
  // The counterexample: an extension without the loaded record leaves the state word as it was, so
  // the reset is not dropped merely because an extension was made.
  GameObjectApplyTypeWord(other, Bits::kWantsExtension);
  EXPECT_EQ(Object(other).state, ObjectStateBits::kListReset);
}

TEST_F(TypeWordExtensionTest, ATouchRecordStartsFromItsDefaults) {
  // The extension is already there, so the touch record is the only thing the later call has to
  // allocate, and it can take the block freed below.
  const uint32_t object = NewObject(Bits::kBoundsBox | Bits::kWantsExtension);
  const uint32_t block = core::NewLocked(sizeof(ObjectRecord216));
  orvix::console::GuestMemset(block, 0xA5, sizeof(ObjectRecord216));
  core::HeapFreeLocked(block);  // the record takes this block, its unlisted bytes as they were
  GameObjectApplyTypeWord(object, Bits::kBoundsBox | Bits::kWantsExtension | Bits::kRecord216);
  // The checks on unset bytes mean nothing unless the record really reuses the filled block, so
  // the test stops here if it does not.
  ASSERT_EQ(uint32_t(Ext(object).record216), block);
  const ObjectRecord216& r = At<ObjectRecord216>(block);
  EXPECT_EQ(r.touching, 0);
  EXPECT_EQ(r.touched, 0u);
  EXPECT_EQ(r.unit16, 1.0f);
  EXPECT_EQ(r.byte30 | r.byte31 | r.byte96, 0);
  for (const auto& w : r.words20) EXPECT_EQ(w, 0);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(r.defaults32[i], kRecord216Defaults[i]);
  for (const auto& f : r.units60) EXPECT_EQ(f, 1.0f);
  for (const auto* run : {&r.vector4[0], &r.vector48[0]}) {
    for (int i = 0; i < 3; ++i) EXPECT_EQ(run[i], 0.0f);
  }
  for (const auto& f : r.floats72) EXPECT_EQ(f, 0.0f);
  for (const auto& f : r.floats128) EXPECT_EQ(f, 0.0f);
  // Still 0xA5, which shows that the record is set field by field and not zeroed as a whole; code
  // that uses these bytes must write them first.
  EXPECT_EQ(r.unset97[0], 0xA5);
  EXPECT_EQ(r.unset204[11], 0xA5);
}

TEST_F(TypeWordExtensionTest, AnObjectArrayStartsWithEightEmptySlots) {
  const uint32_t object = NewObject(0);
  GameObjectApplyTypeWord(object, Bits::kObjectArray);
  const ObjectExtension& e = Ext(object);
  EXPECT_EQ(e.object_capacity, 8u);
  EXPECT_EQ(e.object_count, 0u);
  // The heap's header lies 8 bytes before the address handed out. Eight slots of 4 bytes make 32,
  // and the block must be the size the heap gives for that request.
  EXPECT_EQ(At<core::HeapBlock>(e.object_array - 8).size(), core::HeapBlockSizeFor(32));
}

TEST_F(TypeWordExtensionTest, InstanceEntriesJoinTheHeadOfTheUsedList) {
  const uint32_t table = NewSlotTable();
  uint32_t objects[3];
  // The free list starts in index order, so objects 0, 1 and 2 get slots 0, 1 and 2.
  for (uint32_t& object : objects) object = NewObject(Bits::kInstanceEntry);
  const SlotTable& t = Table();
  EXPECT_EQ(t.used_head, 2);
  EXPECT_EQ(t.free_head, 3);
  for (int i = 0; i < 3; ++i) {
    const TubeInstance& entry = t.slots[i];
    EXPECT_EQ(Ext(objects[i]).instance_entry, physics::SlotAddress(table, i));
    EXPECT_EQ(entry.owner, objects[i]);
    EXPECT_EQ(entry.own_index, i);
    EXPECT_EQ(entry.render_object, Object(objects[i]).render);
    EXPECT_EQ(entry.point_count, 0u) << "attaching builds no instance";
    // Each new entry goes in front, so the list runs 2 -> 1 -> 0. Entry 1, for example, has next 0
    // and previous 2, while the two ends carry the markers for no next and no previous.
    EXPECT_EQ(entry.next, i == 0 ? physics::kSlotListEnd : uint8_t(i - 1));
    EXPECT_EQ(entry.previous, i == 2 ? physics::kSlotNoPrevious : uint8_t(i + 1));
  }
}

TEST_F(TypeWordExtensionTest, AReleasedEntryLeavesTheUsedListWholeAndHeadsTheFreeList) {
  // The used list runs 2 -> 1 -> 0: entry 2 has no previous, entry 0 no next.
  const struct {
    const char* name;
    int released;
    uint8_t used_head;
    std::vector<int> used_order;
  } cases[] = {
      {"the head: its next heads the list", 2, 1, {1, 0}},
      {"the middle", 1, 2, {2, 0}},
      {"the tail: no next entry to update", 0, 2, {2, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NewSlotTable();
    uint32_t objects[3];
    for (uint32_t& object : objects) object = NewObject(Bits::kInstanceEntry);
    const uint32_t entry = Ext(objects[c.released]).instance_entry;
    // Without this the entry would only be detached and the lists would stay as they are, as
    // AnEntryWithoutAnIndexOrLiveDataIsOnlyDetached shows.
    At<TubeInstance>(entry).point_count = 1;  // instance data
    GameObjectApplyTypeWord(objects[c.released], 0);
    const SlotTable& t = Table();
    EXPECT_EQ(t.used_head, c.used_head);
    std::vector<int> order;
    uint8_t previous = physics::kSlotNoPrevious;
    // Walks the next links and compares each previous link with the entry just left. It ends at a
    // value that is no index; the limit of 4 stops it if a broken link makes the list circular.
    for (uint8_t i = t.used_head; i < physics::kSlotCount && order.size() < 4; i = t.slots[i].next) {
      EXPECT_EQ(t.slots[i].previous, previous) << "entry " << int(i);
      order.push_back(i);
      previous = i;
    }
    EXPECT_EQ(order, c.used_order);
    EXPECT_EQ(t.free_head, c.released);
    // Three entries were taken, so slot 3 headed the free list; the released slot is put before
    // it.
    EXPECT_EQ(t.slots[c.released].next, 3) << "the old free head follows it";
    EXPECT_EQ(t.slots[c.released].owner, 0u);
    EXPECT_EQ(t.slots[c.released].point_count, 0u) << "its instance was released";
  }
}

// Giving an entry back takes both an index that is not negative and a nonzero point_count. If
// either is missing, the object and the entry lose their links to each other and nothing else
// changes.
TEST_F(TypeWordExtensionTest, AnEntryWithoutAnIndexOrLiveDataIsOnlyDetached) {
  const struct {
    const char* name;
    uint8_t index;
    uint8_t point_count;
  } cases[] = {
      {"a negative index", 0xFF, 1},
      {"no instance data", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NewSlotTable();
    const uint32_t object = NewObject(Bits::kInstanceEntry);
    TubeInstance& entry = At<TubeInstance>(Ext(object).instance_entry);
    entry.own_index = c.index;
    entry.point_count = c.point_count;
    // Keeping the extension lets the test read the emptied instance_entry slot.
    GameObjectApplyTypeWord(object, Bits::kWantsExtension);
    EXPECT_EQ(Ext(object).instance_entry, 0u);
    EXPECT_EQ(entry.owner, 0u);
    EXPECT_EQ(Table().used_head, 0) << "the table is not touched";
    EXPECT_EQ(Table().free_head, 1);
    EXPECT_EQ(entry.point_count, c.point_count) << "nothing released";
  }
}

TEST_F(TypeWordExtensionTest, WithoutAFreeEntryOrATableTheEntryBitStaysClear) {
  // Comes before NewSlotTable because the game must have no table yet. The entry bit was the only
  // need for an extension, so the extension goes as well.
  const uint32_t no_table = NewObject(Bits::kInstanceEntry);
  EXPECT_EQ(Object(no_table).type, 0u);
  EXPECT_EQ(Object(no_table).ext, 0u);
  NewSlotTable();
  // Marks the free list as empty without having to take every slot.
  Table().free_head = physics::kSlotListEnd;
  const uint32_t full = NewObject(Bits::kWantsExtension | Bits::kInstanceEntry);
  EXPECT_EQ(Object(full).type, Bits::kWantsExtension | Bits::kExtension);
  EXPECT_EQ(Ext(full).instance_entry, 0u);
}

TEST_F(TypeWordExtensionTest, AnExtensionTheHeapRefusesTakesEveryBitThatNeedsIt) {
  // Made while the heap still has room, since the bounds box has to exist before the filling
  // starts.
  const uint32_t object = NewObject(Bits::kBoundsBox);
  ExhaustHeap();
  GameObjectApplyTypeWord(object, Bits::kBoundsBox | Bits::kRecord216 | Bits::kWantsExtension | Bits::kCarriedBit20);
  // kRecord216 and kWantsExtension both go with the refused extension. kCarriedBit20 stays because
  // it needs none, and the bounds box was there before.
  EXPECT_EQ(Object(object).type, Bits::kBoundsBox | Bits::kCarriedBit20);
  EXPECT_EQ(Object(object).ext, 0u);
  ReleaseHeap();
}

// The extension fits into the hole, then the touch record finds no room. In the first case nothing
// else needs the new extension, so it is freed again; in the second kWantsExtension keeps it, with
// an empty slot for the record.
TEST_F(TypeWordExtensionTest, APartTheHeapRefusesLeavesItsBitClear) {
  const struct {
    const char* name;
    uint32_t also;
    uint32_t stored;
  } cases[] = {
      {"the extension goes with its only part", 0, Bits::kBoundsBox},
      {"the extension stays for another need", Bits::kWantsExtension,
       Bits::kBoundsBox | Bits::kWantsExtension | Bits::kExtension},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t object = NewObject(Bits::kBoundsBox);
    ExhaustHeap(sizeof(ObjectExtension));  // room for the extension, none for the touch record
    GameObjectApplyTypeWord(object, Bits::kBoundsBox | Bits::kRecord216 | c.also);
    EXPECT_EQ(Object(object).type, c.stored);
    EXPECT_EQ(Object(object).ext != 0, (c.stored & Bits::kExtension) != 0);
    if (Object(object).ext != 0) { EXPECT_EQ(Ext(object).record216, 0u); }
    ReleaseHeap();
  }
}

// Adds a collection whose roots are the test's own pointers, so a test can let an object move and
// then compare its slots.
class ExtensionMarkTest : public TypeWordExtensionTest {
 protected:
  // Takes object by reference because the collection may move it, and the caller goes on with the
  // new address. also_live comes by value: the block is kept, but the caller's copy of its address
  // is not updated.
  void CollectFrom(uint32_t& object, uint32_t also_live) {
    SetRoots([this, &object, also_live] {
      // A nonzero result is the new address; 0 means there is nothing to update, so the old value
      // must be kept.
      if (const uint32_t moved = core::GcRelocatePointer(object, 0); moved != 0) object = moved;
      // The summary record is a heap block too and nothing else refers to it, so it has to be a
      // root for UsedBytes to go on working.
      if (const uint32_t moved = core::GcRelocatePointer(summary_, 0); moved != 0) summary_ = moved;
      core::GcRelocateField(*physics::g_slot_table);
      // Runs after object has been updated, so the walk over its slots starts from the address it
      // has now.
      GcMarkChildren(object);
      if (also_live != 0) core::GcVisitObject(also_live);
    });
    core::GcCollect();
  }
  // Lists the slots that should move with the object, always in the same order so that two
  // snapshots can be compared by index. instance_entry is left out because it points into the slot
  // table, and the test checks it by itself.
  std::vector<uint32_t> Slots(uint32_t object) {
    const GameObject& g = Object(object);
    const ObjectExtension& x = Ext(object);
    return {g.record8,        g.transform,     g.render,       g.bounds,     g.ext,         x.loaded_record,
            x.component_set,  x.sound_emitter, x.parts,        x.physics_side, x.object_array, x.record216,
            x.child_table,    x.contacts,      x.manager_list, x.batch_binding, x.area_side};
  }
};

TEST_F(ExtensionMarkTest, AnObjectWithEveryPartHasEachSlotRelocatedAndItsRecordsMarked) {
  NewSlotTable();  // below the gap: it does not move
  // Allocated after the table and before the object, so freeing it later opens a hole below the
  // object's blocks and leaves the table where it is.
  const uint32_t gap = NewZeroed(4096);
  uint32_t object = NewObject(0xFFFFFFFF);
  Object(object).count = 1;
  // The type word leaves the slots of the parts others install empty, so they are filled here; the
  // loop below insists that no listed slot is 0.
  Ext(object).component_set = script::ComponentSetCreate(0);
  Ext(object).physics_side = NewPhysicsSide(0);
  Ext(object).contacts = LockedVectorCreate();
  SetChildren(object, {});
  // A first collection, with the gap kept, packs the holes the building left; the second then
  // moves every block above the gap by the gap's size.
  CollectFrom(object, gap);
  const std::vector<uint32_t> before = Slots(object);
  for (size_t i = 0; i < before.size(); ++i) ASSERT_NE(before[i], 0u) << "slot " << i;
  const uint32_t old_object = object;
  const uint32_t old_entry = Ext(object).instance_entry;
  core::HeapFreeLocked(gap);
  CollectFrom(object, 0);
  EXPECT_TRUE(test::CheckHeapInvariants());
  // Guards the subtraction below: the addresses are unsigned, so a move upwards would wrap, and
  // without any move the shift would be 0 and prove nothing.
  ASSERT_LT(object, old_object);
  // Measured on the object rather than taken as 4096, because a heap block also takes up room for
  // its header. All listed slots must have moved by this same distance.
  const uint32_t shift = old_object - object;
  const std::vector<uint32_t> after = Slots(object);
  for (size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i], before[i] - shift) << "slot " << i;
  EXPECT_EQ(Ext(object).instance_entry, old_entry) << "the table's entry is not a heap block of the object's";
  // The records' own links to the object's parts followed them.
  const uint32_t transform = Object(object).transform;
  EXPECT_EQ(At<render::LoadedRecord>(Ext(object).loaded_record).matrix, transform);
  EXPECT_EQ(At<render::PartsObject>(Ext(object).parts).owner_transform, transform);
  EXPECT_EQ(At<render::RenderObject>(Object(object).render).transform, transform);
  EXPECT_EQ(At<types::InstanceLayer>(Ext(object).manager_list).owner, object);
}

}  // namespace
}  // namespace tarn::objects
