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
    kit::KitCallsRecord(true);
  }
  void TearDown() override {
    kit::KitCallsRecord(false);
    BodyTest::TearDown();
  }

  DrivenBodyRecord& R() { return At<DrivenBodyRecord>(record_); }

  // An element node: a sphere entry at the bone's origin with the element id, bone and mass.
  uint32_t NewNode(uint8_t id, uint8_t bone = 0, float mass = 1.0f) {
    const uint32_t node = NewZeroed(sizeof(ShapeEntry));
    ShapeEntry& e = At<ShapeEntry>(node);
    e.kind = ShapeEntryKind::kSphere;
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

}  // namespace
}  // namespace tarn::physics
