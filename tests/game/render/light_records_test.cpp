// Lights: creation defaults, the flag word's side effects, the free with its references and slot,
// the chain of type-4 links, the render set, the slot tables, and the collector's marks and
// relocation of lights, sets, lists and tables.
#include "game/render/lights/loaded_record.h"

#include <gtest/gtest.h>

#include <vector>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_block.h"
#include "game/core/heap_collector.h"
#include "game/math/curves/curve_resource.h"
#include "game/math/ufloat16.h"
#include "game/objects/game_object.h"
#include "game/render/gpu_resource.h"
#include "game/render/resources/cube_texture_set.h"
#include "orvix/console/memory_routines.h"
#include "tests/support/heap_fixture.h"

namespace tarn::render {
namespace {

using orvix::be;

// The slot tables are blocks in the heap under test, so they come up after the base fixture's
// set-up and are freed before its tear-down. A test may free them itself, since SlotTablesFree
// accepts tables that are already empty.
class LoadedRecordTest : public test::CollectorTest {
 protected:
  void SetUp() override {
    CollectorTest::SetUp();
    SlotTablesInit();
  }
  void TearDown() override {
    SlotTablesFree();
    CollectorTest::TearDown();
  }
  // Stands in for a guest record or array of the given byte size. A failed allocation is reported
  // but does not stop the test, and the caller then gets 0 back.
  uint32_t Zeroed(uint32_t size) {
    const uint32_t block = core::NewLockedZeroed(size);
    EXPECT_NE(block, 0u);
    return block;
  }
  LoadedRecord& L(uint32_t light) { return At<LoadedRecord>(light); }
  // The summary record is itself a heap block. It is allocated on the first call, before the
  // measurement, and then kept, so two readings both include it and can be compared directly. A
  // new record per call would make each later reading larger.
  uint32_t Used() {
    const uint32_t summary = summary_ != 0 ? summary_ : (summary_ = Zeroed(sizeof(core::HeapSummaryRecord)));
    core::HeapSummary(summary);
    return At<core::HeapSummaryRecord>(summary).used_bytes;
  }
  // A list of count pointer words.
  void FillList(core::ShortArray& list, std::vector<uint32_t> words) {
    // The words are stored big-endian, four bytes each. Count and capacity are both the number of
    // words, and an earlier data block of the list is not released here.
    const uint32_t data = Zeroed(uint32_t(words.size()) * 4);
    for (size_t i = 0; i < words.size(); ++i) At<be<uint32_t>>(data + uint32_t(i) * 4) = words[i];
    list = {data, uint16_t(words.size()), uint16_t(words.size())};
  }
  // Gives the light slot index (the tables grow to hold it).
  void Seat(uint32_t light, uint16_t slot) {
    // Writes both sides of the link, the table entry and the light's own slot. The slot must be
    // below the capacity, as just the count is raised: slot 5 in an empty table gives a count of
    // 6. A failed assertion leaves this helper but not the calling test.
    core::ShortArray& t = *g_record_slot_table;
    ASSERT_LT(slot, t.capacity);
    if (t.count <= slot) t.count = uint16_t(slot + 1);
    At<be<uint32_t>>(t.data + slot * 4u) = light;
    L(light).slot = slot;
  }
  // A game object whose light holder holds light.
  uint32_t Carrier(uint32_t light) {
    // The object starts with one reference. For light 0 the ext field stays 0, which is a
    // different case from a holder that is there but holds no light.
    const uint32_t object = Zeroed(sizeof(objects::GameObject));
    At<objects::GameObject>(object).count = 1;
    if (light != 0) {
      At<objects::GameObject>(object).ext = Zeroed(sizeof(objects::ObjectExtension));
      At<objects::ObjectExtension>(At<objects::GameObject>(object).ext).loaded_record = light;
    }
    return object;
  }
  uint16_t Packed(float value) {
    math::UFloat16 p;
    math::FloatToUFloat16(&p, value);
    return p.bits;
  }
  uint32_t summary_ = 0;
};

TEST_F(LoadedRecordTest, AFreshLightHasItsDefaults) {
  const uint32_t light = LoadedRecordCreate();
  ASSERT_NE(light, 0u);
  const LoadedRecord& r = L(light);
  EXPECT_EQ(r.flags, LightFlags::kLoaded);
  EXPECT_EQ(r.slot, kNoRecordSlot);
  EXPECT_EQ(r.state, 2);
  EXPECT_EQ(r.type, 0);
  EXPECT_EQ(r.load_count, 256);
  EXPECT_EQ(r.other_word, 0xAAAA);
  EXPECT_EQ(r.render_set_id, 0xFFFFFFFFu);
  EXPECT_EQ(r.pending_id, 0u);
  EXPECT_EQ(r.intensity, kLightUnitValue);
  EXPECT_EQ(r.intensity_factor, kLightUnitValue);
  EXPECT_EQ(r.extra_value, kExtraValueDefault);
  EXPECT_EQ(r.first_pair.low, kRangeLowDefault);
  EXPECT_EQ(r.second_pair.high, kRangeHighDefault);
  EXPECT_EQ(r.third_pair.low, kThirdLowDefault);
  EXPECT_EQ(r.third_pair.high, kThirdHighDefault);
  for (uint8_t b : r.cascade_update) EXPECT_EQ(b, 1);
  EXPECT_TRUE(r.first_list.data == 0u && r.first_list.count == 0u && r.second_list.capacity == 0u);
  EXPECT_TRUE(r.matrix == 0u && r.render_set == 0u && r.link_object == 0u && r.intensity_curve == 0u);
  LoadedRecordFree(light);
}

TEST_F(LoadedRecordTest, FlagChangesHaveTheirSideEffects) {
  const uint32_t light = LoadedRecordCreate();
  ASSERT_NE(light, 0u);
  LoadedRecord& r = L(light);
  const uint32_t used = Used();
  // The argument replaces the whole flag word, so this call also clears kLoaded.
  LoadedRecordSetFlags(light, LightFlags::kOwnsLists);
  EXPECT_EQ(Used(), used) << "setting the bit frees nothing";
  FillList(r.first_list, {0x4000, 0x5000});
  FillList(r.second_list, {0x6000});
  // kOwnsLists is missing from the new word, so the call takes it from set to clear. That
  // transition frees both list blocks and empties their records.
  LoadedRecordSetFlags(light, LightFlags::kClearedWithLists | LightFlags::kLoaded);
  EXPECT_EQ(r.flags, LightFlags::kLoaded) << "0x0200 goes with 0x0800";
  EXPECT_TRUE(r.first_list.data == 0u && r.first_list.count == 0u && r.first_list.capacity == 0u);
  EXPECT_TRUE(r.second_list.data == 0u && r.second_list.count == 0u);
  EXPECT_EQ(Used(), used);

  struct Case {
    uint8_t type;
    uint16_t old_flags, flags, expected_flags;
    uint8_t state;
    uint16_t packed;
  } cases[] = {
      {1, 0, LightFlags::kCascades, 0, 2, 0},
      {3, 0, LightFlags::kCascades, LightFlags::kCascades, 1, 0},
      {3, LightFlags::kCascades, LightFlags::kCascades, LightFlags::kCascades, 2, 0},
      {3, 0, 0x4800, 0x4800, 1, Packed(kDefaultShadowDistance)},
      {3, LightFlags::kOwnsLists, 0x4800, 0x4800, 1, 0},
      {2, 0, 0x4800, 0x0800, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << int(c.type) << " " << c.old_flags << " -> " << c.flags);
    r.type = c.type;
    // Written directly, so that the side effects checked below come from the one setter call of
    // this row.
    r.flags = c.old_flags;
    r.state = 2;
    // Without this reset the distance stored by the fourth row would still be there in the fifth,
    // which expects 0.
    r.packed_level = 0;
    r.loaded_packed_level = 0;
    LoadedRecordSetFlags(light, c.flags);
    EXPECT_EQ(r.flags, c.expected_flags);
    EXPECT_EQ(r.state, c.state);
    EXPECT_EQ(r.packed_level, c.packed);
    EXPECT_EQ(r.loaded_packed_level, c.packed);
  }
  LoadedRecordFree(light);
}

TEST_F(LoadedRecordTest, FreeGivesBackTheSlotListsSetCurveAndLinkAndLeavesTheHeapAsItWas) {
  // Two references, so that the light's release leaves one and the block still exists when its
  // count is read afterwards. The linked object below is set up the same way.
  const uint32_t curve = Zeroed(sizeof(math::CurveResource));
  At<math::CurveResource>(curve).reference_count = 2;
  const uint32_t link = Carrier(0);
  At<objects::GameObject>(link).count = 2;
  // Taken after the curve and the link are allocated. Both outlive the light, so they count in
  // this reading and in the last one.
  const uint32_t used = Used();

  const uint32_t light = LoadedRecordCreate();
  ASSERT_NE(light, 0u);
  L(light).flags = LightFlags::kOwnsLists;
  FillList(L(light).first_list, {0x4000});
  FillList(L(light).second_list, {0x4000, 0x8000});
  L(light).render_set = RenderSetCreate();
  const uint32_t texture = Zeroed(sizeof(GpuResourceRecord));
  // The set holds the last reference, so releasing the set must also free the texture.
  At<GpuResourceRecord>(texture).ref_count = 1;
  At<RenderSet>(L(light).render_set).textures[3] = texture;
  L(light).intensity_curve = curve;
  L(light).link_object = link;
  Seat(light, 5);
  LoadedRecordFree(light);

  EXPECT_EQ(At<math::CurveResource>(curve).reference_count, 1);
  EXPECT_EQ(At<objects::GameObject>(link).count, 1);
  const core::ShortArray& free_list = *g_record_slot_free_list;
  // The freed index goes to the free list and its table entry becomes 0, so slot 5 can be given
  // out again without a stale light address in it.
  ASSERT_EQ(free_list.count, 1);
  EXPECT_EQ(At<be<uint16_t>>(free_list.data), 5);
  EXPECT_EQ(At<be<uint32_t>>(g_record_slot_table->data + 5 * 4), 0u);
  EXPECT_EQ(Used(), used) << "the light, its lists, its set and the set's texture are gone";
}

TEST_F(LoadedRecordTest, TheChainRootIsTheTopType4LightsSet) {
  // Each light gets a set of its own, so the returned address tells at which light the walk ended.
  const auto light = [&](uint8_t type, uint32_t link) {
    const uint32_t l = Zeroed(sizeof(LoadedRecord));
    L(l).type = type;
    L(l).link_object = link;
    L(l).render_set = Zeroed(sizeof(RenderSet));
    return l;
  };
  // The links go through game objects: bottom leads to the object carrying middle, and middle to
  // the object carrying top, which has no link.
  const uint32_t top = light(4, 0);
  const uint32_t middle = light(4, Carrier(top));
  const uint32_t bottom = light(4, Carrier(middle));
  EXPECT_EQ(ResolveChainRoot(top), L(top).render_set) << "no link: its own set";
  EXPECT_EQ(ResolveChainRoot(bottom), L(top).render_set);
  EXPECT_EQ(ResolveChainRoot(light(4, Carrier(light(1, 0)))), 0u) << "the linked light is of type 1";
  EXPECT_EQ(ResolveChainRoot(light(4, Carrier(0))), 0u) << "no light holder";
  const uint32_t empty_holder = Carrier(0);
  At<objects::GameObject>(empty_holder).ext = Zeroed(sizeof(objects::ObjectExtension));
  EXPECT_EQ(ResolveChainRoot(light(4, empty_holder)), 0u) << "an empty holder";
  // Now bottom leads to middle, middle to top and top back to bottom. The walk has to end by
  // itself and return 0. This comes after the checks that need top without a link.
  L(top).link_object = Carrier(bottom);  // a loop
  EXPECT_EQ(ResolveChainRoot(bottom), 0u);
  EXPECT_EQ(ResolveChainRoot(0), 0u);
}

TEST_F(LoadedRecordTest, ARenderSetHasItsDefaultsAndReleasesItsReferences) {
  const uint32_t used = Used();
  const uint32_t set = RenderSetCreate();
  ASSERT_NE(set, 0u);
  RenderSet& s = At<RenderSet>(set);
  EXPECT_EQ(s.parameter2, 128u);
  for (const auto& p : s.parameters4to7) EXPECT_EQ(p, kLightUnitValue);
  for (const auto& p : s.parameters8to10) EXPECT_EQ(p, kLightZeroValue);
  const uint32_t kept = Zeroed(sizeof(GpuResourceRecord)), dropped = Zeroed(sizeof(GpuResourceRecord));
  At<GpuResourceRecord>(kept).ref_count = 2;
  At<GpuResourceRecord>(dropped).ref_count = 1;
  s.textures[0] = kept;
  s.extra_texture = dropped;
  // The same record sits in two fields of the set, so the release must drop two references: 3
  // becomes 1. A release that handled a shared record once would leave 2.
  const uint32_t buffers = Zeroed(sizeof(TextureSetRecord));
  At<TextureSetRecord>(buffers).ref_count = 3;
  s.first_resource = buffers;
  s.texture_slot = buffers;
  RenderSetRelease(set);
  EXPECT_EQ(At<GpuResourceRecord>(kept).ref_count, 1);
  EXPECT_EQ(At<TextureSetRecord>(buffers).ref_count, 1) << "one reference each";
  // Set again so that the next release is the last one even if the check above failed. The heap
  // comparison at the end also covers the dropped texture, whose block can no longer be read.
  At<GpuResourceRecord>(kept).ref_count = 1;
  GpuResourceRelease(kept);
  At<TextureSetRecord>(buffers).ref_count = 1;
  TextureSetRelease(buffers);
  EXPECT_EQ(Used(), used);
}

TEST_F(LoadedRecordTest, TheSlotTablesStartEmptyFreeTwiceAndGrowTheFreeList) {
  EXPECT_EQ(g_record_matrix_table->capacity, kRecordSlotCapacity);
  EXPECT_EQ(g_record_slot_table->capacity, kRecordSlotCapacity);
  EXPECT_EQ(g_record_slot_free_list->capacity, kRecordFreeListCapacity);
  for (const auto* t : {&g_record_slot_table, &g_record_matrix_table, &g_record_slot_free_list}) {
    EXPECT_NE((*t)->data, 0u);
    EXPECT_EQ((*t)->count, 0u);
  }
  // The push takes the guest address of a big-endian 16-bit index, not the index itself, so one
  // two-byte block is reused for all pushes.
  const uint32_t index = Zeroed(2);
  for (uint16_t i = 0; i < 17; ++i) {
    At<be<uint16_t>>(index) = i;
    EXPECT_TRUE(SlotFreeListPush(index));
  }
  EXPECT_EQ(g_record_slot_free_list->capacity, 32);
  EXPECT_EQ(g_record_slot_free_list->count, 17);
  // Entries are two bytes wide, so the seventeenth lies at byte 32. Finding 16 there shows that
  // the push which grew the list also stored its value.
  EXPECT_EQ(At<be<uint16_t>>(g_record_slot_free_list->data + 16 * 2), 16);
  SlotTablesFree();
  SlotTablesFree();
  for (const auto* t : {&g_record_slot_table, &g_record_matrix_table, &g_record_slot_free_list}) {
    EXPECT_TRUE((*t)->data == 0u && (*t)->capacity == 0u && (*t)->count == 0u);
  }
  EXPECT_TRUE(SlotFreeListPush(index));
  EXPECT_EQ(g_record_slot_free_list->capacity, 1) << "an empty list of capacity 0 grows to 1";
}

TEST_F(LoadedRecordTest, TheMarkStepWorksOnce) {
  const uint32_t light = LoadedRecordCreate();
  ASSERT_NE(light, 0u);
  L(light).render_set = RenderSetCreate();
  L(light).matrix = 0x1234;  // a number: never a pointer
  SetRoots([&] {
    GcMarkLoadedRecord(light);
    const uint32_t header = At<core::HeapBlock>(core::BlockOfPayload(light)).header_word();
    EXPECT_NE(header & core::HeapBlockHeader::kMark, 0u);
    // The value is changed between the two calls, so the check after the collection can tell
    // whether the second call wrote to the field.
    L(light).matrix = 0x1235;
    GcMarkLoadedRecord(light);  // marked: nothing is touched
  });
  core::GcCollect();
  // The old address still serves here, as this test frees nothing before the collection and so
  // opens no gap below the light.
  EXPECT_EQ(L(light).matrix, 0x1235u);
  LoadedRecordFree(light);
}

TEST_F(LoadedRecordTest, TheCollectorMovesLightsSetsListsAndTables) {
  // The tables from the set-up would lie below the hole and have no reason to move. They are freed
  // and made again after it, so that they slide down too.
  SlotTablesFree();
  const uint32_t hole = core::NewLocked(0x10000);
  SlotTablesInit();  // behind the hole
  const uint32_t light = LoadedRecordCreate();
  ASSERT_NE(light, 0u);
  // The block is 16 bytes larger than a matrix, so a pointer 16 bytes into it still has a whole
  // matrix behind it. The collector must move such an inner pointer along with its block.
  const uint32_t transform = Zeroed(sizeof(math::Matrix44) + 16);
  const uint32_t target = Zeroed(16);
  L(light).matrix = transform + 16;  // inside another object
  L(light).render_set = RenderSetCreate();
  const uint32_t texture = Zeroed(sizeof(GpuResourceRecord));
  At<RenderSet>(L(light).render_set).textures[2] = texture;
  At<RenderSet>(L(light).render_set).textures[3] = 0x40;  // a number
  FillList(L(light).first_list, {target + 4, 0x100});
  // Slot 1 raises the count to 2, which brings entry 0 into the range that the root callback
  // walks.
  Seat(light, 1);
  At<be<uint32_t>>(g_record_slot_table->data) = 0;  // a released slot
  // The old addresses are kept in locals, because the collection rewrites the fields they are read
  // from.
  const uint32_t slots = g_record_slot_table->data, matrices = g_record_matrix_table->data;
  const uint32_t set = L(light).render_set, list = L(light).first_list.data;
  // Freed after the last allocation, since an earlier free would let new blocks land in the gap.
  // The checks for lower addresses below depend on this gap.
  core::HeapFreeLocked(hole);

  SetRoots([this] {
    // The tables are handled before their entries are read. The loop goes through the global
    // record, so it uses the data address as this call leaves it, and entries of 0 are passed
    // over.
    GcRelocateSlotTables();
    const core::ShortArray& t = *g_record_slot_table;
    for (uint32_t i = 0; i < t.count; ++i) {
      const uint32_t l = At<be<uint32_t>>(t.data + i * 4);
      if (l != 0) GcMarkLoadedRecord(l);
    }
  });
  core::GcCollect();
  ASSERT_LT(uint32_t(g_record_slot_table->data), slots);
  EXPECT_LT(uint32_t(g_record_matrix_table->data), matrices);
  EXPECT_EQ(At<be<uint32_t>>(g_record_slot_table->data), 0u) << "a released slot stays 0";
  // From here on the light is reached by the address in its table entry. The local light still
  // holds the old address and serves just for comparison.
  const uint32_t moved = At<be<uint32_t>>(g_record_slot_table->data + 4);
  ASSERT_LT(moved, light);
  const LoadedRecord& m = L(moved);
  EXPECT_LT(uint32_t(m.matrix), transform + 16);
  // An assertion, because the next lines read through the new set address.
  ASSERT_LT(uint32_t(m.render_set), set);
  EXPECT_LT(uint32_t(At<RenderSet>(m.render_set).textures[2]), texture);
  EXPECT_EQ(At<RenderSet>(m.render_set).textures[3], 0x40u);
  ASSERT_LT(uint32_t(m.first_list.data), list);
  EXPECT_LT(uint32_t(At<be<uint32_t>>(m.first_list.data)), target + 4);
  EXPECT_EQ(At<be<uint32_t>>(m.first_list.data + 4), 0x100u);
}

}  // namespace
}  // namespace tarn::render
