// Actor records: static actors from one shape, bare dynamic actors, what a creation writes and
// leaves, the wait for a running step, the release through command 18 back into the pool, the
// collector's relocation of a record and the growth of the contact record array.
#include "game/physics/physics_actor_records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string_view>
#include <vector>

#include "game/core/byte_array.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/objects/object_extension.h"
#include "orvix/physics/kit_records.h"
#include "tests/game/physics/actor_record_fixture.h"

namespace tarn::physics {
namespace {

using orvix::be;

class PhysicsActorRecordsTest : public ActorRecordTest {
 protected:
  // Slot words a creation must not write.
  void Soil(uint32_t element) {
    // Each value differs from what a creation stores, so a later read tells a written word from
    // one left alone. The shaped creation keeps push_limit and push_frame, while the bare one
    // overwrites them.
    Rec(element).push_limit = 123.0f;
    Rec(element).push_frame = 0xDEADBEEF;
    // Owner, slot_index and byte_b are reset by both creations, to 0, 0xFF and 0xFF; the old
    // values make that reset visible.
    Rec(element).owner = 0x1234;
    Rec(element).slot_index = 7;
    Rec(element).byte_b = 8;
    Rec(element).flags = 0x5A;
  }
  // A triangle mesh of two triangles in the plane z = 0, its arrays in the heap.
  uint32_t Mesh() {
    // Three indices per triangle and three floats per vertex: 6 indices and 12 floats describe a
    // square from (-1, -1) to (1, 1), split along the diagonal from vertex 0 to vertex 2.
    const std::vector<uint32_t> indices{0, 1, 2, 0, 2, 3};
    const std::vector<float> positions{-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0};
    const uint32_t i = NewZeroed(4 * uint32_t(indices.size())), p = NewZeroed(4 * uint32_t(positions.size()));
    for (size_t k = 0; k < indices.size(); ++k) At<be<uint32_t>>(i + 4 * uint32_t(k)) = indices[k];
    for (size_t k = 0; k < positions.size(); ++k) At<be<float>>(p + 4 * uint32_t(k)) = positions[k];
    // The description names two triangles and four vertices, with the arrays passed as guest
    // addresses.
    const uint32_t mesh = kit::KitTriangleMeshCreate({2, i, 4, p});
    EXPECT_NE(mesh, 0u);
    return mesh;
  }
  // Copies the recorded command words out in order, id first and payload after it, and leaves the
  // list as it was.
  std::vector<uint32_t> Recorded() {
    const core::U32Vector& v = List().words;
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < uint32_t(v.count); ++i) out.push_back(At<be<uint32_t>>(v.data + 4 * i));
    return out;
  }
};

TEST_F(PhysicsActorRecordsTest, AStaticActorFromAShapeStandsAtThePoseAndPointsBackToItsRecord) {
  // Soiling slot 0 in advance works because a fresh pool hands that slot out first, which the
  // assertion on the returned record confirms.
  Soil(Element(0));
  kit::KitShapeDesc box = Box({0.5f, 1.0f, 1.5f});
  // Box() comes with the visualisation flag set, so the description now holds two flags and the
  // creation has to clear exactly one of them.
  box.flags |= kit::KitShapeFlag::kDisableRaycasting;
  const uint32_t pose = Pose({1, 2, 3});
  const uint32_t record = PhysicsActorRecordCreate(system_, box, pose);
  ASSERT_EQ(record, Element(0));
  const uint32_t actor = Rec(record).actor;
  ASSERT_NE(actor, 0u);
  EXPECT_FALSE(kit::KitActorIsDynamic(actor));
  EXPECT_EQ(kit::KitActorGetGroup(actor), 1);
  EXPECT_EQ(kit::KitActorGetUserData(actor), record);
  // Reads the back link a second time, straight from the actor's record in memory rather than
  // through the kit's getter.
  EXPECT_EQ(At<kit::KitObjectRecord>(actor).user_data, record) << "the word the game's callbacks read";
  EXPECT_TRUE(PoseIs(actor, pose));
  EXPECT_EQ(System().world_changed, 1);

  ASSERT_EQ(kit::KitActorGetNbShapes(actor), 1u);
  // Indexing the first shape is valid because the assertion above ends the test unless there is
  // exactly one.
  const uint32_t shape = kit::KitActorGetShapes(actor)[0];
  kit::KitVec3 half;
  ASSERT_TRUE(kit::KitBoxShapeGetDimensions(shape, &half));
  EXPECT_EQ(half, (kit::KitVec3{0.5f, 1.0f, 1.5f}));
  EXPECT_EQ(kit::KitShapeGetFlags(shape), kit::KitShapeFlag::kDisableRaycasting) << "visualisation off, the rest kept";
  EXPECT_EQ(box.flags, kit::KitShapeFlag::kDisableRaycasting) << "and off in the caller's description";

  // What the creation writes, and what it leaves as the slot held it.
  EXPECT_EQ(Rec(record).owner, 0u);
  EXPECT_EQ(Rec(record).slot_index, 0xFF);
  EXPECT_EQ(Rec(record).byte_b, 0xFF);
  // The soiled values are still there: a shaped creation does not initialise these words, so code
  // that reads them must not expect zeros in a reused slot.
  EXPECT_EQ(float(Rec(record).push_limit), 123.0f);
  EXPECT_EQ(Rec(record).push_frame, 0xDEADBEEFu);
  EXPECT_EQ(Rec(record).flags, 0x5A);
}

TEST_F(PhysicsActorRecordsTest, ANullPoseLeavesTheActorAtTheIdentity) {
  kit::KitShapeDesc box = Box();
  const uint32_t record = PhysicsActorRecordCreate(system_, box, 0);
  ASSERT_NE(record, 0u);
  const kit::KitPose pose = kit::KitActorGetGlobalPose(Rec(record).actor);
  // A default-constructed pose is the identity, which gives the rotation to compare against entry
  // by entry.
  const kit::KitPose identity;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) EXPECT_EQ(pose.rotation[i][j], identity.rotation[i][j]) << i << j;
  }
  EXPECT_EQ(pose.position, (kit::KitVec3{0, 0, 0}));
}

