// The shape creation natives, called as the VM calls them, over the kit over Bullet: the kit shapes
// they make with their sizes, the pool indices they return until the pool is full, and part shapes
// on actors named by pool index or on new ones.
#include "game/natives/shape_create_natives.h"

#include <gtest/gtest.h>

#include <bit>
#include <set>

#include "bridge/guest_function.h"
#include "game/characters/physics_mesh_source.h"
#include "game/objects/object_components.h"
#include "game/physics/fixed_pool.h"
#include "game/physics/mesh_holders.h"
#include "game/physics/physics_shape_record.h"
#include "game/physics/shape_entry.h"
#include "game/physics/shape_list.h"
#include "orvix/physics/kit.h"
#include "tests/game/natives/current_body_fixture.h"

namespace tarn::natives {
namespace {

namespace kit = orvix::physics;

// Makes the current object one that is placed at x = 5 and has a single sphere in its shape list,
// then lets the creation natives build kit shapes from it. Each native returns a pool index, which
// Record and KitShapeAt turn back into the guest record and the kit shape under test.
class ShapeCreateNativesTest : public test::CurrentBodyTest {
 protected:
  void SetUp() override {
    CurrentBodyTest::SetUp();
    // A fatal assertion in the base SetUp only returns from that function, so without this check
    // the setup would go on with a scene or pools that may not exist.
    if (HasFatalFailure()) return;
    owner_ = NewObject(objects::ObjectTypeBits::kPlaced | objects::ObjectTypeBits::kFullTransform);
    math::Matrix44& m = Matrix(owner_);
    m = {};
    for (int i = 0; i < 4; ++i) m.m[i][i] = 1;
    // Row 3 holds the translation. The 5 here is the x position the created shapes are later
    // expected to have.
    m.m[3][0] = 5;
    // One sphere entry of radius 0.5 in the object's shape list.
    Object(owner_).type = Object(owner_).type | objects::ObjectTypeBits::kPhysicsSide;
    const uint32_t list = NewZeroed(sizeof(physics::ShapeList));
    Extension(owner_).physics_side = list;
    const uint32_t entry = NewZeroed(sizeof(physics::ShapeEntry));
    physics::ShapeEntry& e = At<physics::ShapeEntry>(entry);
    e.kind = physics::ShapeEntryKind::kSphere;
    // The id slots get the explicit no-id value instead of being left at the zeros the record was
    // allocated with.
    for (auto& id : e.ids) id = physics::kShapeEntryNoId;
    // The geometry words take raw bits. Assigning 0.5f directly would convert it to the integer 0,
    // while bit_cast keeps the float's pattern. The first three words stay zero, which leaves the
    // sphere at the origin.
    e.geometry[3] = std::bit_cast<uint32_t>(0.5f);
    const uint32_t entries = NewZeroed(4);
    At<orvix::be<uint32_t>>(entries) = entry;
    At<physics::ShapeList>(list).entries = entries;
    At<physics::ShapeList>(list).entry_count = 1;
    // The natives take no object argument and work on the current one. The base fixture's current_
    // keeps naming its own object, which the part shape test returns to at its end.
    SetCurrent(owner_);
  }
  // Turns a returned index into the record in its pool slot. Tests assert that the index is not
  // negative first, because -1 would become 0xFFFFFFFF in the cast.
  const physics::PhysicsShapeRecord& Record(int32_t index) {
    return At<physics::PhysicsShapeRecord>(
        physics::FixedPoolElement(State().shape_pool, physics::kShapePoolSlotBytes, uint32_t(index)));
  }
  uint32_t KitShapeAt(int32_t index) { return Record(index).kit_shape; }
  uint16_t FreeSlots() { return At<physics::FixedPool>(State().shape_pool).free_count; }

