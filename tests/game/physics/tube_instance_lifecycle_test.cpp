// A tube instance's arrays: made from counts (and refused for counts that do not fit), rebuilt by
// the reset, freed by the release, and relocated by the collector.
#include <gtest/gtest.h>

#include <vector>

#include "game/core/heap.h"
#include "game/core/heap_block.h"
#include "game/core/heap_collector.h"
#include "game/physics/slot_table.h"
#include "game/render/device_lock.h"
#include "game/render/gpu_buffer.h"
#include "game/render/mesh_set.h"
#include "game/render/render_object.h"
#include "tests/support/game_object_fixture.h"
#include "tests/support/heap_walker.h"
#include "tests/support/mesh_group_objects.h"

namespace tarn::physics {
namespace {

// Takes one tube instance through creation, reset, release and relocation, and checks it by its
// fields, its block sizes and the number of heap bytes in use. The fixture resets a slot table and
// works on slot 0 in place, without taking it off the free list, so the list head can show that
// the table was left alone. Creation also builds a mesh, which is why a render object with a base
// mesh set is prepared. Each test that creates an instance releases it again, and several compare
// the used bytes before and after to find arrays that were not freed.
class TubeInstanceLifecycleTest : public test::GameObjectTest {
 protected:
  void SetUp() override {
    GameObjectTest::SetUp();
    render::DeviceLockStaticInit();
    *render::g_gpu_memory_count = 0;
    // The summary block is allocated once, before any test takes a reading, so UsedBytes does not
    // change the number it measures.
    summary_ = NewZeroed(sizeof(core::HeapSummaryRecord));
    table_ = NewZeroed(sizeof(SlotTable));
    SlotTableReset(table_);
    *g_slot_table = table_;
    instance_ = SlotAddress(table_, 0);
    render_ = NewRenderObject();
  }
  void TearDown() override {
    *g_slot_table = 0;
    GameObjectTest::TearDown();
  }
  TubeInstance& Instance() { return At<TubeInstance>(instance_); }
  // A render object showing its own base mesh set, which a tube mesh replaces while it lives.
  uint32_t NewRenderObject() {
    const uint32_t base = test::NewGroupableMeshSet(0, 0, {});
    // Two references, one for each of the two fields that name the set below.
    At<render::MeshSet>(base).ref_count = 2;
    const uint32_t object = NewZeroed(sizeof(render::RenderObject));
    At<render::RenderObject>(object).mesh_set = base;
    At<render::RenderObject>(object).assigned_mesh_set = base;
    return object;
  }
  uint32_t UsedBytes() {
    core::HeapSummary(summary_);
    return At<core::HeapSummaryRecord>(summary_).used_bytes;
  }
  // The size of the whole heap block behind a payload address, to be compared with
  // HeapBlockSizeFor and not with the byte count that was asked for.
  static uint32_t BlockSize(uint32_t payload) { return core::Block(core::BlockOfPayload(payload)).size(); }
  bool AllZero(uint32_t address, uint32_t bytes) {
    for (uint32_t i = 0; i < bytes; ++i) {
      if (At<uint8_t>(address + i) != 0) return false;
    }
    return true;
  }
  uint16_t Id(uint32_t i) { return At<be<uint16_t>>(Instance().chain_ids + 2 * i); }
  // A copy of the whole instance, so that a comparison also notices changes in fields the test
  // does not name.
  std::vector<uint8_t> Bytes() {
    const uint8_t* p = &At<uint8_t>(instance_);
    return {p, p + sizeof(TubeInstance)};
  }

