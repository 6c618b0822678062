// The driven body's element actors: the per-step overlap mask, velocity clamp and impulse, and the
// actor build that turns the animated element shapes into dynamic actors of their own.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "game/app/hud_passes.h"
#include "game/physics/controllers.h"
#include "game/physics/driven_body.h"
#include "game/physics/driven_body_actors.h"
#include "game/physics/fixed_pool.h"
#include "game/physics/physics_shape_record.h"
#include "game/physics/physics_shape_records.h"
#include "game/physics/shape_entry.h"
#include "tests/game/physics/body_fixture.h"
// After the body fixture: its test:: names are the shared fixtures'.
#include "tests/game/physics/animated_model_fixture.h"

namespace tarn::physics {
namespace {

using math::Vec3f;

class DrivenBodyActorsTest : public BodyTest {
 protected:
  static constexpr uint16_t kRecordSlots = 8;
  // What an obstacle of the scene carries for the element overlap query to find it.
  static constexpr kit::KitGroupsMask kObstacleMask{2, 0, 0, 0};

  void SetUp() override {
    BodyTest::SetUp();
    if (HasFatalFailure()) return;
    // The game's filter: a query finds a shape when the swapped words of the two masks meet.
    kit::KitSceneSetFilterOps(scene_, kit::KitFilterOp::kOr, kit::KitFilterOp::kOr, kit::KitFilterOp::kSwapAnd);
    kit::KitSceneSetFilterBool(scene_, true);
    System().actor_pool = FixedPoolCreate(kRecordSlots, kActorPoolSlotBytes);
    System().shape_pool = FixedPoolCreate(kRecordSlots, kShapePoolSlotBytes);
    record_ = NewZeroed(sizeof(DrivenBodyRecord));
  }

  DrivenBodyRecord& R() { return At<DrivenBodyRecord>(record_); }

  // An element node: an entry of kind (its volume at the bone's origin) with the element id, bone
  // and mass.
  uint32_t NewNode(uint8_t id, uint8_t bone = 0, float mass = 1.0f, uint8_t kind = ShapeEntryKind::kSphere) {
    const uint32_t node = NewZeroed(sizeof(ShapeEntry));
    ShapeEntry& e = At<ShapeEntry>(node);
    e.kind = kind;
    e.variant = id;
    e.node = bone;
    e.mass = app::HudHalfFromFloat(mass);
    return node;
  }
  // Element i with its node (element id 10 + i).
  void SetElement(uint32_t i, uint32_t actor = 0) {
    R().nodes[i] = NewNode(uint8_t(10 + i));
    R().element_ids[i] = uint8_t(10 + i);
    R().actors[i] = actor;
    if (i >= R().element_count) R().element_count = uint8_t(i + 1);
  }
  void SetState(uint8_t current) { R().state = DrivenStateByte(current, current); }

  static kit::KitShapeDesc Sphere(float radius) {
    kit::KitShapeDesc d;
    d.type = kit::KitShapeType::kSphere;
    d.radius = radius;
    return d;
  }
  static kit::KitShapeDesc Capsule(float radius, float height) {
    kit::KitShapeDesc d;
    d.type = kit::KitShapeType::kCapsule;
    d.radius = radius;
    d.height = height;
    return d;
  }
  // A dynamic actor with the one shape at pose, its shape masked out of the element query.
  uint32_t ElementActor(const kit::KitShapeDesc& shape, kit::KitPose pose = {}, float mass = 1.0f) {
    kit::KitActorDesc desc;
    desc.global_pose = pose;
    desc.shapes = {shape};
    desc.shapes[0].groups_mask = kDrivenElementGroupsMask;
    desc.body = kit::KitBodyDesc{};
    desc.body->mass = mass;
    const uint32_t actor = kit::KitSceneCreateActor(scene_, desc);
    EXPECT_NE(actor, 0u);
    return actor;
  }
  static kit::KitPose Placed(kit::KitVec3 p) {
    kit::KitPose pose;
    pose.position = p;
    return pose;
  }
  // A static box that the element query finds.
  uint32_t Obstacle(kit::KitVec3 min, kit::KitVec3 max) {
    const uint32_t shape = ::tarn::test::AddKitStaticBox(scene_, min, max, 0);
    kit::KitShapeSetGroupsMask(shape, kObstacleMask);
    return shape;
  }
  uint32_t Holder(uint32_t kit_shape, uint8_t list_entry = 0) {
    const uint32_t holder = NewZeroed(sizeof(PhysicsShapeRecord));
    At<PhysicsShapeRecord>(holder).kit_shape = kit_shape;
    At<PhysicsShapeRecord>(holder).list_entry = list_entry;
    return holder;
  }

