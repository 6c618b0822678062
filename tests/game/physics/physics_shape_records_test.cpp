// Shape records: each builder's kit shape read back from the stand-in (kind, size, pose, flags,
// user data, masks), the actor a shape without an actor record goes onto, the creators' pool, and
// the record's collector step.
#include "game/physics/physics_shape_records.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>
#include <functional>
#include <string>

#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/physics/physics_actor_records.h"
#include "tests/game/physics/shape_record_fixture.h"

namespace tarn::physics {
namespace {

using test::F;
namespace kit = orvix::physics;

// The tests work through the record pool, the system and the scene that the base fixture sets up.
// Records, objects and actors are plain 32-bit heap addresses, read through R, Object and At.
class PhysicsShapeRecordsTest : public test::ShapeRecordTest {
 protected:
  // The shared-actor switch is a global, and the test that sets it does not clear it. It goes back
  // to 0 before the base teardown, since a leftover 1 would change which actor the creators choose
  // in the next test.
  void TearDown() override {
    *g_shape_shared_actor = 0;
    ShapeRecordTest::TearDown();
  }
  // A record that still holds what an earlier user left in it.
  uint32_t UsedRecord() {
    // The values put in differ from those of a finished record: there mesh_holder is 0, the three
    // tags are kShapeRecordNoTag and the matrix is the identity. The 9 sits off the diagonal,
    // where the identity has 0, so a builder that skips one of these fields shows up in the
    // checks.
    const uint32_t record = NewRecord();
    PhysicsShapeRecord& r = R(record);
    r.mesh_holder = 0x4444;
    r.list_entry = 1;
    r.mesh_index = 2;
    r.node_tag = 3;
    r.matrix.m[0][1] = 9.0f;
    return record;
  }
  // The actor is created with one default shape, so its shape count starts at 1. Tests that expect
  // a builder to add nothing compare against 1, not 0.
  uint32_t ActorRecord() {
    kit::KitShapeDesc sphere;
    const uint32_t record = PhysicsActorRecordCreate(system_, sphere, 0);
    // EXPECT is used because gtest's ASSERT macros return without a value, which a function
    // returning uint32_t cannot do. A failed creation therefore still hands 0 to the caller.
    EXPECT_NE(record, 0u);
    return record;
  }
  uint32_t KitActor(uint32_t actor_record) { return At<PhysicsActorRecord>(actor_record).actor; }
};

// Each builder on an actor record: the kit shape's kind and size, and the record finished.
TEST_F(PhysicsShapeRecordsTest, EachKindThroughItsBuilder) {
  const uint32_t object = NewShapedObject();
  const uint32_t half = NewZeroed(sizeof(math::Vec3));
  At<math::Vec3>(half) = {0.5f, 1.5f, 2.5f};
  // build takes the record first and the actor record second, whatever order the builder itself
  // wants. check gets the kit shape and looks only at what differs by kind, and the loop below
  // tests what the builders have in common.
  struct Case {
    std::string name;
    std::function<void(uint32_t record, uint32_t actor)> build;
    std::function<void(uint32_t shape)> check;
  } cases[] = {
      {"sphere", [&](uint32_t r, uint32_t a) { ShapeRecordCreateSphere(r, system_, 0, object, a, 0.75f); },
       [](uint32_t s) {
         EXPECT_EQ(kit::KitShapeGetType(s), kit::KitShapeType::kSphere);
         EXPECT_EQ(kit::KitSphereShapeGetRadius(s), 0.75f);
       }},
      {"box", [&](uint32_t r, uint32_t a) { ShapeRecordCreateBox(r, system_, 0, half, object, a); },
       [](uint32_t s) {
         kit::KitVec3 d;
         // A failed ASSERT leaves only this lambda, so the loop still runs the shared checks for
         // the case.
         ASSERT_TRUE(kit::KitBoxShapeGetDimensions(s, &d));
         EXPECT_EQ(d, (kit::KitVec3{0.5f, 1.5f, 2.5f}));
       }},
      {"capsule", [&](uint32_t r, uint32_t a) { ShapeRecordCreateCapsule(r, system_, 0, object, a, 0.25f, 3.0f); },
       [&](uint32_t s) {
         EXPECT_EQ(kit::KitShapeGetType(s), kit::KitShapeType::kCapsule);
         EXPECT_EQ(kit::KitCapsuleShapeGetRadius(s), 0.25f);
         EXPECT_EQ(kit::KitCapsuleShapeGetHeight(s), 3.0f);
         EXPECT_EQ(LastShapeDesc().at(20), 0.0) << "capsule flags";
       }},
      {"swept capsule",
       [&](uint32_t r, uint32_t a) { ShapeRecordCreateSweptCapsule(r, system_, 0, object, a, 0.25f, 3.0f); },
       [&](uint32_t s) {
         EXPECT_EQ(kit::KitCapsuleShapeGetHeight(s), 3.0f);
         // The plain and the swept capsule are built from the same radius and height and come out
         // as capsules of the same height. The flag in the recorded description is what tells the
         // two builders apart: 0 for the plain one, kSweptShape here.
         EXPECT_EQ(LastShapeDesc().at(20), double(kit::KitCapsuleShapeFlag::kSweptShape));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The actor record is made before the change flag is zeroed and the call log is cleared,
    // because making it creates a kit shape too. Done later, its own sphere could be what
    // LastShapeDesc returns, and a world_changed of 1 would not prove anything about the builder.
    const uint32_t actor = ActorRecord();
    const uint32_t record = UsedRecord();
    At<PhysicsSystem>(system_).world_changed = 0;
    kit::KitCallsClear();
    c.build(record, actor);
    const PhysicsShapeRecord& r = R(record);
    const uint32_t shape = r.kit_shape;
    ASSERT_NE(shape, 0u);
    // The flag is present in the description the kit received but gone from the shape when it is
    // read back below. The builder therefore asks for it at creation and clears it afterwards;
    // both halves are checked, since a shape created without the flag would pass the later check
    // alone.
    EXPECT_EQ(LastShapeDesc().at(1), double(kit::KitShapeFlag::kVisualization)) << "asked for with the flag";
    c.check(shape);
    EXPECT_EQ(kit::KitShapeGetActor(shape), KitActor(actor));
    // The link runs both ways: the record holds the kit shape and the shape's user data holds the
    // record. The collector step relies on the same link when a record moves.
    EXPECT_EQ(kit::KitShapeGetUserData(shape), record);
    EXPECT_FALSE(kit::KitShapeGetFlag(shape, kit::KitShapeFlag::kVisualization));
    EXPECT_EQ(kit::KitShapeGetGroupsMask(shape), kit::KitGroupsMask{});
    EXPECT_EQ(kit::KitShapeGetMaterial(shape), 0u);
    EXPECT_EQ(At<PhysicsSystem>(system_).world_changed, 1u);
    EXPECT_EQ(r.actor_record, actor);
    EXPECT_EQ(r.object, object);
    EXPECT_EQ(r.mesh_holder, 0u);
    EXPECT_EQ(r.list_entry, kShapeRecordNoTag);
    EXPECT_EQ(r.mesh_index, kShapeRecordNoTag);
    EXPECT_EQ(r.node_tag, kShapeRecordNoTag);
    // Pose 0 was passed, so the record's matrix has to be the identity, and the stale 9 at row 0,
    // column 1 must have been replaced.
    for (int i = 0; i < 4; ++i) {
      for (int j = 0; j < 4; ++j) EXPECT_EQ(float(r.matrix.m[i][j]), i == j ? 1.0f : 0.0f);
    }
  }
}

// The pose's 3×3 block goes to the kit transposed, its row 3 as the translation.
TEST_F(PhysicsShapeRecordsTest, LocalPoseTransposedIntoTheKit) {
  const uint32_t object = NewShapedObject();
  // The rotation is a quarter turn about x, chosen because it is not symmetric: an untransposed
  // copy would give a different block. Element [2][1] is -1 here and arrives at [1][2] in the kit,
  // while [1][2], which is 1, arrives at [2][1].
  const uint32_t pose = NewMatrix({{1, 0, 0, 0}, {0, 0, 1, 0}, {0, -1, 0, 0}, {2, 3, 4, 1}});
  const uint32_t record = NewRecord();
  ShapeRecordCreateSphere(record, system_, pose, object, ActorRecord(), 1.0f);
  const kit::KitPose local = kit::KitShapeGetLocalPose(R(record).kit_shape);
  const float expected[3][3] = {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) EXPECT_EQ(local.rotation[i][j], expected[i][j]) << i << j;
  }
  EXPECT_EQ(local.position, (kit::KitVec3{2, 3, 4}));
}

// Without an actor record every shape gets a static actor of its own at the object's world matrix,
// its scale taken out.
TEST_F(PhysicsShapeRecordsTest, WithoutAnActorRecordEachShapeGetsAStaticActor) {
  // Each of the first three rows has length 2, so dividing the scale out gives a diagonal of 1.
  // The translation row (5, 6, 7) is a position and must come through undivided.
  const uint32_t object = NewShapedObject({{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, {5, 6, 7, 1}});
  const uint32_t first = PhysicsSphereShapeNew(object, 0, 0, 1.0f);
  const uint32_t second = PhysicsCapsuleShapeNew(object, 0, 0, 0.5f, 1.0f);
  ASSERT_NE(first, 0u);
  ASSERT_NE(second, 0u);
  const uint32_t a = R(first).actor_record, b = R(second).actor_record;
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  // Both shapes belong to the same object and still get different actor records, so with the
  // switch off there is no sharing by object.
  EXPECT_NE(a, b);
  for (uint32_t record : {first, second}) {
    const uint32_t actor_record = R(record).actor_record;
    const uint32_t actor = KitActor(actor_record);
    EXPECT_FALSE(kit::KitActorIsDynamic(actor));
    EXPECT_EQ(At<PhysicsActorRecord>(actor_record).owner, object);
    // Comparing the whole list proves that the actor holds this shape and no other, so no
    // placeholder shape was left on it.
    EXPECT_EQ(kit::KitActorGetShapes(actor), std::vector<uint32_t>{uint32_t(R(record).kit_shape)});
    EXPECT_FALSE(kit::KitShapeGetFlag(R(record).kit_shape, kit::KitShapeFlag::kVisualization));
    const kit::KitPose pose = kit::KitActorGetGlobalPose(actor);
    EXPECT_EQ(pose.position, (kit::KitVec3{5, 6, 7}));
    EXPECT_FLOAT_EQ(pose.rotation[0][0], 1.0f) << "unscaled";
    EXPECT_FLOAT_EQ(pose.rotation[2][2], 1.0f);
  }
  // The object is scaled by 2 but the radius stays 1.0, not 2.0: the creator neither applies the
  // object's scale to the size nor reports it.
  EXPECT_EQ(kit::KitSphereShapeGetRadius(R(first).kit_shape), 1.0f) << "the object's scale is the caller's";
}

// The shared-actor mode: the objects linked to one idle body share the body's extra actor record.
TEST_F(PhysicsShapeRecordsTest, SharedActorModeJoinsTheLinkedBodysActor) {
  *g_shape_shared_actor = 1;
  const uint32_t object = NewShapedObject();
  const uint32_t body = NewZeroed(sizeof(PhysicsBody));
  // The type bit and the physics word are set together to link the object to the body. The body
  // comes from zeroed memory, so its kind is 0, which is the idle state, and extra_actor starts at
  // 0.
  Object(object).type = Object(object).type | objects::ObjectTypeBits::kPhysicsRep;
  Object(object).physics = body;

  const uint32_t first = PhysicsSphereShapeNew(object, 0, 0, 1.0f);
  const uint32_t shared = R(first).actor_record;
  ASSERT_NE(shared, 0u);
  // The first shape creates the shared actor record and stores it in the body. That stored word is
  // where the second shape finds it.
  EXPECT_EQ(At<PhysicsBody>(body).extra_actor, shared);
  // The first creation may have set the flag already, so it is cleared to show that joining an
  // existing actor also reports a changed world.
  At<PhysicsSystem>(system_).world_changed = 0;
  const uint32_t second = PhysicsSphereShapeNew(object, 0, 0, 2.0f);
  EXPECT_EQ(R(second).actor_record, shared);
  // One shape from each of the two creations makes 2, so sharing the actor did not add a shape of
  // its own.
  EXPECT_EQ(kit::KitActorGetNbShapes(KitActor(shared)), 2u);
  EXPECT_EQ(At<PhysicsSystem>(system_).world_changed, 1u);
  EXPECT_EQ(kit::KitShapeGetUserData(R(second).kit_shape), second);

  // A busy body, or no body at all, gives the shape an actor of its own.
  At<PhysicsBody>(body).kind = 1;
  // The object is still linked and extra_actor is still filled, so only the body's kind keeps this
  // shape off the shared actor.
  const uint32_t busy = PhysicsSphereShapeNew(object, 0, 0, 1.0f);
  EXPECT_NE(R(busy).actor_record, shared);
  EXPECT_NE(R(busy).kit_shape, 0u);
  const uint32_t lone = PhysicsSphereShapeNew(NewShapedObject(), 0, 0, 1.0f);
  EXPECT_NE(R(lone).actor_record, 0u);
  EXPECT_NE(R(lone).actor_record, shared);
  // The shapes that got their own actors must not have replaced the body's stored record, or later
  // shapes would join the wrong actor.
  EXPECT_EQ(At<PhysicsBody>(body).extra_actor, shared);
}

TEST_F(PhysicsShapeRecordsTest, UnitBoxAndTheBuildersWithoutASystem) {
  const uint32_t object = NewShapedObject({{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {1, 2, 3, 1}});
  const uint32_t record = UsedRecord();
  ShapeRecordCreateUnitBox(record, system_, object);
  kit::KitVec3 d;
  ASSERT_TRUE(kit::KitBoxShapeGetDimensions(R(record).kit_shape, &d));
  EXPECT_EQ(d, (kit::KitVec3{kShapeUnitBoxSize, kShapeUnitBoxSize, kShapeUnitBoxSize}));
  // The unit box takes no actor argument. The shape's global position equals the object's
  // translation (1, 2, 3), which shows that its actor was placed at the object's matrix.
  EXPECT_EQ(kit::KitShapeGetGlobalPosition(R(record).kit_shape), (kit::KitVec3{1, 2, 3}));
  EXPECT_EQ(R(record).mesh_holder, 0u);

  // The builders that test the system leave the record as the pool left it.
  const uint32_t half = NewZeroed(sizeof(math::Vec3));
  At<math::Vec3>(half) = {1, 1, 1};
  const uint32_t actor = ActorRecord();
  const uint32_t untouched = UsedRecord();
  // A full copy is taken so that memcmp can cover every byte of the record, not just named fields.
  // Starting from a used record matters: a builder that finished it despite the null system would
  // replace the tags and the matrix.
  const PhysicsShapeRecord before = R(untouched);
  ShapeRecordCreateSphere(untouched, 0, 0, object, actor, 1);
  ShapeRecordCreateBox(untouched, 0, 0, half, object, actor);
  ShapeRecordCreateCapsule(untouched, 0, 0, object, actor, 1, 1);
  ShapeRecordCreateSweptCapsule(untouched, 0, 0, object, actor, 1, 1);
  EXPECT_EQ(std::memcmp(&R(untouched), &before, sizeof(before)), 0);
  // The 1 is the sphere the actor record was created with, so none of the four calls reached the
  // kit with a shape.
  EXPECT_EQ(kit::KitActorGetNbShapes(KitActor(actor)), 1u);
  // The unit box hands a null system on: no pool gives it an actor, and the record is finished.
  ShapeRecordCreateUnitBox(untouched, 0, object);
  // The same record and the same null system now give another result: list_entry goes from 1 to
  // kShapeRecordNoTag. Code that calls this builder cannot take a finished record as a sign that a
  // shape exists.
  EXPECT_EQ(R(untouched).kit_shape, 0u);
  EXPECT_EQ(R(untouched).actor_record, 0u);
  EXPECT_EQ(R(untouched).list_entry, kShapeRecordNoTag);
}

TEST_F(PhysicsShapeRecordsTest, ARefusedShapeLeavesAFinishedRecordWithoutOne) {
  const uint32_t object = NewShapedObject();
  const uint32_t actor = ActorRecord();
  const uint32_t on_actor = UsedRecord();
  // A negative radius makes the kit refuse the shape. The builder still fills in the actor and
  // object and resets the tags, so kit_shape is the field that tells failure from success.
  ShapeRecordCreateSphere(on_actor, system_, 0, object, actor, -1.0f);
  EXPECT_EQ(R(on_actor).kit_shape, 0u);
  EXPECT_EQ(R(on_actor).actor_record, actor);
  EXPECT_EQ(R(on_actor).object, object);
  EXPECT_EQ(R(on_actor).list_entry, kShapeRecordNoTag);
  EXPECT_EQ(kit::KitActorGetNbShapes(KitActor(actor)), 1u);
  // NAN takes the same path through a creator, which returns the record and not 0. A caller has to
  // check kit_shape as well as the returned address.
  const uint32_t alone = PhysicsSphereShapeNew(object, 0, 0, NAN);
  ASSERT_NE(alone, 0u);
  EXPECT_EQ(R(alone).kit_shape, 0u);
}

TEST_F(PhysicsShapeRecordsTest, CreatorsMakeNothingWhenThePoolIsFull) {
  const uint32_t object = NewShapedObject();
  const uint32_t source = NewMeshSource();
  FillShapePool();
  // The actor count is taken after the pool is full and compared after the three calls. A creator
  // that made its static actor before finding out that no record is left would leave that actor in
  // the scene.
  const uint32_t actors = kit::KitSceneGetNbActors(scene_);
  EXPECT_EQ(PhysicsSphereShapeNew(object, 0, 0, 1), 0u);
  EXPECT_EQ(PhysicsCapsuleShapeNew(object, 0, 0, 1, 1), 0u);
  EXPECT_EQ(PhysicsMeshShapeNew(system_, object, 0, source), 0u);
  EXPECT_EQ(kit::KitSceneGetNbActors(scene_), actors);
  *g_physics_system = 0;
  EXPECT_EQ(PhysicsSphereShapeNew(object, 0, 0, 1), 0u) << "no system";
}

// A mesh shape: the holder's description, with the source's double-sided byte written into it,
// and the source's mask words set at once.
TEST_F(PhysicsShapeRecordsTest, MeshShapeFromTheHoldersDescription) {
  const uint32_t object = NewShapedObject();
  const uint32_t source = NewMeshSource();
  characters::PhysicsMeshSource& s = At<characters::PhysicsMeshSource>(source);
  s.double_sided = 1;
  // The source keeps its mask words in the reverse of the kit's order: masks[0] is word 3 and
  // masks[3] is word 0. Four different values make a wrong order visible, as the kit must return
  // {0x04, 0x11, 0x22, 0x33}.
  s.masks[0] = 0x33;  // word 3
  s.masks[1] = 0x22;
  s.masks[2] = 0x11;
  s.masks[3] = 0x04;  // word 0: group 1
  // This is the holder's own description, shared by every shape built from the holder. It is read
  // again after each build to see what the build wrote into it.
  const uint32_t desc = At<MeshHolder>(s.mesh_holder).description;

  kit::KitCallsClear();
  const uint32_t record = PhysicsMeshShapeNew(system_, object, 0, source);
  ASSERT_NE(record, 0u);
  const uint32_t shape = R(record).kit_shape;
  ASSERT_NE(shape, 0u);
  EXPECT_EQ(kit::KitShapeGetType(shape), kit::KitShapeType::kMesh);
  EXPECT_FALSE(kit::KitActorIsDynamic(kit::KitShapeGetActor(shape)));
  EXPECT_EQ(R(record).mesh_holder, s.mesh_holder);
  EXPECT_EQ(kit::KitShapeGetUserData(shape), record);
  EXPECT_EQ(kit::KitShapeGetGroupsMask(shape), (kit::KitGroupsMask{0x04, 0x11, 0x22, 0x33}));
  // The record keeps the words in the kit's order, not the source's, so its masks[0] is 0x04.
  EXPECT_EQ(R(record).masks[0], 0x04u);
  EXPECT_EQ(R(record).masks[3], 0x33u);
  EXPECT_EQ(kit::KitShapeGetGroup(shape), 1u);
  EXPECT_EQ(R(record).list_entry, kShapeRecordNoTag);
  kit::KitShapeDesc held;
  ASSERT_TRUE(kit::KitShapeDescRead(desc, &held));
  EXPECT_EQ(held.mesh_flags & kit::KitMeshShapeFlag::kDoubleSided, kit::KitMeshShapeFlag::kDoubleSided);
  EXPECT_EQ(LastShapeDesc().at(26), double(kit::KitMeshShapeFlag::kDoubleSided)) << "the shape's flags";

  // Only the source changes between the two builds. The second build has to clear the bit that the
  // first one left in the shared description, or a single-sided mesh would inherit the setting of
  // whichever shape came before it.
  s.double_sided = 0;
  const uint32_t again = PhysicsMeshShapeNew(system_, object, 0, source);
  ASSERT_NE(R(again).kit_shape, 0u);
  ASSERT_TRUE(kit::KitShapeDescRead(desc, &held));
  EXPECT_EQ(held.mesh_flags & kit::KitMeshShapeFlag::kDoubleSided, 0u) << "cleared in the shared description";
  // Two shapes from one description give two references to the same mesh: the second build reuses
  // the mesh, and the description itself does not count as a reference.
  EXPECT_EQ(kit::KitTriangleMeshGetReferenceCount(held.mesh), 2u);
}

TEST_F(PhysicsShapeRecordsTest, AHolderWithoutAKitMeshMakesNoShape) {
  const uint32_t object = NewShapedObject();
  // The false asks for a holder that has no kit mesh, so the source and the holder exist but there
  // is nothing to build a shape from.
  const uint32_t source = NewMeshSource(0, false);
  const uint32_t record = UsedRecord();
  ShapeRecordCreateMesh(record, system_, object, 0, source);
  EXPECT_EQ(R(record).kit_shape, 0u);
  // The holder is stored even though no shape follows, while list_entry keeps the 1 from
  // UsedRecord. This failure therefore leaves a half-written record, unlike a shape the kit
  // refuses, which leaves a finished one.
  EXPECT_EQ(R(record).mesh_holder, At<characters::PhysicsMeshSource>(source).mesh_holder);
  EXPECT_EQ(R(record).list_entry, 1u) << "not finished";
  At<characters::PhysicsMeshSource>(source).mesh_holder = 0;
  ShapeRecordCreateMesh(record, system_, object, 0, source);
  // The record still held the previous holder, so the 0 shows that a null holder is written too
  // and does not leave the old word behind.
  EXPECT_EQ(R(record).mesh_holder, 0u);
  EXPECT_EQ(R(record).kit_shape, 0u);
}

// The collector moves the blocks the record names: each word above the plain-number limit follows
// its block, the kit shape's back-pointer included.
TEST_F(PhysicsShapeRecordsTest, CollectorRelocatesTheRecordsWords) {
  // This block is allocated ahead of the others and freed just before the collection. The gap
  // gives the collector room to move the later blocks; without it they could stay where they are
  // and the test would show nothing.
  const uint32_t hole = core::NewLocked(4096);
  const uint32_t record = NewZeroed(sizeof(PhysicsShapeRecord));
  const uint32_t object = NewZeroed(64);
  const uint32_t holder = NewZeroed(sizeof(MeshHolder));
  const uint32_t actor_record = NewZeroed(sizeof(PhysicsActorRecord));
  const uint32_t actor = kit::KitSceneCreateActor(scene_, {});
  kit::KitShapeDesc sphere;
  const uint32_t shape = kit::KitActorCreateShape(actor, sphere);
  R(record) = {};
  R(record).kit_shape = shape;
  R(record).object = object;
  // The value is the largest one below the limit, so it tests the edge: the step must leave it
  // alone and not follow it as a reference.
  R(record).mesh_holder = core::kGcPlainNumberLimit - 1;  // a plain number
  R(record).actor_record = actor_record;
  kit::KitShapeSetUserData(shape, record);
  core::HeapFreeLocked(hole);
  // The roots keep the blocks alive and follow them to their new addresses, which the test reads
  // back with Root. The locals record, object and actor_record hold the old addresses and serve
  // afterwards only for comparison.
  const size_t roots[] = {AddRoot(record, tarn::test::FieldKind::kWord), AddRoot(object, tarn::test::FieldKind::kWord),
                          AddRoot(actor_record, tarn::test::FieldKind::kWord),
                          AddRoot(holder, tarn::test::FieldKind::kWord)};
  // The root array is marked first, then the record's own step runs on the record's current
  // address. The lambda captures by reference and runs inside GcCollect, so the locals it uses
  // must still be in scope then.
  SetRoots([&] {
    MarkRootArray();
    GcRelocatePhysicsRecord(Root(roots[0]));
  });
  core::GcCollect();
  const uint32_t moved = Root(roots[0]);
  ASSERT_NE(moved, record);
  EXPECT_EQ(R(moved).object, Root(roots[1]));
  EXPECT_NE(Root(roots[1]), object);
  EXPECT_EQ(R(moved).actor_record, Root(roots[2]));
  EXPECT_EQ(R(moved).mesh_holder, core::kGcPlainNumberLimit - 1);
  // The kit shape keeps its handle across the collection, but its user data held the record's old
  // address. The record's step has to write the new one, or the kit would lead back to memory the
  // record has left.
  EXPECT_EQ(kit::KitShapeGetUserData(shape), moved);
  EXPECT_TRUE(tarn::test::CheckHeapInvariants());

  // A holder word that is a heap reference moves too.
  const uint32_t hole2 = core::NewLocked(4096);
  const uint32_t second = NewZeroed(sizeof(PhysicsShapeRecord));
  const uint32_t holder2 = NewZeroed(sizeof(MeshHolder));
  R(second) = {};
  R(second).mesh_holder = holder2;
  core::HeapFreeLocked(hole2);
  const size_t r2 = AddRoot(second, tarn::test::FieldKind::kWord);
  const size_t h2 = AddRoot(holder2, tarn::test::FieldKind::kWord);
  // This replaces the first callback, so the step now runs on the second record only. That record
  // has no kit shape, so the step must also cope with having no back-pointer to update.
  SetRoots([&] {
    MarkRootArray();
    GcRelocatePhysicsRecord(Root(r2));
  });
  core::GcCollect();
  EXPECT_NE(Root(h2), holder2);
  EXPECT_EQ(R(Root(r2)).mesh_holder, Root(h2));
  EXPECT_EQ(R(Root(r2)).kit_shape, 0u);
}

}  // namespace
}  // namespace tarn::physics
