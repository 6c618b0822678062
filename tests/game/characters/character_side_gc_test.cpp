// The collector and the character side: a script value's mark relocates the value and, once, its
// record's data word; a compaction moves the playback manager's records and the character-side
// record with its halves, and every pointer among them is found at its new place.
#include <gtest/gtest.h>

#include <vector>

#include "game/app/world_list_entries.h"
#include "game/app/world_record.h"
#include "game/characters/anim_events.h"
#include "game/characters/character_anim_update.h"
#include "game/characters/character_eval_record.h"
#include "game/characters/character_services.h"
#include "game/characters/character_side_record.h"
#include "game/characters/engine_setup.h"
#include "game/characters/playback/anim_manager.h"
#include "game/characters/playback/anim_pass_work.h"
#include "game/characters/playback/anim_record.h"
#include "game/characters/playback/anim_record_ops.h"
#include "game/characters/playback/playback_record.h"
#include "game/characters/clip_playback_state.h"
#include "game/physics/entry_handle_table.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/objects/game_object.h"
#include "orvix/console/heaps.h"
#include "orvix/console/memory_routines.h"
#include "tests/support/heap_fixture.h"
#include "tests/support/heap_walker.h"

namespace tarn::characters {
namespace {

using orvix::be;

// Puts the character side's records through real collections and checks that every reference the
// tests follow still leads to the right contents. The tests allocate a gap first, build their
// records behind it, free the gap and then collect, so the records slide to lower addresses.
// References are brought up to date by the callback given to SetRoots, which combines the routine
// under test with the fixture's root array. Addresses taken before a collection are stale
// afterwards, so the tests read the globals or the root entries again. Two further tests cover
// plain numbers and the release of both halves, and the last one runs whole update ticks around a
// compaction.
class CharacterSideGcTest : public test::CollectorTest {
 protected:
  void FreeLocked(uint32_t block) {
    core::HeapLockScope lock;
    core::HeapFree(block);
  }
};

TEST_F(CharacterSideGcTest, AScriptValueBelow8192IsNeitherChangedNorFollowed) {
  const uint32_t slot = core::NewLockedZeroed(4);
  // 8191 is the last value under the pointer limit of 8192. GcMarkValue is given the address of
  // the slot and judges the value stored in it.
  At<be<uint32_t>>(slot) = 8191;
  SetRoots([&] { GcMarkValue(slot); });
  core::GcCollect();
  EXPECT_EQ(At<be<uint32_t>>(slot), 8191u);
}

// The gap and the block behind it have the same size, so the data block moves to where that block
// was: relocating the data word a second time would send it to that block's new place.
TEST_F(CharacterSideGcTest, MarkingARecordTwiceRelocatesItsDataWordOnce) {
  // Leaving block headers aside, with the gap at 0 the next block is at 256 and the data at 512.
  // Once the gap is freed they move to 0 and 256. Relocating the data word again would look up 256
  // as an old address and yield 0.
  constexpr uint32_t kSize = 256;
  const uint32_t gap = core::NewLockedZeroed(kSize);
  const uint32_t before = core::NewLockedZeroed(kSize);
  const uint32_t data = core::NewLockedZeroed(kSize);
  const uint32_t record = core::NewLockedZeroed(sizeof(ScriptValueRecord));
  const uint32_t slots = core::NewLockedZeroed(8);
  At<ScriptValueRecord>(record).data = data;
  At<ScriptValueRecord>(record).words[0] = 0x5151;
  // Both slots name the same record, so marking the two slots reaches it twice.
  At<be<uint32_t>>(slots) = record;
  At<be<uint32_t>>(slots + 4) = record;
  const size_t data_root = AddRoot(data, test::FieldKind::kWord);
  const size_t record_root = AddRoot(record, test::FieldKind::kWord);
  const size_t slots_root = AddRoot(slots, test::FieldKind::kWord);
  FreeLocked(gap);
  uint32_t pushed = 0;
  SetRoots([&] {
    MarkRootArray();
    // The count is read after the root array has been marked, so that the difference covers only
    // what the two GcMarkValue calls push.
    const uint32_t count = core::g_gc_gray_stack->count;
    // Root(slots_root) is read after MarkRootArray has relocated it, so the slots are addressed at
    // their new place.
    GcMarkValue(Root(slots_root));
    GcMarkValue(Root(slots_root) + 4);
    pushed = core::g_gc_gray_stack->count - count;
  });
  core::GcCollect();
  ASSERT_EQ(Root(data_root), before) << "the data block took the place of the block before it";
  const uint32_t moved_record = Root(record_root);
  // The pattern written before the collection identifies the record, so the comparisons that
  // follow are made against the right block.
  ASSERT_EQ(At<ScriptValueRecord>(moved_record).words[0], 0x5151u);
  EXPECT_EQ(At<be<uint32_t>>(Root(slots_root)), moved_record);
  EXPECT_EQ(At<be<uint32_t>>(Root(slots_root) + 4), moved_record);
  EXPECT_EQ(At<ScriptValueRecord>(moved_record).data, Root(data_root));
  EXPECT_LE(pushed, 1u) << "a record is pushed at most once";
  EXPECT_TRUE(test::CheckHeapInvariants());
}

TEST_F(CharacterSideGcTest, ACompactionKeepsTheManagerTheTreeAndBothHalvesValid) {
  // Allocated before the startup so that the manager's blocks come to lie behind it and have room
  // to move down once it is freed.
  const uint32_t gap = core::NewLockedZeroed(0x4000);
  PlaybackManagerStartup();
  const uint32_t side = *g_character_side_record;
  ASSERT_NE(side, 0u);
  const uint32_t manager = *g_anim_manager;
  const uint32_t tree = *g_anim_standard_tree;
  uint32_t objects[3];
  size_t roots[3];
  for (uint32_t i = 0; i < 3; ++i) {
    objects[i] = core::NewLockedZeroed(sizeof(objects::GameObject));
    // Each object carries its own number, 0x100 to 0x102, so a list entry that leads to the wrong
    // object is caught even if its address looks plausible.
    At<objects::GameObject>(objects[i]).count = uint16_t(0x100 + i);
    roots[i] = AddRoot(objects[i], test::FieldKind::kWord);
  }
  CharacterSideRecord& r = At<CharacterSideRecord>(side);
  r.update_count = 3;
  for (uint32_t i = 0; i < 3; ++i) r.update_list[i] = objects[i];
  // This points into the side record itself, at entry 1 of its list, and not at the start of a
  // block. It has to keep its offset from the record when the record moves.
  r.halves[0].cursor = side + uint32_t(offsetof(CharacterSideRecord, update_list)) + 4;  // after a pass
  for (uint32_t h = 0; h < 2; ++h) {
    // The two halves get different numbers, 40 and 41 here and 70 and 71 in the entries, so lists
    // swapped between the halves would show.
    At<EventList>(r.halves[h].event_list).base_id = uint16_t(40 + h);
    At<EventListEntry>(At<EventList>(r.halves[h].event_list).entries).first_code = uint16_t(70 + h);
  }
  std::vector<uint16_t> node_list;
  {
    const uint32_t e = AnimEntryAtSlot(At<AnimStandardTree>(tree).entry_slot);
    ASSERT_NE(e, 0u);
    // The node list is copied into a native vector, which the collector does not touch, so the
    // order and values can be compared afterwards.
    for (uint32_t i = 0; i < At<AnimEntry>(e).node_list.count; ++i) {
      node_list.push_back(AnimU16ListAt(e + uint32_t(offsetof(AnimEntry, node_list)), i));
    }
    // More than one node is required, because the first one is the root and alone would say
    // nothing about the rest of the list.
    ASSERT_GT(node_list.size(), 1u);
  }
  FreeLocked(gap);
  SetRoots([&] {
    // The update list is relocated through the manager's mark and the same objects through the
    // root array. The two results must agree, which the comparison with Root checks.
    PlaybackManagerGcMark();
    MarkRootArray();
  });
  core::GcCollect();
  EXPECT_TRUE(test::CheckHeapInvariants());

  const uint32_t moved = *g_character_side_record;
  ASSERT_LT(moved, side);
  const CharacterSideRecord& m = At<CharacterSideRecord>(moved);
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(m.update_list[i], Root(roots[i])) << i;
    EXPECT_EQ(At<objects::GameObject>(m.update_list[i]).count, 0x100 + i);
  }
  EXPECT_EQ(m.halves[0].cursor, moved + offsetof(CharacterSideRecord, update_list) + 4);
  for (uint32_t h = 0; h < 2; ++h) {
    SCOPED_TRACE(h);
    const CharacterPassHalf& p = m.halves[h];
    const EventList& list = At<EventList>(p.event_list);
    EXPECT_EQ(list.base_id, 40 + h);
    EXPECT_EQ(list.capacity, kPassEventCapacity);
    EXPECT_EQ(At<EventListEntry>(list.entries).first_code, 70 + h);
    ASSERT_NE(p.eval_record, 0u);
    EXPECT_EQ(At<CharacterEvalRecord>(p.eval_record).skeleton_flag, 1);
    EXPECT_EQ(float(At<CharacterEvalRecord>(p.eval_record).layer_weight), kPoseUnit);
    ASSERT_NE(p.work, 0u);
    // The half and its work record each hold a reference to the same evaluation record. Both
    // copies have to be relocated, or the work record would go on using the old address.
    EXPECT_EQ(At<AnimPassWork>(p.work).eval_record, p.eval_record);
  }
  ASSERT_LT(uint32_t(*g_anim_manager), manager);
  const AnimManager& am = At<AnimManager>(*g_anim_manager);
  EXPECT_EQ(At<AnimNodePool>(am.node_pool).header.capacity, kAnimPoolCapacity);
  EXPECT_EQ(At<AnimLinkPool>(am.link_pool).header.capacity, kAnimPoolCapacity);
  ASSERT_LT(uint32_t(*g_anim_standard_tree), tree);
  const AnimStandardTree& t = At<AnimStandardTree>(*g_anim_standard_tree);
  const uint32_t entry = AnimEntryAtSlot(t.entry_slot);
  ASSERT_NE(entry, 0u);
  EXPECT_EQ(At<AnimEntry>(entry).root, t.root);
  EXPECT_EQ(AnimU16ListAt(entry + uint32_t(offsetof(AnimEntry, node_list)), 0), t.root);
  for (uint32_t i = 0; i < node_list.size(); ++i) {
    EXPECT_EQ(AnimU16ListAt(entry + uint32_t(offsetof(AnimEntry, node_list)), i), node_list[i]) << i;
  }