// Which actors come out dynamic, and how a dynamic one starts.
TEST_F(PhysicsActorRecordsTest, OnlyAskedForNonMeshActorsAreDynamicAndTheyStartKinematicWithoutCollision) {
  struct Case {
    const char* name;
    uint32_t type;
    uint8_t dynamic;
    bool is_dynamic;
  };
  // The request byte counts as a whole: 0x80 has its lowest bit clear and still gives a dynamic
  // box. The shape type overrides the request, since a triangle mesh comes out static even when
  // dynamic is asked for.
  const Case cases[] = {
      {"box, dynamic", kit::KitShapeType::kBox, 1, true},
      {"box, flag is any non-zero byte", kit::KitShapeType::kBox, 0x80, true},
      {"box, static", kit::KitShapeType::kBox, 0, false},
      {"triangle mesh, dynamic asked", kit::KitShapeType::kMesh, 1, false},
  };
  const uint32_t mesh = Mesh();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kit::KitShapeDesc shape = Box();
    if (c.type == kit::KitShapeType::kMesh) {
      shape.type = kit::KitShapeType::kMesh;
      shape.mesh = mesh;
    }
    // The record is a plain heap block initialised directly, so the cases take no slots and do not
    // depend on the size of the pool.
    const uint32_t record = NewZeroed(sizeof(PhysicsActorRecord));
    PhysicsActorInit(record, system_, shape, c.dynamic, Pose({0, 0, 5}));
    const uint32_t actor = Rec(record).actor;
    ASSERT_NE(actor, 0u);
    EXPECT_EQ(kit::KitActorIsDynamic(actor), c.is_dynamic);
    // The same expected value serves for being dynamic, kinematic and without collision: a new
    // dynamic actor has all three, a static one none.
    EXPECT_EQ(kit::KitActorReadBodyFlag(actor, kit::KitBodyFlag::kKinematic), c.is_dynamic);
    EXPECT_EQ(kit::KitActorReadActorFlag(actor, kit::KitActorFlag::kDisableCollision), c.is_dynamic);
    EXPECT_FALSE(kit::KitActorIsSleeping(actor));
    EXPECT_EQ(kit::KitActorGetNbShapes(actor), 1u);
  }
}