  std::vector<kit::KitCall> CallsNamed(const char* name) {
    std::vector<kit::KitCall> out;
    for (const kit::KitCall& c : kit::KitCalls()) {
      if (std::strcmp(c.call, name) == 0) out.push_back(c);
    }
    return out;
  }
  size_t OverlapQueries() {
    return CallsNamed("SceneOverlapSphereShapes").size() + CallsNamed("SceneOverlapCapsuleShapes").size();
  }

  uint32_t record_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Overlap mask.

// Element 0's holder shape and element 1's actor shape touch obstacles; element 0's actor shape and
// element 1's holder shape do not. The state decides which of the two sets is asked.
TEST_F(DrivenBodyActorsTest, OverlapMaskAsksTheShapesOfTheCurrentState) {
  Obstacle({4.5f, -1, -1}, {5.5f, 1, 1});
  Obstacle({-1, 4.5f, -1}, {1, 5.5f, 1});
  const uint32_t held_hit = ElementActor(Sphere(1), Placed({4, 0, 0}));
  const uint32_t held_free = ElementActor(Sphere(1), Placed({0, -20, 0}));
  SetElement(0, ElementActor(Sphere(1), Placed({-20, 0, 0})));
  SetElement(1, ElementActor(Sphere(1), Placed({0, 4, 0})));
  R().shape_holders[0] = Holder(kit::KitActorGetShapes(held_hit)[0]);
  R().shape_holders[1] = Holder(kit::KitActorGetShapes(held_free)[0]);

  struct Case {
    uint8_t state;
    uint32_t mask;
    size_t queries;
  };
  for (const Case& c : {Case{0, 0b01, 2}, Case{1, 0b10, 2}, Case{2, 0b10, 2}, Case{3, 0, 0}, Case{4, 0, 0}}) {
    SCOPED_TRACE(int(c.state));
    SetState(c.state);
    kit::KitCallsClear();
    EXPECT_EQ(DrivenBodyOverlapMask(record_, 0), c.mask);
    EXPECT_EQ(OverlapQueries(), c.queries);
  }
  // The query is the element query: every kind of shape, every group, the element mask.
  SetState(1);
  kit::KitCallsClear();
  DrivenBodyOverlapMask(record_, 0);
  const std::vector<kit::KitCall> calls = CallsNamed("SceneOverlapSphereShapes");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].object, scene_);
  const std::vector<double>& a = calls[1].args;
  EXPECT_EQ(std::vector<double>(a.begin(), a.begin() + 4), (std::vector<double>{0, 4, 0, 1}));  // element 1's sphere
  EXPECT_EQ(a[4], double(kit::KitShapesType::kAll));
  EXPECT_EQ(a[8], double(0xFFFFFFFFu));
  EXPECT_EQ(std::vector<double>(a.begin() + 9, a.end()), (std::vector<double>{1, 0, 0, 2, 0}));
}

// A capsule reaches along its own axis: turned so that the axis runs along world x, its end touches
// a box that an upright capsule would miss. Null holders and actors, and boxes, are not asked.
TEST_F(DrivenBodyActorsTest, OverlapMaskFollowsTheCapsuleAxisAndSkipsWhatIsNoElementShape) {
  Obstacle({2.2f, -0.2f, -0.2f}, {3, 0.2f, 0.2f});
  Obstacle({29, -1, -1}, {31, 1, 1});
  kit::KitPose along_x;
  const float turn[3][3] = {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}};  // local y onto world x
  std::memcpy(along_x.rotation, turn, sizeof(turn));
  SetElement(0, ElementActor(Capsule(0.5f, 4), along_x));
  SetElement(1, 0);
  kit::KitShapeDesc box;
  box.type = kit::KitShapeType::kBox;
  box.dimensions = {1, 1, 1};
  SetElement(2, ElementActor(box, Placed({30, 0, 0})));
  SetElement(15, ElementActor(Sphere(1), Placed({28.5f, 0, 0})));
  SetState(1);
  kit::KitCallsClear();
  EXPECT_EQ(DrivenBodyOverlapMask(record_, 0), (1u << 0) | (1u << 15));
  EXPECT_EQ(OverlapQueries(), 2u);

