// The engine singletons of the triple list's start-up and the two later steps: their first
// values, their loaders, a heap without room, and their collector root.
#include "game/characters/triple_list.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>

#include "game/app/grow_vector.h"
#include "game/characters/engine_setup.h"
#include "game/characters/physics_world.h"
#include "game/characters/variant_records.h"
#include "game/core/heap_collector.h"
#include "game/core/resource_registry.h"
#include "game/objects/bounds_manager.h"
#include "game/objects/creation/entry_load_0dec.h"
#include "game/physics/entry_load_0c6d.h"
#include "game/physics/object_id_list.h"
#include "orvix/console/virtual_memory.h"
#include "orvix/registration/guest_function.h"
#include "tests/support/game_object_fixture.h"
#include "tests/support/log_capture.h"

namespace tarn::characters {
namespace {

using orvix::be;

// The start-up steps under test leave their results in guest globals, so each test calls a step
// and then follows the global to the record it made. The registry built in SetUp receives the
// loaders that TripleListStartup registers.
class TripleListTest : public test::GameObjectTest {
 protected:
  void SetUp() override {
    GameObjectTest::SetUp();
    registry_ = NewZeroed(sizeof(core::ResourceRegistry));
    // The registry is initialised before the global names it, so nothing can reach it half built.
    core::ResourceRegistryInit(registry_);
    *core::g_resource_registry = registry_;
  }
  // Clears each global that SetUp or a test may have written, while the base fixture is still
  // standing.
  void TearDown() override {
    *core::g_resource_registry = 0;
    *objects::g_bounds_manager = 0;
    *g_engine_state = 0;
    *g_lookup_natives_object = 0;
    *physics::g_object_id_list = physics::IdList{};
    GameObjectTest::TearDown();
  }
  // The bytes that the block of a heap payload holds for it.
  uint32_t BlockBytes(uint32_t payload) { return UsableBytes(payload); }
  // A freed block of size bytes full of 0xCD, which the next allocation of that size takes: what
  // a creation leaves unwritten shows.
  uint32_t DirtyFreedBlock(uint32_t size) {
    // The block is filled before it is freed, as writing to it afterwards would touch memory that
    // belongs to the heap again. The tests that call this confirm the reuse by comparing the
    // returned address with that of the new record.
    const uint32_t block = core::NewLocked(size);
    // EXPECT is used because gtest's ASSERT macros only work in functions that return void.
    EXPECT_NE(block, 0u);
    orvix::console::GuestMemset(block, 0xCD, size);
    core::HeapFreeLocked(block);
    return block;
  }
  // The free address space is reserved first so that the heap cannot grow, and then the heap
  // itself is filled. Sizes halve from 16 MiB down to 8 bytes, each repeated until it fails, so
  // the smaller sizes use up what the larger ones left. The blocks are not kept track of and stay
  // allocated.
  void ExhaustHeap() {
    ReserveFreeSpace(orvix::console::kUserRangeStart, orvix::console::kUserRangeEnd);
    for (uint32_t size = 0x1000000; size >= 8; size /= 2) {
      while (core::NewLocked(size) != 0) {
      }
    }
  }