// The kit keeps a kinematic actor awake, so the setting shows only as the request.
TEST_F(PhysicsActorRecordsTest, TheSleepSettingAsksOnlyNewDynamicActorsToSleep) {
  *g_sleep_new_actors = 1;
  const uint32_t bare = PhysicsActorRecordCreateBare(0, 0);
  kit::KitShapeDesc box = Box();
  const uint32_t fixed = PhysicsActorRecordCreate(system_, box, 0);
  ASSERT_NE(bare, 0u);
  ASSERT_NE(fixed, 0u);
  std::vector<uint32_t> asked;
  // Walks the kit's call log and collects the actor of each sleep request. The expected list has
  // one entry, so both a request for the static actor and a repeated one would fail.
  for (const kit::KitCall& c : kit::KitCalls()) {
    if (std::string_view(c.call) == "ActorPutToSleep") asked.push_back(c.object);
  }
  EXPECT_EQ(asked, (std::vector<uint32_t>{Rec(bare).actor})) << "the static actor is not asked";

  *g_sleep_new_actors = 0;
  // The log still holds the request made with the setting on, so it is emptied before counting
  // requests with the setting off.
  kit::KitCallsClear();
  ASSERT_NE(PhysicsActorRecordCreateBare(0, 0), 0u);
  EXPECT_EQ(KitCallCount("ActorPutToSleep"), 0u);
}

TEST_F(PhysicsActorRecordsTest, ABareActorIsDynamicKinematicWithoutCollisionOrShapes) {
  Soil(Element(0));
  const uint32_t pose = Pose({4, -2, 7});
  // The first argument is a nonsense value here and 0 in the other tests; the record comes out of
  // the same pool either way.
  const uint32_t record = PhysicsActorRecordCreateBare(0xBAD, pose);
  ASSERT_EQ(record, Element(0));
  const uint32_t actor = Rec(record).actor;
  ASSERT_NE(actor, 0u);
  EXPECT_TRUE(kit::KitActorIsDynamic(actor));
  EXPECT_EQ(kit::KitActorGetNbShapes(actor), 0u);
  EXPECT_TRUE(kit::KitActorReadBodyFlag(actor, kit::KitBodyFlag::kKinematic));
  EXPECT_TRUE(kit::KitActorReadActorFlag(actor, kit::KitActorFlag::kDisableCollision));
  EXPECT_EQ(kit::KitActorGetGroup(actor), 1);
  EXPECT_EQ(kit::KitActorGetUserData(actor), record);
  EXPECT_TRUE(PoseIs(actor, pose));
  // Unlike the shaped creation, this one replaces the soiled push_limit and push_frame. The flags
  // byte keeps its 0x5A, as it does there.
  EXPECT_EQ(float(Rec(record).push_limit), kBareActorPushLimit);
  EXPECT_EQ(Rec(record).push_frame, 0u);
  EXPECT_EQ(Rec(record).owner, 0u);
  EXPECT_EQ(Rec(record).slot_index, 0xFF);
  EXPECT_EQ(Rec(record).byte_b, 0xFF);
  EXPECT_EQ(Rec(record).flags, 0x5A);
}