  // Upright, the same capsule misses the box.
  kit::KitActorSetGlobalPose(R().actors[0], Placed({0, 0, 0}));
  EXPECT_EQ(DrivenBodyOverlapMask(record_, 0), 1u << 15);
}

// ---------------------------------------------------------------------------------------------
// Velocity clamp.

TEST_F(DrivenBodyActorsTest, ClampVelocityHoldsEachComponentWithinItsBounds) {
  struct Case {
    Vec3f in, out;
  };
  const Case cases[] = {
      {{1, -2, 3}, {1, -2, 3}},
      {{kDrivenVelocityMaxXY, kDrivenVelocityMinXY, kDrivenVelocityMaxZ},
       {kDrivenVelocityMaxXY, kDrivenVelocityMinXY, kDrivenVelocityMaxZ}},
      {{0, 0, kDrivenVelocityMinZ}, {0, 0, kDrivenVelocityMinZ}},
      {{kDrivenVelocityMaxXY + 5, 0, 0}, {kDrivenVelocityMaxXY, 0, 0}},
      {{kDrivenVelocityMinXY - 5, 0, 0}, {kDrivenVelocityMinXY, 0, 0}},
      {{0, kDrivenVelocityMaxXY + 1, 0}, {0, kDrivenVelocityMaxXY, 0}},
      {{0, kDrivenVelocityMinXY - 1, 0}, {0, kDrivenVelocityMinXY, 0}},
      // z has bounds of its own, wider below than x and y have.
      {{0, 0, kDrivenVelocityMinXY - 1}, {0, 0, kDrivenVelocityMinXY - 1}},
      {{0, 0, kDrivenVelocityMinZ - 30}, {0, 0, kDrivenVelocityMinZ}},
      {{0, 0, kDrivenVelocityMaxZ + 30}, {0, 0, kDrivenVelocityMaxZ}},
      {{50, -50, 50}, {kDrivenVelocityMaxXY, kDrivenVelocityMinXY, kDrivenVelocityMaxZ}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.in.x << ", " << c.in.y << ", " << c.in.z);
    SetElement(0, ElementActor(Sphere(0.5f)));
    kit::KitActorSetLinearVelocity(R().actors[0], {c.in.x, c.in.y, c.in.z});
    DrivenBodyClampVelocity(record_);
    EXPECT_EQ(kit::KitActorGetLinearVelocity(R().actors[0]), (kit::KitVec3{c.out.x, c.out.y, c.out.z}));
  }
}