  uint32_t owner_ = 0;
};

TEST_F(ShapeCreateNativesTest, EachKindMakesItsKitShapeOnANewActorOfTheObject) {
  const int32_t sphere = int32_t(Call(TARN_GUEST_ADDRESS(NativeCreateSphereShape), {0.75f}));
  const int32_t box = int32_t(Call(TARN_GUEST_ADDRESS(NativeCreateBoxShape), {NewVec({1, 2, 3})}));
  const int32_t unit = int32_t(Call(TARN_GUEST_ADDRESS(NativeCreateUnitBoxShape), {}));
  const int32_t capsule = int32_t(Call(TARN_GUEST_ADDRESS(NativeCreateCapsuleShape), {0.25f, 2.0f}));
  // Four elements in the set prove that the four calls returned four different indices; a repeated
  // -1 or a reused slot would collapse them.
  const std::set<int32_t> indices{sphere, box, unit, capsule};
  ASSERT_EQ(indices.size(), 4u);
  for (int32_t i : indices) {
    ASSERT_GE(i, 0);
    ASSERT_LT(i, int32_t(kPoolSlots));
    EXPECT_NE(KitShapeAt(i), 0u);
    EXPECT_EQ(uint32_t(Record(i).object), owner_);
    EXPECT_NE(uint32_t(Record(i).actor_record), 0u);
    // The link runs both ways: the record holds the kit shape, and the kit shape's user data holds
    // the record's guest address.
    const uint32_t record = physics::FixedPoolElement(State().shape_pool, physics::kShapePoolSlotBytes, uint32_t(i));
    EXPECT_EQ(kit::KitShapeGetUserData(KitShapeAt(i)), record);
    EXPECT_NEAR(kit::KitShapeGetGlobalPosition(KitShapeAt(i)).x, 5.0f, 1e-5f) << "placed by the object";
  }
  EXPECT_EQ(kit::KitSphereShapeGetRadius(KitShapeAt(sphere)), 0.75f);
  kit::KitVec3 d;
  ASSERT_TRUE(kit::KitBoxShapeGetDimensions(KitShapeAt(box), &d));
  EXPECT_EQ(d, (kit::KitVec3{1, 2, 3})) << "the size passed unchanged";
  ASSERT_TRUE(kit::KitBoxShapeGetDimensions(KitShapeAt(unit), &d));
  EXPECT_EQ(d, (kit::KitVec3{1, 1, 1}));
  EXPECT_EQ(kit::KitCapsuleShapeGetRadius(KitShapeAt(capsule)), 0.25f);
  EXPECT_EQ(kit::KitCapsuleShapeGetHeight(KitShapeAt(capsule)), 2.0f);
  EXPECT_EQ(int32_t(Call(TARN_GUEST_ADDRESS(NativeCreateBoxShape), {8u})), -1) << "a size that cannot be read";
}

// The definition shape is the mesh of the object's collision mesh set (its single mesh's source,
// read while the set holds a list), on a new actor, with the source's mask words (kept from word 3
// down) and part byte 0; a set without its list or its source makes nothing.
TEST_F(ShapeCreateNativesTest, TheDefinitionShapeIsTheCollisionMeshSetsMesh) {
  // Room for one triangle: three 12-byte positions and three 4-byte indices. Vertex 0 and index 0
  // are right as zeros, so only the others are written below.
  const uint32_t positions = NewZeroed(36), indices = NewZeroed(12);
  At<math::Vec3>(positions + 12) = {1, 0, 0};
  At<math::Vec3>(positions + 24) = {0, 1, 0};
  At<orvix::be<uint32_t>>(indices + 4) = 1;
  At<orvix::be<uint32_t>>(indices + 8) = 2;
  kit::KitShapeDesc d;
  d.type = kit::KitShapeType::kMesh;
  d.mesh = kit::KitTriangleMeshCreate({1, indices, 3, positions});
  ASSERT_NE(d.mesh, 0u);
  const uint32_t desc = NewZeroed(sizeof(physics::MeshShapeDesc));
  ASSERT_TRUE(kit::KitShapeDescWrite(desc, d));
  const uint32_t holder = NewZeroed(sizeof(physics::MeshHolder));
  At<physics::MeshHolder>(holder).description = desc;
  const uint32_t source = NewZeroed(sizeof(characters::PhysicsMeshSource));
  auto& src = At<characters::PhysicsMeshSource>(source);
  src.mesh_holder = holder;
  // The source words become 0x10, 0x20, 0x40, 0x80 for k = 0 to 3. All differ, so a wrong order in
  // the record cannot pass.
  for (uint32_t k = 0; k < 4; ++k) src.masks[k] = 0x10u << k;  // word 3, 2, 1, 0
  const uint32_t set = NewZeroed(sizeof(objects::RefSlot));
  At<objects::RefSlot>(set).selected = source;
  // The list only has to be present: its bytes are all zero, and the shape is made from the
  // selected source.
  At<objects::RefSlot>(set).held = NewZeroed(8);
  // The object reaches the mesh through its owner field: set, selected source, mesh holder, shape
  // description, kit mesh.
  Object(owner_).owner = set;

  const int32_t i = int32_t(Call(TARN_GUEST_ADDRESS(NativeCreateDefinitionShape), {}));
  ASSERT_GE(i, 0);
  ASSERT_NE(KitShapeAt(i), 0u);
  EXPECT_EQ(kit::KitShapeGetType(KitShapeAt(i)), kit::KitShapeType::kMesh);
  EXPECT_EQ(uint32_t(Record(i).object), owner_);
  EXPECT_EQ(uint32_t(Record(i).mesh_holder), holder);
  EXPECT_EQ(Record(i).mesh_index, 0u);
  // The copy reverses the words: record word 0 must hold source word 3, which is 0x80, and record
  // word 3 must hold source word 0, which is 0x10.
  for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(uint32_t(Record(i).masks[k]), 0x80u >> k) << k;

  // Taken after the successful call, so the comparison at the end shows that none of the refused
  // calls kept a slot.
  const uint16_t free = FreeSlots();
  At<objects::RefSlot>(set).held = 0;
  EXPECT_EQ(int32_t(Call(TARN_GUEST_ADDRESS(NativeCreateDefinitionShape), {})), -1) << "no list";
  // Any nonzero value puts the list back, leaving the cleared source as the only reason for the
  // next refusal.
  At<objects::RefSlot>(set).held = source;
  At<objects::RefSlot>(set).selected = 0;
  EXPECT_EQ(int32_t(Call(TARN_GUEST_ADDRESS(NativeCreateDefinitionShape), {})), -1) << "no source";
  Object(owner_).owner = 0x60020000;  // a set that cannot be read
  EXPECT_EQ(int32_t(Call(TARN_GUEST_ADDRESS(NativeCreateDefinitionShape), {})), -1);
  EXPECT_EQ(FreeSlots(), free);
}

TEST_F(ShapeCreateNativesTest, AFullPoolGivesMinusOneAndKeepsItsCounts) {
  std::set<int32_t> seen;
  // The assertions also bound the loop: a call that fails, or that returns an index without using
  // up a slot, ends the test instead of looping forever.
  while (FreeSlots() > 0) {
    const int32_t i = int32_t(Call(TARN_GUEST_ADDRESS(NativeCreateSphereShape), {0.5f}));
    ASSERT_GE(i, 0);
    ASSERT_LT(i, int32_t(kPoolSlots));
    ASSERT_TRUE(seen.insert(i).second) << "a distinct index while the records stay in use";
  }
  EXPECT_EQ(seen.size(), size_t(kPoolSlots));
  // This has to be a copy. A reference like the one taken afterwards would compare the live pool
  // with itself.
  const physics::FixedPool before = At<physics::FixedPool>(State().shape_pool);
  // Counts the scene's actors, not its shapes. Each native here would need a new actor, so a rise
  // would mean the actor was made before the pool was found full.
  const uint32_t shapes_before = kit::KitSceneGetNbActors(scene_);
  EXPECT_EQ(int32_t(Call(TARN_GUEST_ADDRESS(NativeCreateSphereShape), {0.5f})), -1);
  EXPECT_EQ(int32_t(Call(TARN_GUEST_ADDRESS(NativeCreateBoxShape), {NewVec({1, 1, 1})})), -1);
  EXPECT_EQ(int32_t(Call(TARN_GUEST_ADDRESS(NativeCreateUnitBoxShape), {})), -1);
  EXPECT_EQ(int32_t(Call(TARN_GUEST_ADDRESS(NativeCreateCapsuleShape), {0.5f, 1.0f})), -1);
  EXPECT_EQ(int32_t(Call(TARN_GUEST_ADDRESS(NativeCreatePartShape), {0xFFFFu, 0u})), -1);
  const physics::FixedPool& after = At<physics::FixedPool>(State().shape_pool);
  EXPECT_EQ(after.free_count, before.free_count);
  EXPECT_EQ(after.used_head, before.used_head);
  EXPECT_EQ(kit::KitSceneGetNbActors(scene_), shapes_before) << "no actor made for a shape that has no record";
}

TEST_F(ShapeCreateNativesTest, PartShapesGoOnTheActorAtThePoolIndexOrOnANewOne) {
  NewBody(owner_, {{1.0f}, {2.0f}});
  // Both kit actors are looked up before the second record goes back to the pool, so that the
  // stale one can still be inspected at the end.
  const uint32_t actor0 = KitActor(0), stale_actor = KitActor(1);
  // Undoes the pool's addressing: the distance from the pool's first element divided by the slot
  // size gives the index.
  const uint32_t index0 = uint32_t((actors_[0] - State().actor_pool - physics::kPoolElementOffset) /
                                   physics::kActorPoolSlotBytes);
  const uint32_t freed = uint32_t((actors_[1] - State().actor_pool - physics::kPoolElementOffset) /
                                  physics::kActorPoolSlotBytes);
  // Only the pool record is given back. Its kit actor lives on, so a native that trusted the
  // slot's old contents would still find an actor to attach to.
  ASSERT_TRUE(physics::FixedPoolReturn(State().actor_pool, physics::kActorPoolSlotBytes, actors_[1]));
  const uint32_t shapes0 = kit::KitActorGetNbShapes(actor0);
  // Both arguments carry extra high bits: 0x10000 + index0 must select index0, and 0x100 must
  // select entry 0.
  const int32_t on_actor = int32_t(Call(TARN_GUEST_ADDRESS(NativeCreatePartShape), {0x10000u + index0, 0x100u}));
  ASSERT_GE(on_actor, 0);
  EXPECT_EQ(uint32_t(Record(on_actor).actor_record), actors_[0]);
  EXPECT_EQ(kit::KitActorGetNbShapes(actor0), shapes0 + 1);
  EXPECT_EQ(kit::KitSphereShapeGetRadius(KitShapeAt(on_actor)), 0.5f);
  // Each pass makes a new actor, which takes a slot from the same pool and may reuse the freed
  // one. Tried later, that index could name a live actor.
  for (uint32_t none : {freed, uint32_t(kPoolSlots), 0xFFFFu, 9u}) {  // the freed slot first, while it is free
    SCOPED_TRACE(none);
    const int32_t own = int32_t(Call(TARN_GUEST_ADDRESS(NativeCreatePartShape), {none, 0u}));
    ASSERT_GE(own, 0);
    EXPECT_NE(uint32_t(Record(own).actor_record), 0u);
    EXPECT_NE(uint32_t(Record(own).actor_record), actors_[0]);
  }
  EXPECT_EQ(kit::KitActorGetNbShapes(stale_actor), 1u) << "the freed slot's stale kit actor took no shape";
  // The list has one entry, so entry 1 is the first past its count. The actor index is valid,
  // which leaves the entry as the only cause.
  EXPECT_EQ(int32_t(Call(TARN_GUEST_ADDRESS(NativeCreatePartShape), {index0, 1u})), -1) << "no such entry";
  // The base fixture's object was given no shape list in SetUp, so even entry 0 does not exist for
  // it.
  SetCurrent(current_);
  EXPECT_EQ(int32_t(Call(TARN_GUEST_ADDRESS(NativeCreatePartShape), {index0, 0u})), -1) << "an object without parts";
}

}  // namespace
}  // namespace tarn::natives