// The bare actor is made in one call, without the sphere it is weighed as: it must stand, weigh
// and move as an actor made with that sphere, set up call by call and stripped of the sphere does.
TEST_F(PhysicsActorRecordsTest, ABareActorIsTheActorASphereMadeAndReleasedLeaves) {
  const uint32_t pose = Pose({4, -2, 7});
  const uint32_t record = PhysicsActorRecordCreateBare(0, pose);
  ASSERT_NE(record, 0u);
  const uint32_t bare = Rec(record).actor;

  kit::KitShapeDesc sphere;
  sphere.type = kit::KitShapeType::kSphere;
  sphere.radius = kBareActorSphereRadius;
  // The shaped creation drops this flag as well, so the comparison actor is set up the same way.
  sphere.flags &= ~kit::KitShapeFlag::kVisualization;
  kit::KitActorDesc desc;
  desc.shapes.push_back(sphere);
  // The pose is taken from the bare actor itself, so both start from identical bits and no
  // separate conversion of the matrix can add a rounding difference.
  desc.global_pose = kit::KitActorGetGlobalPose(bare);
  desc.body = kit::KitBodyDesc{};
  // With a density given, the kit derives mass and inertia from the shapes in the description, so
  // the sphere has to be there when the actor is made.
  desc.density = kActorDensity;
  const uint32_t made = kit::KitSceneCreateActor(scene_, desc);
  ASSERT_NE(made, 0u);
  kit::KitActorSetGroup(made, kActorGroupDefault);
  kit::KitActorRaiseBodyFlag(made, kit::KitBodyFlag::kKinematic);
  kit::KitActorRaiseActorFlag(made, kit::KitActorFlag::kDisableCollision);
  // The sphere goes last: the mass properties were worked out with it and have to outlive it,
  // because the bare actor carries the same values without having had a shape.
  kit::KitActorReleaseShape(made, kit::KitActorGetShapes(made).front());

  // Compares object bytes, which is stricter than ==: 0 and -0 count as different. The arguments
  // are taken by value, so the addresses are those of local copies of equal type and size.
  const auto same_bits = [](auto a, auto b) { return std::memcmp(&a, &b, sizeof(a)) == 0; };
  // Run twice, once after creation and once after the steps; the label in the trace tells which
  // comparison failed.
  const auto same_state = [&](const char* when) {
    SCOPED_TRACE(when);
    EXPECT_TRUE(same_bits(kit::KitActorGetMass(bare), kit::KitActorGetMass(made)));
    EXPECT_TRUE(same_bits(kit::KitActorGetMassSpaceInertiaTensor(bare), kit::KitActorGetMassSpaceInertiaTensor(made)));
    EXPECT_TRUE(same_bits(kit::KitActorGetCMassLocalPosition(bare), kit::KitActorGetCMassLocalPosition(made)));
    EXPECT_TRUE(same_bits(kit::KitActorGetGlobalPose(bare), kit::KitActorGetGlobalPose(made)));
    EXPECT_TRUE(same_bits(kit::KitActorGetLinearVelocity(bare), kit::KitActorGetLinearVelocity(made)));
    EXPECT_TRUE(same_bits(kit::KitActorGetAngularVelocity(bare), kit::KitActorGetAngularVelocity(made)));
    EXPECT_EQ(kit::KitActorIsSleeping(bare), kit::KitActorIsSleeping(made));
    EXPECT_EQ(kit::KitActorGetNbShapes(bare), 0u);
    EXPECT_EQ(kit::KitActorGetNbShapes(made), 0u);
    for (const uint32_t flag : {kit::KitBodyFlag::kKinematic, kit::KitBodyFlag::kDisableGravity}) {
      EXPECT_EQ(kit::KitActorReadBodyFlag(bare, flag), kit::KitActorReadBodyFlag(made, flag));
    }
    EXPECT_EQ(kit::KitActorReadActorFlag(bare, kit::KitActorFlag::kDisableCollision),
              kit::KitActorReadActorFlag(made, kit::KitActorFlag::kDisableCollision));
    EXPECT_EQ(kit::KitActorGetGroup(bare), kit::KitActorGetGroup(made));
  };
  same_state("made");
  // Let go, both move alike: the bare body is filed in the world as a moving one.
  for (const uint32_t actor : {bare, made}) {
    // A kinematic body does not move by its velocity, so the flag is cleared first and both actors
    // then get the same velocity.
    kit::KitActorClearBodyFlag(actor, kit::KitBodyFlag::kKinematic);
    kit::KitActorSetLinearVelocity(actor, {0.5f, 0, 1});
  }
  // Each simulate is paired with a blocking fetch, so one step is finished before the next begins.
  for (int step = 0; step < 10; ++step) {
    kit::KitSceneSimulate(scene_, 1.0f / 60.0f);
    kit::KitSceneFetchResults(scene_, kit::kKitRigidBodyFinished, true);
  }
  same_state("let go and stepped");
  // Ten steps of 1/60 s at 0.5 per second carry the body about 0.083 along x, from 4 to about
  // 4.083. The bound of 4.05 leaves room for damping but rules out a body that stayed put.
  EXPECT_GT(kit::KitActorGetGlobalPosition(bare).x, 4.05f) << "the let-go body moves";
}