// Elements without an actor are passed over; elements past the count are not the body's.
TEST_F(DrivenBodyActorsTest, ClampVelocityVisitsTheActorsOfTheCountedElements) {
  SetElement(0, 0);
  SetElement(1, ElementActor(Sphere(0.5f)));
  const uint32_t outside = ElementActor(Sphere(0.5f));
  R().actors[2] = outside;
  kit::KitActorSetLinearVelocity(R().actors[1], {100, 0, 0});
  kit::KitActorSetLinearVelocity(outside, {100, 0, 0});
  DrivenBodyClampVelocity(record_);
  EXPECT_EQ(kit::KitActorGetLinearVelocity(R().actors[1]), (kit::KitVec3{kDrivenVelocityMaxXY, 0, 0}));
  EXPECT_EQ(kit::KitActorGetLinearVelocity(outside), (kit::KitVec3{100, 0, 0}));
}

// ---------------------------------------------------------------------------------------------
// Impulse.

class DrivenBodyImpulseTest : public DrivenBodyActorsTest {
 protected:
  void SetUp() override {
    DrivenBodyActorsTest::SetUp();
    if (HasFatalFailure()) return;
    SetElement(0, 0);  // no actor: never the nearest
    SetElement(1, ElementActor(Sphere(0.5f), Placed({0, 0, 0})));
    SetElement(2, ElementActor(Sphere(0.5f), Placed({4, 0, 0})));
    SetState(1);
  }
  void Request(uint8_t element_id, Vec3f point, Vec3f impulse = {0, 0, 3}) {
    R().flags = uint8_t(R().flags | DrivenBodyFlags::kImpulsePending);
    R().impulse_element_id = element_id;
    math::Store(R().impulse_point, point);
    math::Store(R().impulse_vector, impulse);
    kit::KitCallsClear();
  }
  // The actors that received an impulse, with the vector, point and mode they got.
  std::vector<kit::KitCall> Impulses() { return CallsNamed("ActorAddForceAtPos"); }
};

TEST_F(DrivenBodyImpulseTest, GoesToTheNearestActorAtItsPoint) {
  struct Case {
    uint8_t element_id;  // 0xFF, or one that no element carries
    Vec3f point;
    size_t receiver;  // element index
  };
  for (const Case& c : {Case{kDrivenNone, {1, 0, 0}, 1}, Case{kDrivenNone, {3.5f, 1, 0}, 2}, Case{77, {5, 0, 0}, 2},
                        Case{kDrivenNone, {2, 0, 0}, 1} /* equally near: the lower index */}) {
    SCOPED_TRACE(::testing::Message() << int(c.element_id) << " at " << c.point.x);
    Request(c.element_id, c.point);
    DrivenBodyApplyImpulse(record_);
    EXPECT_EQ(R().flags & DrivenBodyFlags::kImpulsePending, 0);
    const std::vector<kit::KitCall> calls = Impulses();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].object, uint32_t(R().actors[c.receiver]));
    EXPECT_EQ(calls[0].args, (std::vector<double>{0, 0, 3, c.point.x, c.point.y, c.point.z,
                                                  double(kit::KitForceMode::kImpulse)}));
  }
  // Element 1 took two impulses of 3 on its mass of 1.
  EXPECT_NEAR(kit::KitActorGetLinearVelocity(R().actors[1]).z, 6.0f, 1e-4f);
}

TEST_F(DrivenBodyImpulseTest, IsDroppedWhenNotPendingOwnedByAnElementOrOutOfReach) {
  const float far = std::sqrt(kDrivenImpulseReachSquared) + 10;
  struct Case {
    const char* what;
    bool pending;
    uint8_t element_id;
    Vec3f point;
  };
  for (const Case& c : {Case{"not pending", false, kDrivenNone, {0, 0, 0}},
                        Case{"names an element", true, 12, {0, 0, 0}},
                        Case{"names an element without actor", true, 10, {0, 0, 0}},
                        Case{"beyond reach", true, kDrivenNone, {far, 0, 0}}}) {
    SCOPED_TRACE(c.what);
    Request(c.element_id, c.point);
    if (!c.pending) R().flags = 0;
    R().flags = uint8_t(R().flags | DrivenBodyFlags::kOverlapWanted);
    DrivenBodyApplyImpulse(record_);
    EXPECT_EQ(R().flags, DrivenBodyFlags::kOverlapWanted);
    EXPECT_TRUE(Impulses().empty());
    EXPECT_EQ(kit::KitActorGetLinearVelocity(R().actors[1]), (kit::KitVec3{}));
  }
}

