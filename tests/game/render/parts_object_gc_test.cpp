// The collector's steps of the parts records under the collector harness: a parts object with a
// template and a part of every kind, everything moved by a freed hole in front of it, reached
// twice and through its template; each record marked in the pass and every pointer moved once.
#include "game/render/effects/parts_object_gc.h"

#include <gtest/gtest.h>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_block.h"
#include "game/core/heap_collector.h"
#include "game/math/types.h"
#include "game/render/effects/parts_object.h"
#include "game/render/effects/particle_system.h"
#include "game/render/lights/loaded_record.h"
#include "game/render/mesh_set.h"
#include "game/render/resources/font_load.h"
#include "game/scene/trails/motion_history.h"
#include "game/scene/trails/trail_blocks.h"
#include "game/scene/trails/trail_records.h"
#include "orvix/ppc/conventions.h"
#include "tests/support/heap_fixture.h"

namespace tarn::render {
namespace {

using core::GuestRef;

// A small graph of records is built by hand, a gap is opened in the heap below it, and a
// collection is run whose root callback marks the graph from the parts object down. The tests then
// walk the graph again from the root slots, which hold the new addresses, and compare it with the
// old addresses kept in locals. Marks such as this one are written into the records beforehand, so
// a relocated pointer has to lead to the right contents and not merely to a different address.
constexpr uint16_t kDefinitionMark = 77;
constexpr uint32_t kBlockMark = 0x0B10C000;
constexpr uint8_t kMeshPartMark = 9;
constexpr uint32_t kBlockSegments = 4;

class PartsObjectGcTest : public test::CollectorTest {
 protected:
  // The base harness is set up first, then the image's address range is committed on top of it.
  void SetUp() override {
    CollectorTest::SetUp();
    CommitOrFail(orvix::ppc::kImageBase, orvix::ppc::kImageSize);
  }
  // Steps back from the payload address to its block header, so it may only be given the start of
  // a heap payload, not an address inside one.
  static bool Marked(uint32_t payload) { return core::Block(core::BlockOfPayload(payload)).header.get().marked(); }
  // The index counts from 0 and is not checked here. The reference is tied to the object's current
  // address, so after a collection it has to be taken again from the moved object.
  static PartRecord& P(uint32_t object, uint32_t i) { return GuestRef<PartRecord>(PartsObjectPart(object, i)); }
};

TEST_F(PartsObjectGcTest, AnObjectItsTemplateAndPartsOfEveryKindMoveAndAreMarked) {
  const uint32_t hole = core::NewLocked(4096);
  // The matrix is never filled in; only its address matters to the checks.
  const uint32_t owner = core::NewLockedZeroed(sizeof(math::Matrix44));

  // The template: one point part, no owner and no template of its own.
  const uint32_t templ = PartsObjectCreate(1);
  P(templ, 0).kind = PartKind::kPoint;
  P(templ, 0).target = scene::MotionHistoryAlloc();
  const uint32_t holder = core::NewLockedZeroed(sizeof(PartsObjectHolder));
  // The slot is filled directly further down, not through PartsObjectSetTemplate, so the count of
  // one for the single user is written by hand.
  GuestRef<PartsObjectHolder>(holder).ref_count = 1;
  GuestRef<PartsObjectHolder>(holder).object = templ;

  const uint32_t object = PartsObjectCreate(6);
  // Stores the owner's address in the object and in all six of its parts, seven words that the
  // collection has to move.
  PartsPropagateWord(object, owner);
  GuestRef<PartsObject>(object).holder = holder;
  // 1: a particle system with its definition, block and the owner's matrix.
  const uint32_t system = ParticleSystemCreate();
  const uint32_t definition = core::NewLockedZeroed(sizeof(MaterialResource));
  GuestRef<MaterialResource>(definition).capacity = kDefinitionMark;
  GuestRef<MaterialResource>(definition).layout = kParticleLayoutPlain;
  const uint32_t block = core::NewLockedZeroed(sizeof(Particle));
  GuestRef<orvix::be<uint32_t>>(block) = kBlockMark;
  ParticleSystem& s = GuestRef<ParticleSystem>(system);
  s.definition = definition;
  s.block = block;
  // The same matrix is reached a further way here, through the system and not through the object
  // or its parts.
  s.attachment = owner;
  P(object, 0).kind = PartKind::kParticleSystem;
  P(object, 0).target = system;
  // 2: a loader-made record; 3: a point; 4: a trail linked to the point; 5: a mesh part.
  P(object, 1).kind = PartKind::kLoadedRecord;
  P(object, 1).target = LoadedRecordCreate();
  P(object, 2).kind = PartKind::kPoint;
  P(object, 2).target = scene::MotionHistoryAlloc();
  const uint32_t trail = scene::TrailEmitterCreate();
  scene::TrailEmitter& e = GuestRef<scene::TrailEmitter>(trail);
  // This link points into the middle of the object's block, at part 2, so it has to move by the
  // same distance as the object itself.
  e.links[0] = PartsObjectPart(object, 2);
  e.link_count = 1;
  e.blocks[0] = scene::TrailBlockCreate(kBlockSegments);
  e.block_count = 1;
  P(object, 3).kind = PartKind::kHistory;
  P(object, 3).target = trail;
  const uint32_t mesh_part = core::NewLockedZeroed(sizeof(MeshPart));
  GuestRef<MeshPart>(mesh_part).element_count = kMeshPartMark;
  P(object, 4).kind = PartKind::kMeshPart;
  P(object, 4).target = mesh_part;
  // A plain number where a target would be is left alone.
  P(object, 5).kind = PartKind::kParticleSystem;
  // The part has a real kind, so nothing but the value itself can keep the collector from
  // following it.
  P(object, 5).target = 100;
  // Part 5 is left out because its target must stay the same, while these five must change.
  const uint32_t old_targets[5] = {system, P(object, 1).target, P(object, 2).target, trail, mesh_part};
  for (uint32_t t : old_targets) ASSERT_NE(t, 0u);
  // The gap is opened only now, after the last allocation; opened earlier, later records could
  // have been placed in it and would then not need to move.
  core::HeapFreeLocked(hole);

  const size_t object_root = AddRoot(object, test::FieldKind::kWord);
  // The matrix has a root of its own, since the parts object is expected to relocate its pointers
  // to it but not to keep it alive.
  const size_t owner_root = AddRoot(owner, test::FieldKind::kWord);
  // Starts as false, so a callback that never runs fails the check as well.
  bool all_marked = false;
  SetRoots([&] {
    MarkRootArray();
    // Read from the root slot and not from the captured local, so it is the address the slot holds
    // during the pass.
    const uint32_t o = Root(object_root);
    GcMarkPartsObject(o);
    GcMarkPartsObject(o);  // reached twice: the second stops at the mark
    const uint32_t h = GuestRef<PartsObject>(o).holder;
    const uint32_t t = GuestRef<PartsObjectHolder>(h).object;
    const uint32_t sys = P(o, 0).target;
    // The marks are read while the pass is running. The point, the loaded record and the mesh part
    // are not among them; their move is checked through the targets below.
    all_marked = Marked(o) && Marked(h) && Marked(t) && Marked(sys) &&
                 Marked(GuestRef<ParticleSystem>(sys).definition) && Marked(P(o, 3).target);
  });
  core::GcCollect();
  EXPECT_TRUE(all_marked) << "the object, its template holder and object, the system and its definition, the trail";

  const uint32_t moved = Root(object_root), moved_owner = Root(owner_root);
  // Had the object stayed in place, an old pointer would equal a new one and the comparisons below
  // would prove nothing, so the test stops here.
  ASSERT_NE(moved, object);
  ASSERT_NE(moved_owner, owner);
  EXPECT_EQ(uint32_t(GuestRef<PartsObject>(moved).owner_transform), moved_owner);
  // Part 5 is included: its owner pointer moves even though its target is a plain number.
  for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(uint32_t(P(moved, i).owner_transform), moved_owner) << i;
  for (uint32_t i = 0; i < 5; ++i) EXPECT_NE(uint32_t(P(moved, i).target), old_targets[i]) << i;
  EXPECT_EQ(uint32_t(P(moved, 5).target), 100u);

  const ParticleSystem& ms = GuestRef<ParticleSystem>(P(moved, 0).target);
  EXPECT_EQ(uint16_t(GuestRef<MaterialResource>(ms.definition).capacity), kDefinitionMark);
  EXPECT_EQ(uint32_t(GuestRef<orvix::be<uint32_t>>(ms.block)), kBlockMark);
  EXPECT_EQ(uint32_t(ms.attachment), moved_owner) << "the owner's matrix, relocated only";
  const scene::TrailEmitter& me = GuestRef<scene::TrailEmitter>(P(moved, 3).target);
  // The expected address is computed from the moved object, so a link that kept its old value or
  // moved by another distance fails.
  EXPECT_EQ(uint32_t(me.links[0]), PartsObjectPart(moved, 2)) << "the link moved with the object";
  EXPECT_EQ(uint16_t(GuestRef<scene::TrailBlock>(me.blocks[0]).capacity), kBlockSegments);
  EXPECT_EQ(GuestRef<MeshPart>(P(moved, 4).target).element_count, kMeshPartMark);

  const uint32_t moved_holder = GuestRef<PartsObject>(moved).holder;
  ASSERT_NE(moved_holder, holder);
  const uint32_t moved_template = GuestRef<PartsObjectHolder>(moved_holder).object;
  ASSERT_NE(moved_template, templ);
  EXPECT_EQ(uint32_t(GuestRef<PartsObject>(moved_template).holder), 0u) << "the template's own slot passed over";
  EXPECT_NE(uint32_t(P(moved_template, 0).target), 0u);
  EXPECT_EQ(uint32_t(P(moved_template, 0).owner_transform), 0u) << "no owner: left as it is";
}

// A template slot of a plain number, and a template whose object is a plain number, are left
// alone.
TEST_F(PartsObjectGcTest, PlainNumbersInTheTemplateSlotAreLeftAlone) {
  const uint32_t hole = core::NewLocked(4096);
  // With no parts, the template slot is the only thing left for the marking to follow.
  const uint32_t object = PartsObjectCreate(0);
  const uint32_t holder = core::NewLockedZeroed(sizeof(PartsObjectHolder));
  // The number sits one step deeper here: the holder is a real record, only its object is not. The
  // second object has the number in the slot itself.
  GuestRef<PartsObjectHolder>(holder).object = 0x1FFF;
  const uint32_t numbered = PartsObjectCreate(0);
  GuestRef<PartsObject>(object).holder = holder;
  GuestRef<PartsObject>(numbered).holder = 0x1FFF;
  core::HeapFreeLocked(hole);
  const size_t a = AddRoot(object, test::FieldKind::kWord);
  const size_t b = AddRoot(numbered, test::FieldKind::kWord);
  SetRoots([&] {
    MarkRootArray();
    GcMarkPartsObject(Root(a));
    GcMarkPartsObject(Root(b));
  });
  core::GcCollect();
  const uint32_t moved_holder = GuestRef<PartsObject>(Root(a)).holder;
  // The holder must have moved, which shows that it was followed before its number was left alone.
  EXPECT_NE(moved_holder, holder);
  EXPECT_EQ(uint32_t(GuestRef<PartsObjectHolder>(moved_holder).object), 0x1FFFu);
  EXPECT_EQ(uint32_t(GuestRef<PartsObject>(Root(b)).holder), 0x1FFFu);
}

}  // namespace
}  // namespace tarn::render