TEST_F(PhysicsActorRecordsTest, AnEmptyPoolGivesNoRecordAndLeavesARunningStepAlone) {
  // Takes every slot, so that the creations below fail for want of a record.
  for (uint32_t i = 0; i < kPoolSlots; ++i) ASSERT_NE(PhysicsActorRecordCreateBare(0, 0), 0u);
  const uint32_t actors = kit::KitSceneGetNbActors(scene_);
  // Busy together with a running step is the state in which a successful creation fetches the
  // results first. The step staying unfetched shows that the pool is asked before the wait.
  List().busy = 1;
  System().simulation_running = 1;
  kit::KitShapeDesc box = Box();
  EXPECT_EQ(PhysicsActorRecordCreate(system_, box, 0), 0u);
  EXPECT_EQ(PhysicsActorRecordCreateBare(0, 0), 0u);
  EXPECT_EQ(System().simulation_running, 1) << "the step is not waited for";
  EXPECT_EQ(KitCallCount("SceneFetchResults"), 0u);
  EXPECT_EQ(kit::KitSceneGetNbActors(scene_), actors);
  // A successful creation clears the visualisation flag in the caller's description, so finding it
  // still set shows that the failure came before that change.
  EXPECT_EQ(box.flags, kit::KitShapeFlag::kVisualization) << "the description is not touched";
}

TEST_F(PhysicsActorRecordsTest, ABusyListFinishesTheRunningStepBeforeTheActorIsMade) {
  struct Case {
    const char* name;
    uint8_t busy;
    bool fetched;
  };
  for (const Case& c : {Case{"busy", 1, true}, Case{"not busy", 0, false}}) {
    SCOPED_TRACE(c.name);
    // Both cases share one call log, and each looks at its own creation alone.
    kit::KitCallsClear();
    List().busy = c.busy;
    System().simulation_running = 1;
    ASSERT_NE(PhysicsActorRecordCreateBare(0, 0), 0u);
    std::vector<std::string_view> order;
    for (const kit::KitCall& call : kit::KitCalls()) {
      const std::string_view name = call.call;
      // Keeps just the two calls whose order matters; other kit calls made during the creation may
      // come and go without affecting the result.
      if (name == "SceneFetchResults" || name == "SceneCreateActor") order.push_back(name);
    }
    if (c.fetched) {
      EXPECT_EQ(order, (std::vector<std::string_view>{"SceneFetchResults", "SceneCreateActor"}));
      EXPECT_EQ(System().simulation_running, 0);
    } else {
      EXPECT_EQ(order, (std::vector<std::string_view>{"SceneCreateActor"}));
      // With the list not busy, the actor is made while the step is still marked as running, and
      // the mark is left for others to clear.
      EXPECT_EQ(System().simulation_running, 1);
    }
  }
}

TEST_F(PhysicsActorRecordsTest, AnActorTheKitRefusesStillGivesAFinishedRecord) {
  // A negative half extent makes the kit refuse the box and return no actor.
  kit::KitShapeDesc bad = Box({-1.0f, 1.0f, 1.0f});
  Soil(Element(0));
  const uint32_t record = PhysicsActorRecordCreate(system_, bad, 0);
  ASSERT_EQ(record, Element(0));
  EXPECT_EQ(Rec(record).actor, 0u);
  EXPECT_EQ(Rec(record).owner, 0u);
  EXPECT_EQ(Rec(record).slot_index, 0xFF);
  EXPECT_EQ(Rec(record).byte_b, 0xFF);
  EXPECT_EQ(KitCallCount("ActorSetGroup") + KitCallCount("ActorSetUserData"), 0u) << "no actor addressed";
  // The slot stays taken although there is no actor, so a caller gets a non-zero record and has to
  // check its actor word separately.
  EXPECT_EQ(Pool().free_count, kPoolSlots - 1);
}

// Release. -------------------------------------------------------------------------------------