// ---------------------------------------------------------------------------------------------
// Actor build.

// An object at kObjectPosition with a one-bone skeleton at rest and a body whose kit actor carries
// the animated element shapes: element 0 a sphere (node mass 2, moved since the last animated
// step), element 1 a capsule on a turned node (mass 3).
class DrivenBodyBuildTest : public DrivenBodyActorsTest {
 protected:
  static constexpr kit::KitVec3 kObjectPosition{1, 2, 3};
  static constexpr float kStepTime = 0.5f;

  void SetUp() override {
    DrivenBodyActorsTest::SetUp();
    if (HasFatalFailure()) return;
    object_ = NewObject(objects::ObjectTypeBits::kPlaced | objects::ObjectTypeBits::kFullTransform);
    math::Mat4f m = math::kIdentity;
    m[3] = {kObjectPosition.x, kObjectPosition.y, kObjectPosition.z, 1};
    math::Store(Matrix(object_), m);
    test::GiveAnimatedModel(object_, [this](uint32_t n) { return NewZeroed(n); });
    body_ = NewBody({BodyActor{}});
    At<PhysicsBody>(body_).flags = PhysicsBodyFlags::kRebuild;
    Object(object_).type = Object(object_).type | objects::ObjectTypeBits::kPhysicsRep;
    Object(object_).physics = body_;
    body_actor_ = ActorOf(body_, 0);
    // The body's actor record comes from the pool, as the release gives it back there.
    const uint32_t pooled = PoolAlloc24(System().actor_pool);
    Rec(pooled).actor = body_actor_;
    At<be<uint32_t>>(At<PhysicsBody>(body_).actor_slots) = pooled;

    kit::KitShapeDesc sphere = Sphere(0.3f);
    sphere.local_pose.position = {0.5f, 0, 0};
    AddElement(0, sphere, NewNode(10, 0, 2.0f), 5);
    AddElement(1, Capsule(0.2f, 1.0f), NewNode(11, 0, 3.0f, ShapeEntryKind::kCapsule), 6);
    math::Store(R().previous_positions[0], {kObjectPosition.x, kObjectPosition.y, kObjectPosition.z - 1});
    math::Store(R().previous_positions[1], {kObjectPosition.x, kObjectPosition.y, kObjectPosition.z});
    R().step_time = kStepTime;
    SetState(0);
  }
  // Element i: a shape of the body's kit actor, its holder naming list entry entry.
  void AddElement(uint32_t i, const kit::KitShapeDesc& shape, uint32_t node, uint8_t entry) {
    const uint32_t kit_shape = kit::KitActorCreateShape(body_actor_, shape);
    ASSERT_NE(kit_shape, 0u);
    R().kit_shapes[i] = kit_shape;
    R().shape_holders[i] = Holder(kit_shape, entry);
    R().nodes[i] = node;
    R().element_ids[i] = DrivenNodeElementId(node);
    R().element_count = uint8_t(std::max<uint32_t>(R().element_count, i + 1));
  }
  void ExpectHoldersCleared() {
    for (uint32_t i = 0; i < kDrivenElementCount; ++i) {
      EXPECT_EQ(uint32_t(R().kit_shapes[i]), 0u) << i;
      EXPECT_EQ(uint32_t(R().shape_holders[i]), 0u) << i;
    }
  }
  // The body's animated shape set is gone with its actors, and the step does not build it again.
  void ExpectBodyReleased() {
    EXPECT_FALSE(kit::KitActorIsDynamic(body_actor_));
    EXPECT_EQ(uint32_t(At<PhysicsBody>(body_).actor_slots), 0u);
    EXPECT_EQ(At<PhysicsBody>(body_).flags & PhysicsBodyFlags::kRebuild, 0);
  }
  uint32_t ShapeOf(uint32_t actor) {
    const std::vector<uint32_t> shapes = kit::KitActorGetShapes(actor);
    EXPECT_EQ(shapes.size(), 1u);
    return shapes.empty() ? 0 : shapes[0];
  }