  uint32_t summary_ = 0;
  uint32_t table_ = 0;
  uint32_t instance_ = 0;
  uint32_t render_ = 0;  // what the mesh is built for
};

TEST_F(TubeInstanceLifecycleTest, CreationSizesAndClearsTheArraysForItsCounts) {
  const struct {
    const char* name;
    uint8_t strands, points, sources, links, ids;
    uint8_t recorded_sources;
  } cases[] = {
      {"one strand of one point", 1, 1, 1, 2, 0, 1},
      {"a 2 x 3 grid", 2, 3, 2, 2, 2, 2},
      {"seventeen sources, a count of one", 1, 4, 17, 1, 1, 1},
      {"the largest grid, 15 x 17", 15, 17, 2, 2, 2, 2},
  };
  // The source count is recorded in the low four bits of solver_setup, so 17 sources are noted as
  // 1 (0x11) while the array still has room for 17 × 48 bytes. The 15 x 17 grid makes 255 points,
  // the most a byte can count.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Instance().buffer_flags = 0xFF;  // bits 0-2 are kept, the current buffer becomes 0
    TubeInstanceCreate(instance_, render_, c.strands, c.points, c.sources, c.links, c.ids);
    const TubeInstance& t = Instance();
    const uint32_t n = uint32_t(c.strands) * c.points;
    EXPECT_EQ(t.point_count, n);
    EXPECT_EQ(t.strand_count, c.strands);
    EXPECT_EQ(t.points_per_strand, c.points);
    EXPECT_EQ(t.solver_setup, 0x10 | c.recorded_sources);
    // The link count sits in the upper four bits: two links give 0x27 and one gives 0x17, the 7
    // being the three low bits kept from 0xFF.
    EXPECT_EQ(t.buffer_flags, uint8_t(c.links << 4 | 0x07));
    EXPECT_EQ(float(t.velocity_retention), kTubeUnitValue);
    EXPECT_EQ(float(t.time_accumulator), kTubeRestValue);
    EXPECT_EQ(float(t.period), kTubePeriodStart);
    const struct {
      uint32_t payload, bytes;
    } arrays[] = {{t.points, n * 24}, {t.force_sources, c.sources * 48u}, {t.point_flags, n},
                  {t.links, n * c.links * 12u}};
    for (const auto& a : arrays) {
      ASSERT_NE(a.payload, 0u);
      EXPECT_EQ(BlockSize(a.payload), core::HeapBlockSizeFor(a.bytes));
      EXPECT_TRUE(AllZero(a.payload, a.bytes));
    }
    EXPECT_EQ(t.id_count, c.ids);
    if (c.ids == 0) { EXPECT_EQ(t.chain_ids, 0u); }
    for (uint32_t i = 0; i < c.ids; ++i) EXPECT_EQ(Id(i), kTubeNoChain) << "an id not handed out is none";
    // Each case reuses the same slot, so its arrays are freed before the next creation overwrites
    // their addresses.
    InstanceDataRelease(instance_);
  }
}

TEST_F(TubeInstanceLifecycleTest, CountsWithNoPointsOrMoreThanAByteHoldAreRefusedBeforeAllocating) {
  const struct {
    const char* name;
    uint8_t strands, points;
  } cases[] = {
      {"no strands", 0, 5}, {"no points", 3, 0}, {"16 x 16 wraps to 0", 16, 16}, {"15 x 18 wraps to 14", 15, 18},
  };
  // The product is taken wider than a byte before it is judged: 15 x 18 is 270, which a byte would
  // hold as 14, a count that looks usable but is far too small for the grid.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t before = UsedBytes();
    TubeInstanceCreate(instance_, render_, c.strands, c.points, 2, 2, 2);
    EXPECT_EQ(Instance().point_count, 0u);
    EXPECT_EQ(Instance().points, 0u);
    EXPECT_EQ(UsedBytes(), before);
    // A reset takes its counts from the instance, not from arguments, so the refused creation's
    // counts are written in by hand to test the same refusal there.
    Instance().strand_count = c.strands;
    Instance().points_per_strand = c.points;
    TubeInstanceReset(instance_, 2);
    EXPECT_EQ(Instance().point_count, 0u);
    EXPECT_EQ(UsedBytes(), before);
  }
}

TEST_F(TubeInstanceLifecycleTest, AResetReleasesThenRebuildsWithTwoSourcesAndTwoLinks) {
  const uint32_t before = UsedBytes();
  // Five sources and one link differ from the two and two a reset uses, so the sizes checked below
  // can only come from the rebuild.
  TubeInstanceCreate(instance_, render_, 2, 3, 5, 1, 0);
  Instance().render_object = render_;
  const uint32_t old_points = Instance().points;
  // A mark in the first life's flags; the reset must hand out a cleared array, so the byte has to
  // read 0 afterwards.
  At<uint8_t>(Instance().point_flags) = 0x64;
  Instance().state = 9;
  Instance().buffer_flags = Instance().buffer_flags | TubeBufferFlags::kCurrentBuffer | 0x05;
  TubeInstanceReset(instance_, 1);
  const TubeInstance& t = Instance();
  EXPECT_EQ(t.point_count, 6u);
  EXPECT_EQ(t.solver_setup, 0x12);
  EXPECT_EQ(t.buffer_flags, 0x25) << "two links, buffer 0, bits 0-2 kept";
  EXPECT_EQ(t.state, 0u);
  EXPECT_EQ(t.id_count, 1u);
  EXPECT_EQ(Id(0), kTubeNoChain);
  EXPECT_EQ(BlockSize(t.force_sources), core::HeapBlockSizeFor(2 * 48));
  EXPECT_EQ(BlockSize(t.links), core::HeapBlockSizeFor(6 * 2 * 12));
  EXPECT_EQ(At<uint8_t>(t.point_flags), 0u);
  EXPECT_NE(old_points, 0u);
  InstanceDataRelease(instance_);
  EXPECT_EQ(UsedBytes(), before) << "the first life's arrays were freed by the reset";
  EXPECT_TRUE(test::CheckHeapInvariants());
}