TEST_F(PhysicsActorRecordsTest, FreeingReleasesTheActorAtOnceAndHandsTheSameSlotOutNext) {
  // A second live record shows that the free touches its own slot and actor and no neighbour's.
  const uint32_t first = PhysicsActorRecordCreateBare(0, 0);
  const uint32_t record = PhysicsActorRecordCreateBare(0, 0);
  ASSERT_NE(record, 0u);
  const uint32_t actor = Rec(record).actor;
  ASSERT_EQ(Pool().free_count, kPoolSlots - 2);
  PhysicsActorRecordFree(0, record);
  EXPECT_EQ(KitCallCount("SceneReleaseActor"), 1u);
  // The actor was bare and therefore dynamic, so a false answer here means that the handle no
  // longer resolves.
  EXPECT_FALSE(kit::KitActorIsDynamic(actor)) << "the handle names no actor any more";
  EXPECT_EQ(kit::KitSceneGetNbActors(scene_), 1u);
  EXPECT_EQ(Rec(record).actor, 0u);
  EXPECT_EQ(Rec(record).owner, 0u);
  EXPECT_EQ(Pool().free_count, kPoolSlots - 1);
  EXPECT_EQ(PoolAlloc24(pool_), record) << "last in, first out";
  EXPECT_NE(Rec(first).actor, 0u);
}

TEST_F(PhysicsActorRecordsTest, WhileTheListRecordsTheReleaseIsCommand18AndTheSlotIsFreeAtOnce) {
  const uint32_t record = PhysicsActorRecordCreateBare(0, 0);
  const uint32_t actor = Rec(record).actor;
  List().recording = 1;
  PhysicsActorRecordFree(0, record);
  // The command carries the kit's actor handle, not the record's address: the slot is already back
  // in the pool and may be handed out again before the replay.
  EXPECT_EQ(Recorded(), (std::vector<uint32_t>{PhysicsCommandId::kActorRelease, actor}));
  EXPECT_TRUE(kit::KitActorIsDynamic(actor)) << "released only at the replay";
  EXPECT_EQ(Pool().free_count, kPoolSlots);
  // Reset after the creation and the recording, so that the replay alone can account for the 1
  // checked below.
  System().world_changed = 0;
  PhysicsCommandReplay(0);
  EXPECT_EQ(kit::KitSceneGetNbActors(scene_), 0u);
  EXPECT_EQ(System().world_changed, 1) << "the release marks the world changed";
}