  uint32_t object_ = 0, body_ = 0, body_actor_ = 0;
};

TEST_F(DrivenBodyBuildTest, MakesOneDynamicActorPerElementAtItsBonePose) {
  DrivenBodyBuildActors(record_, object_);
  ASSERT_NE(uint32_t(R().actors[0]), 0u);
  ASSERT_NE(uint32_t(R().actors[1]), 0u);
  const uint32_t sphere_actor = R().actors[0], capsule_actor = R().actors[1];
  for (const uint32_t actor : {sphere_actor, capsule_actor}) {
    EXPECT_TRUE(kit::KitActorIsDynamic(actor));
    EXPECT_EQ(kit::KitActorGetGlobalPosition(actor), kObjectPosition);
    // Gravity by the body option (clear here); both rotation locks off.
    EXPECT_TRUE(kit::KitActorReadBodyFlag(actor, kit::KitBodyFlag::kDisableGravity));
    EXPECT_FALSE(kit::KitActorReadBodyFlag(actor, kit::KitBodyFlag::kFrozenRotX));
    EXPECT_FALSE(kit::KitActorReadBodyFlag(actor, kit::KitBodyFlag::kFrozenRotY));
    const uint32_t shape = ShapeOf(actor);
    EXPECT_EQ(kit::KitShapeGetGroupsMask(shape), kDrivenElementGroupsMask);
    EXPECT_EQ(kit::KitShapeGetGroup(shape), kDrivenElementGroup);
    EXPECT_FALSE(kit::KitShapeGetFlag(shape, kit::KitShapeFlag::kVisualization));
    EXPECT_EQ(kit::KitShapeGetLocalPosition(shape), (kit::KitVec3{}));
  }
  // The shapes are the animated ones again, centred on their actors.
  const uint32_t sphere = ShapeOf(sphere_actor), capsule = ShapeOf(capsule_actor);
  EXPECT_EQ(kit::KitShapeGetType(sphere), kit::KitShapeType::kSphere);
  EXPECT_FLOAT_EQ(kit::KitSphereShapeGetRadius(sphere), 0.3f);
  EXPECT_EQ(kit::KitShapeGetType(capsule), kit::KitShapeType::kCapsule);
  EXPECT_FLOAT_EQ(kit::KitCapsuleShapeGetRadius(capsule), 0.2f);
  EXPECT_FLOAT_EQ(kit::KitCapsuleShapeGetHeight(capsule), 1.0f);
  // The node's half-precision mass.
  EXPECT_FLOAT_EQ(kit::KitActorGetMass(sphere_actor), 2.0f);
  EXPECT_FLOAT_EQ(kit::KitActorGetMass(capsule_actor), 3.0f);
  // The turned node's x axis is the bone's y axis and its y axis the bone's negated x axis; the kit
  // holds the game's rows as columns.
  const kit::KitMat33 turned = kit::KitActorGetGlobalOrientation(capsule_actor);
  const float expected[3][3] = {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(turned.m[i][j], expected[i][j], 1e-6f) << i << j;
  }
  // The animation's velocity: element 0 rose by 1 over the step time.
  EXPECT_EQ(kit::KitActorGetLinearVelocity(sphere_actor), (kit::KitVec3{0, 0, 1 / kStepTime}));
  EXPECT_EQ(kit::KitActorGetLinearVelocity(capsule_actor), (kit::KitVec3{}));
  EXPECT_EQ(System().world_changed, 1);
  ExpectHoldersCleared();
  ExpectBodyReleased();
}