  uint32_t registry_ = 0;
};

TEST_F(TripleListTest, StartupMakesTheTripleListAndTheEngineStateAndRegistersThreeLoaders) {
  const uint32_t dirty = DirtyFreedBlock(sizeof(objects::BoundsManager));
  TripleListStartup();
  const uint32_t list = *objects::g_bounds_manager;
  // This proves that the record lies in the block full of 0xCD, so the zeros checked below were
  // written by the creation and were not there by chance.
  ASSERT_EQ(list, dirty);
  const objects::BoundsManager& t = At<objects::BoundsManager>(list);
  EXPECT_EQ(t.lowest_free, 0xFFFF) << "the index";
  EXPECT_EQ(t.epoch, 3) << "the stage byte";
  EXPECT_EQ(t.frame_counter, 0);
  EXPECT_EQ(float(t.growth_factor), objects::kBoundsGrowthFactor);
  // Fields joined by OR are zero only if each of them is, so one check covers the group; on a
  // failure it does not tell which field it was.
  EXPECT_EQ(t.axes[0] | t.axes[1] | t.axes[2] | t.objects | t.block24 | t.object_bytes | t.pair_bits, 0u);
  EXPECT_EQ(t.list_capacity | t.endpoint_count | t.object_capacity | t.object_slots | t.block24_count, 0);

  const uint32_t state = *g_engine_state;
  ASSERT_NE(state, 0u);
  const EngineStateRecord& e = At<EngineStateRecord>(state);
  EXPECT_EQ(e.flag0, 0);
  EXPECT_EQ(e.flag2, 0);
  ASSERT_NE(e.first_buffer, 0u);
  ASSERT_NE(e.second_buffer, 0u);
  EXPECT_NE(e.first_buffer, e.second_buffer);
  // The check is for at least the wanted size, since a heap block may be larger than what was
  // asked for.
  EXPECT_GE(BlockBytes(e.first_buffer), kEngineStateFirstBufferBytes);
  EXPECT_GE(BlockBytes(e.second_buffer), kEngineStateSecondBufferBytes);
  for (uint32_t row = 0; row < 4; ++row) {
    for (uint32_t column = 0; column < 4; ++column) {
      EXPECT_EQ(float(e.matrix.m[row][column]), row == column ? 1.0f : 0.0f) << row << ", " << column;
    }
  }

  struct Registration {
    uint16_t tag;
    uint32_t handler;
  };
  const Registration registrations[] = {
      {0x0DEC, TARN_GUEST_ADDRESS(EntryLoad0DEC)},
      {0x0DF4, TARN_GUEST_ADDRESS(VariantSetLoad)},
      {0x0C6D, TARN_GUEST_ADDRESS(EntryLoad0C6D)},
  };
  // Each tag must lead to the guest address of its own loader, so two swapped registrations would
  // fail as well.
  for (const Registration& r : registrations) {
    EXPECT_EQ(core::ResourceLoadHandlerFind(registry_, r.tag), r.handler) << std::hex << r.tag;
  }
}

TEST_F(TripleListTest, TheLoaderOfTag0DECBuildsNothing) {
  // The loader is called directly and twice, so a first call that left something behind would show
  // in the second.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(objects::EntryLoad0DEC(1, 0), 0u);
}

TEST_F(TripleListTest, TheLookupNativesObjectIsWrittenFieldByField) {
  const uint32_t dirty = DirtyFreedBlock(sizeof(LookupNativesObject));
  LookupNativesObjectCreate();
  const uint32_t object = *g_lookup_natives_object;
  // As with the bounds manager, the object must lie in the dirty block, or the zero checks below
  // would prove little.
  ASSERT_EQ(object, dirty);
  const LookupNativesObject& o = At<LookupNativesObject>(object);
  EXPECT_EQ(o.class_table, g_lookup_natives_class_table.address());
  EXPECT_EQ(std::memcmp(o.name, kLookupNativesName, kLookupNativesNameBytes), 0);
  EXPECT_EQ(o.word4 | o.list_a | o.list_b | o.word36 | o.word68, 0u);
  EXPECT_EQ(o.list_a_capacity | o.list_a_count | o.list_b_capacity | o.list_b_count, 0);
  for (const be<uint32_t>& w : o.words40) EXPECT_EQ(w, 0u);
  for (const be<uint32_t>& w : o.words380) EXPECT_EQ(w, 0u);
  // ASSERT stops at the first wrong byte, where EXPECT would report up to kLookupNativesTableBytes
  // failures.
  for (uint32_t i = 0; i < kLookupNativesTableBytes; ++i) ASSERT_EQ(o.table[i], 0) << i;
  EXPECT_EQ(o.last_byte, 0);
}

TEST_F(TripleListTest, TheIdVectorStartsEmptyWithRoomFor256Words) {
  IdVectorCreate();
  // This refers to the list in guest memory and is no copy, so the checks after the pushes see the
  // new count, capacity and data.
  const physics::IdList& v = *physics::g_object_id_list;
  EXPECT_EQ(v.count, 0u);
  EXPECT_EQ(v.tagged | v.spare | v.bound | v.removed_below_bound, 0u);
  ASSERT_EQ(v.capacity, kIdVectorCapacity);
  ASSERT_NE(v.data, 0u);
  EXPECT_GE(BlockBytes(v.data), 4 * kIdVectorCapacity);
  EXPECT_EQ(float(v.growth), objects::kBoundsGrowthFactor);
  const uint32_t data = v.data;
  // The ids run from 1 to 256, so the word at index i holds i + 1.
  for (uint32_t id = 1; id <= kIdVectorCapacity; ++id) ASSERT_TRUE(app::GrowVectorPush(physics::g_object_id_list.address(), id));
  EXPECT_EQ(uint32_t(v.data), data) << "256 ids fit the first storage";
  ASSERT_TRUE(app::GrowVectorPush(physics::g_object_id_list.address(), 0x101));
  EXPECT_EQ(v.count, kIdVectorCapacity + 1);
  EXPECT_GT(v.capacity, kIdVectorCapacity) << "the 257th grows it";
  // The data address is read again after the growth. Finding 256 at index 255 shows that the old
  // words were carried over into the new storage.
  EXPECT_EQ(At<be<uint32_t>>(v.data + 4 * 255), 256u);
}

TEST_F(TripleListTest, AHeapWithoutRoomLeavesNullsAndAnEmptyIdVector) {
  *g_lookup_natives_object = 0x1234;
  *physics::g_object_id_list = physics::IdList{0x4000, 8, 3, 2, 1.5f};
  // The capture must exist before the failing calls, or their messages would be missed. The
  // globals were given other values above, so the nulls found later must have been written.
  orvix::test::LogCapture log;
  ExhaustHeap();
  LookupNativesObjectCreate();
  IdVectorCreate();
  *g_engine_state = EngineStateCreate();
  // The reserved address space is given back before the checks, so a failing one cannot leave it
  // blocked.
  UnblockFreeSpace();
  EXPECT_EQ(*g_lookup_natives_object, 0u);
  const physics::IdList& v = *physics::g_object_id_list;
  EXPECT_EQ(v.data | v.capacity | v.count | v.tagged, 0u) << "no room claimed without storage";
  EXPECT_EQ(*g_engine_state, 0u);
  EXPECT_EQ(log.Count("no room for the id vector"), 1u);
  EXPECT_EQ(log.Count("no room for the engine state record"), 1u);
}

// Every record lies behind a hole: after the compaction each global and each pointer the root
// handles names the block's new place, once.
TEST_F(TripleListTest, TheRootMovesEveryGlobalAndTheSubBuffersToTheirBlocks) {
  // The hole is allocated before everything else and freed only once all records exist. The
  // compaction then has room in front of them to move them into.
  const uint32_t hole = core::NewLocked(8192);
  TripleListStartup();
  LookupNativesObjectCreate();
  IdVectorCreate();
  const uint32_t list = *objects::g_bounds_manager, state = *g_engine_state;
  const uint32_t natives = *g_lookup_natives_object, ids = physics::g_object_id_list->data;
  const uint32_t first = At<EngineStateRecord>(state).first_buffer, second = At<EngineStateRecord>(state).second_buffer;
  // A marker in the id storage, to show later that the contents moved along with the block.
  At<be<uint32_t>>(ids) = 0x51;
  core::HeapFreeLocked(hole);
  // Each of the six blocks also gets a word in the test's own root array. After the collection
  // those words hold the new addresses, which gives the test something independent to compare the
  // globals with.
  const size_t list_at = AddRoot(list, test::FieldKind::kWord), state_at = AddRoot(state, test::FieldKind::kWord);
  const size_t natives_at = AddRoot(natives, test::FieldKind::kWord), ids_at = AddRoot(ids, test::FieldKind::kWord);
  const size_t first_at = AddRoot(first, test::FieldKind::kWord), second_at = AddRoot(second, test::FieldKind::kWord);
  SetRoots([&] {
    MarkRootArray();
    TripleListGcMark();
  });
  core::GcCollect();

  const uint32_t before[] = {list, state, natives, ids, first, second};
  const size_t after[] = {list_at, state_at, natives_at, ids_at, first_at, second_at};
  for (size_t i = 0; i < std::size(after); ++i) {
    // If a block stayed where it was, a pointer that the root forgot would still be right and the
    // checks below would pass for nothing.
    ASSERT_NE(Root(after[i]), before[i]) << i << ": every block must move for the test to show";
  }
  EXPECT_EQ(*objects::g_bounds_manager, Root(list_at));
  EXPECT_EQ(*g_engine_state, Root(state_at));
  // The buffers are read through the state's new address, as the old one no longer names the
  // record.
  EXPECT_EQ(At<EngineStateRecord>(Root(state_at)).first_buffer, Root(first_at));
  EXPECT_EQ(At<EngineStateRecord>(Root(state_at)).second_buffer, Root(second_at));
  EXPECT_EQ(*g_lookup_natives_object, Root(natives_at));
  // The class table is not one of the moved blocks, so its address has to come through the
  // collection unchanged.
  EXPECT_EQ(At<LookupNativesObject>(Root(natives_at)).class_table, g_lookup_natives_class_table.address());
  EXPECT_EQ(physics::g_object_id_list->data, Root(ids_at));
  EXPECT_EQ(At<be<uint32_t>>(Root(ids_at)), 0x51u);
  EXPECT_TRUE(test::CheckHeapInvariants());
}

TEST_F(TripleListTest, TheRootLeavesNumbersBelow0x2000Alone) {
  // Just the root under test runs here, without the test's own root array.
  SetRoots([] { TripleListGcMark(); });
  // The smallest and the largest number below 0x2000. Neither may be taken for a block's address,
  // so the collection has to leave all four words as they are.
  for (const uint32_t number : {0u, 0x1FFFu}) {
    *objects::g_bounds_manager = number;
    *g_engine_state = number;
    *g_lookup_natives_object = number;
    physics::g_object_id_list->data = number;
    core::GcCollect();
    EXPECT_EQ(*objects::g_bounds_manager, number);
    EXPECT_EQ(*g_engine_state, number);
    EXPECT_EQ(*g_lookup_natives_object, number);
    EXPECT_EQ(physics::g_object_id_list->data, number);
  }
}

}  // namespace
}  // namespace tarn::characters