// Which records are returned, what of the owner is touched, and what is posted.
TEST_F(PhysicsActorRecordsTest, FreeingClearsAnOwnersTouchOnlyWithItsTypeBitAndReturnsOwnerlessRecords) {
  struct Case {
    const char* name;
    bool owner;
    bool touch_bit;
    bool actor;
  };
  // The owner's touch is cleared when there is an owner and its type has the bit, whether or not
  // the record still has an actor. The kit release depends on the actor alone, and the slot comes
  // back in all four cases.
  const Case cases[] = {
      {"owner with a touch record", true, true, true},
      {"owner without the type bit", true, false, true},
      {"no owner", false, false, true},
      {"no actor", true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kit::KitCallsClear();
    const uint32_t record = PhysicsActorRecordCreateBare(0, 0);
    ASSERT_NE(record, 0u);
    const uint32_t object = NewZeroed(sizeof(objects::GameObject));
    const uint32_t touch = NewZeroed(sizeof(objects::ObjectRecord216));
    At<objects::ObjectRecord216>(touch).touching = 1;
    At<objects::ObjectRecord216>(touch).touched = 0x4444;
    At<objects::ObjectRecord216>(touch).byte30 = 9;
    // The extension points at the touch record in each case, even without the type bit, so the
    // second case proves that the bit decides and not the pointer.
    Extension(object).record216 = touch;
    if (c.touch_bit) Object(object).type = objects::ObjectTypeBits::kRecord216 | objects::ObjectTypeBits::kExtension;
    if (c.owner) Rec(record).owner = object;
    if (!c.actor) {
      // Takes the actor away behind the record's back, then empties the log again so that this
      // release is not counted as one made by the free.
      kit::KitSceneReleaseActor(scene_, Rec(record).actor);
      Rec(record).actor = 0;
      kit::KitCallsClear();
    }
    const uint16_t free_before = Pool().free_count;
    PhysicsActorRecordFree(0, record);
    // The condition for clearing, restated: touching goes from 1 to 0 and touched from 0x4444 to
    // 0, or both keep their values.
    const bool cleared = c.owner && c.touch_bit;
    EXPECT_EQ(At<objects::ObjectRecord216>(touch).touching, cleared ? 0 : 1);
    EXPECT_EQ(At<objects::ObjectRecord216>(touch).touched, cleared ? 0u : 0x4444u);
    EXPECT_EQ(At<objects::ObjectRecord216>(touch).byte30, 9) << "nothing else of the record";
    EXPECT_EQ(KitCallCount("SceneReleaseActor"), c.actor ? 1u : 0u);
    EXPECT_EQ(Rec(record).owner, 0u);
    EXPECT_EQ(Pool().free_count, free_before + 1) << "returned in every case";
  }
}

TEST_F(PhysicsActorRecordsTest, ANullRecordOrOneOutsideThePoolIsNotReturned) {
  kit::KitCallsClear();
  PhysicsActorRecordFree(0, 0);
  EXPECT_EQ(Pool().free_count, kPoolSlots);
  EXPECT_TRUE(kit::KitCalls().empty());

  // An actor record of the body's own, not a slot of the pool: its actor still goes.
  const uint32_t outside = NewZeroed(sizeof(PhysicsActorRecord));
  kit::KitShapeDesc box = Box();
  PhysicsActorInit(outside, system_, box, 1, 0);
  ASSERT_NE(Rec(outside).actor, 0u);
  // A copy by value, taken before the call. Linking a foreign address into the pool would change
  // the free head or the count, and unlinking it could change the used head.
  const FixedPool before = Pool();
  PhysicsActorRecordFree(0, outside);
  EXPECT_EQ(kit::KitSceneGetNbActors(scene_), 0u);
  EXPECT_EQ(Rec(outside).actor, 0u);
  EXPECT_EQ(Pool().free_count, before.free_count);
  EXPECT_EQ(Pool().free_head, before.free_head);
  EXPECT_EQ(Pool().used_head, before.used_head);

  // A second free of the same record finds its slot on the free list already.
  const uint32_t record = PhysicsActorRecordCreateBare(0, 0);
  PhysicsActorRecordFree(0, record);
  // The first free has already zeroed the actor word, so the repeat has no actor to release and
  // the pool has to recognise the slot as free.
  PhysicsActorRecordFree(0, record);
  EXPECT_EQ(Pool().free_count, kPoolSlots);
  EXPECT_EQ(PoolAlloc24(pool_), record);
  // A slot linked in twice would be handed out by two allocations in a row, giving two owners the
  // same record.
  EXPECT_NE(PoolAlloc24(pool_), record) << "the free list holds the slot once";
}

TEST_F(PhysicsActorRecordsTest, ABusyListFinishesTheRunningStepBeforeTheRelease) {
  const uint32_t record = PhysicsActorRecordCreateBare(0, 0);
  // Drops the calls of the creation, so the whole log can be compared without filtering.
  kit::KitCallsClear();
  List().busy = 1;
  System().simulation_running = 1;
  PhysicsActorRecordFree(0, record);
  std::vector<std::string_view> order;
  for (const kit::KitCall& call : kit::KitCalls()) order.push_back(call.call);
  EXPECT_EQ(order, (std::vector<std::string_view>{"SceneFetchResults", "SceneReleaseActor"}));
}

// The collector. --------------------------------------------------------------------------------

TEST_F(PhysicsActorRecordsTest, TheCollectorMovesTheOwnerAndTheActorsBackLinkWithThePool) {
  // The pool and the owner lie behind a hole, so the compaction moves both.
  const uint32_t hole = core::NewLocked(4096);
  const uint32_t pool = FixedPoolCreate(kPoolSlots, kActorPoolSlotBytes);
  const uint32_t owner = NewZeroed(sizeof(objects::GameObject));
  ASSERT_NE(pool, 0u);
  // The creations take their records from the system's pool, so it is pointed at the new, movable
  // one first.
  System().actor_pool = pool;
  PoolAlloc24(pool);
  const uint32_t record = PhysicsActorRecordCreateBare(0, 0);
  const uint32_t plain = PhysicsActorRecordCreateBare(0, 0);
  ASSERT_NE(plain, 0u);
  const uint32_t actor = Rec(record).actor, plain_actor = Rec(plain).actor;
  Rec(record).owner = owner;
  Rec(plain).owner = 77;  // a script number, not a reference
  // Freed just before the collection, which leaves a gap for the compaction to close by moving the
  // later blocks down.
  core::HeapFreeLocked(hole);

  const size_t pool_root = AddRoot(pool, test::FieldKind::kWord);
  const size_t owner_root = AddRoot(owner, test::FieldKind::kWord);
  // The pool moves as one block, so a record's offset inside it survives the collection while its
  // address does not.
  const uint32_t record_offset = record - pool, plain_offset = plain - pool;
  // The callback reads the pool's root word each time it runs and adds the offset, instead of
  // using an address captured beforehand that the move makes stale.
  SetRoots([&] {
    MarkRootArray();
    GcRelocateActorRecord(Root(pool_root) + record_offset);
    GcRelocateActorRecord(Root(pool_root) + plain_offset);
  });
  core::GcCollect();
  const uint32_t moved_pool = Root(pool_root);
  ASSERT_NE(moved_pool, pool) << "the pool must move for the test to show anything";
  const uint32_t moved = moved_pool + record_offset;
  EXPECT_EQ(Rec(moved).actor, actor) << "kit actors live outside the heap";
  EXPECT_EQ(Rec(moved).owner, Root(owner_root));
  // The back link sits in the kit's actor, so it has to be rewritten when the record moves;
  // otherwise callbacks would reach the record's old address.
  EXPECT_EQ(kit::KitActorGetUserData(actor), moved);
  EXPECT_EQ(Rec(moved_pool + plain_offset).owner, 77u);
  EXPECT_EQ(kit::KitActorGetUserData(plain_actor), moved_pool + plain_offset);
}

// Contact records. ------------------------------------------------------------------------------

TEST_F(PhysicsActorRecordsTest, ContactRecordsGrowFromOneByDoublingAndStopAt255) {
  const uint32_t array = NewZeroed(sizeof(core::ByteArray));
  core::ByteArray& a = At<core::ByteArray>(array);
  // Capacity after each append, from empty.
  std::vector<uint8_t> capacities;
  for (int i = 0; i < 9; ++i) {
    const uint32_t element = ContactRecordAppend(array);
    ASSERT_NE(element, 0u);
    // The expected address is worked out from the data pointer after the append, because growing
    // can put the records in another block.
    EXPECT_EQ(element, a.data + kContactRecordBytes * uint32_t(i));
    capacities.push_back(a.capacity);
  }
  // Growth comes when the count has reached the capacity, that is on appends 1, 2, 3, 5 and 9; the
  // others use room that is already there.
  EXPECT_EQ(capacities, (std::vector<uint8_t>{1, 2, 4, 4, 8, 8, 8, 8, 16}));
  EXPECT_EQ(a.count, 9);

  // A full array of 128 grows to 255, keeping its records; the 256th append is refused.
  const uint32_t full = NewZeroed(sizeof(core::ByteArray));
  core::ByteArray& f = At<core::ByteArray>(full);
  f.data = NewZeroed(128 * kContactRecordBytes);
  // Filled by hand to reach the edge: doubling 128 gives 256, which an 8-bit capacity cannot hold,
  // so the growth stops at 255.
  f.capacity = 128;
  f.count = 128;
  // Marks the last old record, the one a copy that stopped short would lose.
  At<be<uint32_t>>(f.data + 127 * kContactRecordBytes) = 0xC0FFEE;
  ASSERT_NE(ContactRecordAppend(full), 0u);
  EXPECT_EQ(f.capacity, 255);
  EXPECT_EQ(At<be<uint32_t>>(f.data + 127 * kContactRecordBytes), 0xC0FFEEu);
  while (f.count < 255) ASSERT_NE(ContactRecordAppend(full), 0u);
  // A snapshot at the limit, to show that the refused append does not reallocate either.
  const core::ByteArray at_limit = f;
  EXPECT_EQ(ContactRecordAppend(full), 0u);
  EXPECT_EQ(f.count, 255) << "the count does not wrap onto the first record";
  EXPECT_EQ(f.data, at_limit.data);
}

}  // namespace
}  // namespace tarn::physics