// Each actor and its shape get a game record that maps them back to the object.
TEST_F(DrivenBodyBuildTest, GivesTheActorsAndShapesTheirRecords) {
  DrivenBodyBuildActors(record_, object_);
  const uint8_t entries[2] = {5, 6};
  for (uint32_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const uint32_t actor = R().actors[i];
    const uint32_t a = kit::KitActorGetUserData(actor);
    ASSERT_NE(FixedPoolUsedSlot(System().actor_pool, kActorPoolSlotBytes, a), kPoolNoSlot);
    EXPECT_EQ(uint32_t(Rec(a).actor), actor);
    EXPECT_EQ(uint32_t(Rec(a).owner), object_);
    EXPECT_EQ(float(Rec(a).push_limit), kDrivenActorPushLimit);
    EXPECT_EQ(uint32_t(Rec(a).push_frame), 0u);
    EXPECT_EQ(Rec(a).slot_index, kActorRecordNoIndex);
    EXPECT_EQ(kit::KitActorGetGroup(actor), kActorGroupDefault);

    const uint32_t shape = ShapeOf(actor);
    const uint32_t s = kit::KitShapeGetUserData(shape);
    ASSERT_NE(FixedPoolUsedSlot(System().shape_pool, kShapePoolSlotBytes, s), kPoolNoSlot);
    const PhysicsShapeRecord& sr = At<PhysicsShapeRecord>(s);
    EXPECT_EQ(uint32_t(sr.kit_shape), shape);
    EXPECT_EQ(uint32_t(sr.actor_record), 0u);
    EXPECT_EQ(uint32_t(sr.object), object_);
    EXPECT_EQ(sr.list_entry, entries[i]);  // the holder's
    EXPECT_EQ(sr.mesh_index, kShapeRecordNoTag);
    EXPECT_EQ(sr.node_tag, kShapeRecordNoTag);
  }
}

TEST_F(DrivenBodyBuildTest, BodyOptionAndStepTimeSetGravityAndInitialVelocity) {
  struct Case {
    bool option;
    float step_time;
    bool gravity_off;
    float vz;
  };
  for (const Case& c : {Case{true, kStepTime, false, 1 / kStepTime}, Case{false, 0.0f, true, 0.0f},
                        Case{false, -1.0f, true, 0.0f}, Case{true, 0.25f, false, 4.0f}}) {
    SCOPED_TRACE(::testing::Message() << c.option << " " << c.step_time);
    R().flags = c.option ? DrivenBodyFlags::kActorBodyOption : 0;
    R().step_time = c.step_time;
    // A fresh animated shape each time: the build before released the body's.
    R().shape_holders[0] = Holder(ShapeOf(ElementActor(Sphere(0.3f))));
    R().element_count = 1;
    DrivenBodyBuildActors(record_, object_);
    ASSERT_NE(uint32_t(R().actors[0]), 0u);
    EXPECT_EQ(kit::KitActorReadBodyFlag(R().actors[0], kit::KitBodyFlag::kDisableGravity), c.gravity_off);
    EXPECT_EQ(kit::KitActorGetLinearVelocity(R().actors[0]), (kit::KitVec3{0, 0, c.vz}));
  }
}