TEST_F(TubeInstanceLifecycleTest, ReleaseFreesEveryArrayReleasesListedChainsAndForgetsTheIds) {
  SlotTable& table = At<SlotTable>(table_);
  table.chain_count = 3;
  // Each record gets a live kind, so the release of chain 2 shows as a change to 0 while the other
  // records keep theirs.
  for (TubeBodyChain& chain : table.chains) chain.kind = uint8_t(TubeBodyChainKind::kBoneChain);
  const uint32_t render = render_;
  const uint32_t base = At<render::RenderObject>(render).assigned_mesh_set;
  const uint32_t before = UsedBytes();
  TubeInstanceCreate(instance_, render, 1, 4, 1, 2, 3);
  Instance().render_object = render;
  ASSERT_NE(Instance().mesh_resource, 0u) << "a mesh to free";
  ASSERT_NE(Instance().mesh_set, 0u);
  At<render::RenderObject>(render).mesh_set = Instance().mesh_set;  // shown while the tube lives
  // The id list now reads 2, none, none: the release has to skip the entries without a chain and
  // still free the list.
  At<be<uint16_t>>(Instance().chain_ids) = 2;  // the second and third ids were never handed out
  InstanceDataRelease(instance_);
  const TubeInstance& t = Instance();
  EXPECT_EQ(t.point_count, 0u);
  EXPECT_EQ(t.id_count, 0u);
  EXPECT_EQ(t.chain_ids, 0u);
  EXPECT_EQ(UsedBytes(), before);
  EXPECT_EQ(table.chains[2].kind, 0u) << "the listed chain was released";
  EXPECT_EQ(table.chains[0].kind, uint8_t(TubeBodyChainKind::kBoneChain)) << "unlisted chains are not";
  EXPECT_EQ(table.chains[1].kind, uint8_t(TubeBodyChainKind::kBoneChain));
  EXPECT_EQ(At<render::RenderObject>(render).mesh_set, base) << "the base mesh set is drawn again";
  EXPECT_EQ(table.free_head, 0) << "the table is not touched";
  EXPECT_TRUE(test::CheckHeapInvariants());

  // Released again, or never built: nothing changes, not even the mesh fields.
  Instance().mesh_set = 0x7000;
  Instance().mesh_resource = 0x7100;
  // The two mesh fields hold made-up values that no block stands behind. A second release must
  // stop on the empty instance before it reads them, and the byte comparison shows that it did.
  const std::vector<uint8_t> released = Bytes();
  InstanceDataRelease(instance_);
  EXPECT_EQ(Bytes(), released);
}

TEST_F(TubeInstanceLifecycleTest, RelocationMovesPointerFieldsAndLeavesSmallValues) {
  TubeInstance& t = Instance();
  std::vector<uint32_t> gaps;
  auto moving = [&] {
    // A spacer is allocated ahead of each block; freeing the spacers before the collection opens a
    // hole below every block, so each has somewhere to move.
    gaps.push_back(NewZeroed(64));
    return NewZeroed(32);
  };
  be<uint32_t>* fields[] = {&t.force_sources, &t.links, &t.point_flags, &t.points, &t.chain_ids,
                            &t.owner,         &t.render_object};
  std::vector<uint32_t> old;
  for (be<uint32_t>* f : fields) old.push_back(*f = moving());
  t.mesh_set = 0;
  // A small value that is not a heap address, with 0 as the other case; relocation must leave both
  // exactly as they are.
  t.mesh_resource = 0x1FFF;
  for (uint32_t gap : gaps) core::HeapFreeLocked(gap);
  std::vector<uint32_t> moved;
  SetRoots([&] {
    // The table is relocated first because the instance lies inside it: the slot address passed to
    // TubeInstanceRelocate is worked out from the table's new place.
    const uint32_t table = core::GcRelocateField(*g_slot_table);
    core::GcVisitObject(table);
    for (uint32_t block : old) {
      moved.push_back(core::GcRelocatePointer(block, 0));
      core::GcVisitObject(moved.back());
    }
    TubeInstanceRelocate(SlotAddress(table, 0));
  });
  core::GcCollect();
  const TubeInstance& after = Instance();
  const uint32_t now[] = {after.force_sources, after.links, after.point_flags, after.points,
                          after.chain_ids,     after.owner, after.render_object};
  for (size_t i = 0; i < std::size(now); ++i) {
    // A block that stayed put would let an untouched field pass the next check, so the move itself
    // is required first.
    ASSERT_NE(moved[i], old[i]) << "field " << i << " did not move";
    EXPECT_EQ(now[i], moved[i]) << "field " << i;
  }
  EXPECT_EQ(after.mesh_set, 0u);
  EXPECT_EQ(after.mesh_resource, 0x1FFFu);
  EXPECT_TRUE(test::CheckHeapInvariants());
}

}  // namespace
}  // namespace tarn::physics
