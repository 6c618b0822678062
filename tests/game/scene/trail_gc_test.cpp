// The collector steps of trail emitters and the effect roots under the collector harness: blocks
// and links move with their objects (a link 24 bytes into a parts object too), an emitter reached
// twice is scanned once, small root values are left alone.
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/render/effects/parts_object.h"
#include "game/scene/trails/motion_history.h"
#include "game/scene/trails/trail_blocks.h"
#include "game/scene/trails/trail_gc.h"
#include "orvix/ppc/conventions.h"
#include "tests/support/heap_fixture.h"

namespace tarn::scene {
namespace {

// The image pages are committed once the base set-up is done, because the tests reach globals kept
// there, such as the effect root table behind g_effect_root_slots.
class TrailGcTest : public test::CollectorTest {
 protected:
  void SetUp() override {
    CollectorTest::SetUp();
    CommitOrFail(orvix::ppc::kImageBase, orvix::ppc::kImageSize);
  }
};

TEST_F(TrailGcTest, AnEmitterMovesWithItsBlocksAndLinks) {
  // Freed further down, after the later blocks exist, this leaves free room ahead of them. Without
  // it the collector would have no reason to move anything and the checks for changed addresses
  // would fail.
  const uint32_t hole = core::NewLocked(4096);
  const uint32_t emitter = TrailEmitterCreate();
  const uint32_t block = TrailBlockCreate(4);
  const uint32_t object = core::NewLockedZeroed(render::kPartsObjectHeaderSize + 2 * sizeof(render::PartRecord));
  TrailEmitter& e = At<TrailEmitter>(emitter);
  e.blocks[0] = block;
  e.block_count = 1;
  e.links[0] = render::PartsObjectPart(object, 0);  // 24 bytes into the object
  e.links[5] = render::PartsObjectPart(object, 1);  // past the count: visited all the same
  e.link_count = 1;
  e.reserved_pointer = 100;  // a plain number
  At<TrailBlock>(block).capacity = 4;
  At<TrailBlock>(block).live_count = 3;
  core::HeapFreeLocked(hole);
  const size_t root = AddRoot(emitter, test::FieldKind::kWord);
  uint32_t visits = 0;
  // visits counts runs of this callback, not scans of the emitter, so the value 1 shows that both
  // marks fell within a single collection.
  SetRoots([&] {
    MarkRootArray();
    for (int twice = 0; twice < 2; ++twice) GcMarkTrailEmitter(Root(root));
    ++visits;
  });
  core::GcCollect();
  EXPECT_EQ(visits, 1u);
  const uint32_t moved = Root(root);
  ASSERT_NE(moved, emitter);
  const TrailEmitter& m = At<TrailEmitter>(moved);
  const uint32_t moved_block = m.blocks[0];
  EXPECT_NE(moved_block, block);
  EXPECT_EQ(uint16_t(At<TrailBlock>(moved_block).live_count), 3);
  // Link 0 pointed at part 0, which lies one header past the object's start, so taking the header
  // size off gives the object's new address. The check of links[5] then shows that both interior
  // pointers followed the same move.
  const uint32_t moved_object = uint32_t(m.links[0]) - render::kPartsObjectHeaderSize;
  EXPECT_NE(moved_object, object);
  EXPECT_EQ(uint32_t(m.links[5]), render::PartsObjectPart(moved_object, 1));
  EXPECT_EQ(uint32_t(m.reserved_pointer), 100u);
  EXPECT_EQ(uint32_t(m.resource), 0u);
  EXPECT_EQ(uint32_t(m.colour_start), 0x88FFFFFFu);
  // The emitter's delete frees its block too, but links are not owned, so the parts object is
  // freed separately.
  TrailEmitterDelete(moved);
  core::HeapFreeLocked(moved_object);
}

TEST_F(TrailGcTest, EffectRootsAreRelocatedAndSmallValuesLeftAlone) {
  const uint32_t hole = core::NewLocked(4096);
  const uint32_t a = NewObject(1, 64);
  const uint32_t b = NewObject(2, 64);
  core::HeapFreeLocked(hole);
  EffectRootSlotTable& t = *g_effect_root_slots;
  t.slots[0] = a;
  t.slots[1] = 0;
  t.slots[2] = 77;
  t.slots[3] = b;
  SetRoots([&] { GcMarkEffectRoots(); });
  core::GcCollect();
  EXPECT_NE(uint32_t(t.slots[0]), a);
  EXPECT_EQ(uint32_t(t.slots[1]), 0u);
  EXPECT_EQ(uint32_t(t.slots[2]), 77u);
  EXPECT_NE(uint32_t(t.slots[3]), b);
  EXPECT_EQ(Id(t.slots[0]), 1u);
  EXPECT_EQ(Id(t.slots[3]), 2u);
  EXPECT_TRUE(PatternIntact(t.slots[3]));
  // The table is global and its entries are cleared at the end. Only values from the limit up are
  // heap addresses; 77 must not reach HeapFreeLocked.
  for (auto& slot : t.slots) {
    if (slot >= core::kGcPlainNumberLimit) core::HeapFreeLocked(slot);
    slot = 0;
  }
}

}  // namespace
}  // namespace tarn::scene