// Holders that are missing, hold no kit shape or a shape of another kind, and elements without a
// node, give no actor; the other elements are built, and the body is released all the same.
TEST_F(DrivenBodyBuildTest, ElementsWithoutAnElementShapeKeepNoActor) {
  kit::KitShapeDesc box;
  box.type = kit::KitShapeType::kBox;
  AddElement(2, box, NewNode(12), 7);
  R().shape_holders[3] = Holder(0);
  R().nodes[3] = NewNode(13);
  R().shape_holders[4] = Holder(ShapeOf(ElementActor(Sphere(0.3f))));  // a sphere, but no node
  R().shape_holders[0] = 0;
  R().actors[0] = 0xDEAD0000;  // what a stale slot might hold
  R().element_count = 5;
  DrivenBodyBuildActors(record_, object_);
  EXPECT_EQ(uint32_t(R().actors[0]), 0u);
  EXPECT_NE(uint32_t(R().actors[1]), 0u);
  for (uint32_t i = 2; i < 5; ++i) EXPECT_EQ(uint32_t(R().actors[i]), 0u) << i;
  ExpectHoldersCleared();
  ExpectBodyReleased();
  // The per-step routines pass over them.
  SetState(1);
  R().flags = DrivenBodyFlags::kImpulsePending;
  R().impulse_element_id = kDrivenNone;
  math::Store(R().impulse_point, {kObjectPosition.x, kObjectPosition.y, kObjectPosition.z});
  math::Store(R().impulse_vector, {0, 0, 1});
  kit::KitCallsClear();
  DrivenBodyClampVelocity(record_);
  DrivenBodyApplyImpulse(record_);
  EXPECT_EQ(DrivenBodyOverlapMask(record_, 0), 0u);
  EXPECT_EQ(OverlapQueries(), 1u);
  ASSERT_EQ(CallsNamed("ActorAddForceAtPos").size(), 1u);
  EXPECT_EQ(CallsNamed("ActorAddForceAtPos")[0].object, uint32_t(R().actors[1]));
}

TEST_F(DrivenBodyBuildTest, NoElementsBuildNothingButStillReleaseTheBody) {
  R().element_count = 0;
  const uint32_t actors_before = kit::KitLiveObjectCount(kit::KitObjectKind::kActor);
  DrivenBodyBuildActors(record_, object_);
  EXPECT_EQ(uint32_t(R().actors[0]), 0u);
  EXPECT_EQ(kit::KitLiveObjectCount(kit::KitObjectKind::kActor), actors_before - 1);  // the body's
  ExpectHoldersCleared();
  ExpectBodyReleased();
}

// With the pools full the actors are still made and simulated, without records to map them back.
TEST_F(DrivenBodyBuildTest, FullPoolsLeaveTheActorsWithoutRecords) {
  // One slot left in each.
  while (At<FixedPool>(System().actor_pool).free_count > 1) PoolAlloc24(System().actor_pool);
  while (At<FixedPool>(System().shape_pool).free_count > 1) PoolAlloc108(System().shape_pool);
  DrivenBodyBuildActors(record_, object_);
  ASSERT_NE(uint32_t(R().actors[1]), 0u);
  EXPECT_NE(kit::KitActorGetUserData(R().actors[0]), 0u);
  EXPECT_EQ(kit::KitActorGetUserData(R().actors[1]), 0u);
  EXPECT_EQ(kit::KitShapeGetUserData(ShapeOf(R().actors[1])), 0u);
  EXPECT_TRUE(kit::KitActorIsDynamic(R().actors[1]));
}

// The object's character controller keeps clear of every element actor.
TEST_F(DrivenBodyBuildTest, PairsTheElementActorsWithTheControllersActor) {
  constexpr uint32_t kIndex = 3;
  *g_controller_table = NewZeroed(sizeof(ControllerTable));
  const uint32_t foot = NewVec({0, 0, 10});
  ControllerCreate(kIndex, scene_, foot, NewVec({0.5f, 1, 1}), ControllerKind::kCapsule, 0.3f, 0.7f);
  const uint32_t controller_actor = kit::KitControllerGetActor(ControllerTableEntry(kIndex));
  ASSERT_NE(controller_actor, 0u);
  const uint32_t controller = NewZeroed(sizeof(ControllerRecord));
  At<ControllerRecord>(controller).index = kIndex;
  At<PhysicsBody>(body_).controller = controller;
  DrivenBodyBuildActors(record_, object_);
  for (uint32_t i = 0; i < 2; ++i) {
    EXPECT_EQ(kit::KitSceneGetActorPairFlags(scene_, controller_actor, R().actors[i]),
              kit::KitContactPairFlag::kIgnorePair)
        << i;
  }
}

}  // namespace
}  // namespace tarn::physics