  PlaybackManagerShutdown();
  EXPECT_EQ(*g_character_side_record, 0u);
  EXPECT_EQ(*g_anim_manager, 0u);
  PlaybackManagerShutdown();  // nothing left: passed over
}

// Counts the blocks in use, leaving out those flagged fast, and checks the heap's invariants on
// every call. Two counts are comparable only if nothing else is allocated or freed between them.
uint32_t BlocksInUse() {
  test::HeapWalk walk;
  EXPECT_TRUE(test::CheckHeapInvariants(&walk));
  uint32_t n = 0;
  for (const test::WalkedBlock& b : walk.blocks) n += b.in_use && !b.fast ? 1 : 0;
  return n;
}

// Each half holds its event list with its entry block, its evaluation record, its work record and
// the work record's root cursor with a clip state on it: releasing both halves frees them all.
TEST_F(CharacterSideGcTest, ReleasingBothHalvesFreesEverythingTheyHold) {
  const uint32_t before = BlocksInUse();
  const uint32_t side = CharacterSideRecordCreate();
  ASSERT_NE(side, 0u);
  for (uint32_t h = 0; h < kPassHalfCount; ++h) {
    const CharacterPassHalf& p = At<CharacterPassHalf>(CharacterPassHalfAddress(side, h));
    ASSERT_TRUE(CharacterPassHalfReady(CharacterPassHalfAddress(side, h)));
    EXPECT_EQ(At<EventList>(p.event_list).capacity, kPassEventCapacity);
    EXPECT_EQ(At<AnimPassWork>(p.work).eval_record, p.eval_record);
    // The cursor is owned by the work record, so the clip state attached to it here can be freed
    // only if the release follows half, work record, cursor and clip state in turn.
    const uint32_t cursor = At<AnimPassWork>(p.work).root_cursor;
    ASSERT_NE(cursor, 0u);
    const uint32_t clip_state = core::NewLockedZeroed(sizeof(AnimLeafPlayback));
    // The state refers to no parameter entry, so its own block is all that the release has to give
    // back for it.
    At<AnimLeafPlayback>(clip_state).param_handle = physics::kNoEntryHandle;
    At<AnimLeafState>(cursor).cursor.leaf_playback = clip_state;
  }
  EXPECT_GT(BlocksInUse(), before);
  // The test reads h before the decrement, so with two halves the body runs for 1 and then 0, and
  // the unsigned counter ends the loop safely. The halves lie inside the side record, so its block
  // is freed only after both are released.
  for (uint32_t h = kPassHalfCount; h-- > 0;) CharacterSideRecordRelease(CharacterPassHalfAddress(side, h));
  core::HeapFreeLocked(side);
  EXPECT_EQ(BlocksInUse(), before);
}

// Ticks on both sides of a compaction: the world and its objects live outside the game heap, the
// objects' animation records and the character side inside it; the second tick's halves run on
// the moved records and walk the moved list.
TEST_F(CharacterSideGcTest, TicksBeforeAndAfterACompactionRunOnTheMovedRecords) {
  // An odd count gives the halves unequal shares: 5 / 2 is 2, so half 0 takes entries 0 and 1 and
  // half 1 takes entries 2 to 4.
  constexpr uint32_t kCharacters = 5;
  constexpr uint8_t kEveryStep = 0x20;
  const uint32_t gap = core::NewLockedZeroed(0x4000);
  PlaybackManagerStartup();
  const uint32_t world = orvix::console::GuestMalloc(sizeof(app::WorldRecord));
  orvix::console::GuestMemset(world, 0, sizeof(app::WorldRecord));
  const uint32_t entries = orvix::console::GuestMalloc(4 * kCharacters);
  std::vector<uint32_t> objects;
  for (uint32_t i = 0; i < kCharacters; ++i) {
    const uint32_t object = orvix::console::GuestMalloc(sizeof(objects::GameObject));
    orvix::console::GuestMemset(object, 0, sizeof(objects::GameObject));
    objects::GameObject& o = At<objects::GameObject>(object);
    o.type = objects::ObjectTypeBits::kAnimation;
    o.flags8 = kObjectActive;
    o.byte9 = kBehaviourIgnoresHold;
    o.anim = AnimRecordCreate();
    At<AnimRecord>(o.anim).state_flags = kEveryStep;
    At<be<uint32_t>>(entries + 4 * i) = object;
    objects.push_back(object);
  }
  app::WorldListRecord& list = At<app::WorldRecord>(world).kind_lists[app::kKindListCharacters];
  list.data = entries;
  list.capacity = kCharacters;
  list.count = kCharacters;
  const auto tick = [&] {
    // The time is set again at the start of each tick, so a zero afterwards proves that this tick
    // evaluated the object and is not left from the one before.
    for (const uint32_t o : objects) At<AnimRecord>(At<objects::GameObject>(o).anim).pending_time = 1.0f;
    CharacterAnimUpdate(world, 1.0f / 60.0f);
    // The update fills the list that both passes walk, so it has to run first. Each pass covers
    // only its own share, and both are needed before every object is evaluated.
    CharacterUpdatePass(0);
    CharacterUpdatePass(1);
    for (const uint32_t o : objects) {
      EXPECT_EQ(float(At<AnimRecord>(At<objects::GameObject>(o).anim).pending_time), 0.0f) << "evaluated";
    }
  };
  tick();
  const uint32_t side = *g_character_side_record;
  FreeLocked(gap);
  SetRoots([&] {
    PlaybackManagerGcMark();
    // The objects keep their addresses, but the records they point to move. Without this
    // relocation the second tick would read the animation records at their old places.
    for (const uint32_t o : objects) core::GcRelocateField(At<objects::GameObject>(o).anim);  // the objects' marks
    MarkRootArray();
  });
  core::GcCollect();
  EXPECT_TRUE(test::CheckHeapInvariants());
  const uint32_t moved = *g_character_side_record;
  ASSERT_LT(moved, side);
  tick();
  const CharacterSideRecord& r = At<CharacterSideRecord>(moved);
  // After two ticks of five characters the count is 5 and not 10, so the list is built anew in
  // each tick.
  ASSERT_EQ(r.update_count, int32_t(kCharacters));
  const uint32_t list_start = moved + uint32_t(offsetof(CharacterSideRecord, update_list));
  // The cursors stop where each half's share ends: 8 bytes into the list for half 0 and 20 bytes
  // for half 1. Both are measured from the moved record, so a cursor left over from the old place
  // would fail.
  EXPECT_EQ(r.halves[0].cursor, list_start + 4 * (kCharacters / 2));
  EXPECT_EQ(r.halves[1].cursor, list_start + 4 * kCharacters);
  for (uint32_t h = 0; h < kPassHalfCount; ++h) {
    EXPECT_EQ(At<AnimPassWork>(r.halves[h].work).eval_record, r.halves[h].eval_record);
    EXPECT_EQ(At<EventList>(r.halves[h].event_list).capacity, kPassEventCapacity);
  }
  PlaybackManagerShutdown();
}

}  // namespace
}  // namespace tarn::characters
