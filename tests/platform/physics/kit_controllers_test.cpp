// The kit's character controllers: their guest records and the manager list, the descriptions
// refused, what a move passes through and what stops it, the size setters and the capsule overlap.
#include "orvix/physics/kit_controllers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "orvix/memory/byte_order.h"
#include "orvix/physics/kit.h"
#include "tests/support/guest_memory_fixture.h"

namespace orvix::physics {
namespace {

// Each test writes a controller description into guest memory at kDescs, passes its address to the
// manager list, and checks the result both through the kit's functions and by reading the guest
// records directly. SetUp leaves a fresh kit with one scene and the manager list, and every
// creation needs those two handles. Capsule lays out a valid description and NewCapsule turns it
// into a controller, while StaticBox supplies the obstacles. A kit reset makes scene_ and
// managers_ stale, so a test that resets again has to fetch both anew.
class KitControllersTest : public test::GuestMemoryTest {
 protected:
  // A single page that holds one description at a time, always at its start, so writing the next
  // one overwrites the last.
  static constexpr uint32_t kDescs = 0x40000000;

  void SetUp() override {
    GuestMemoryTest::SetUp();
    CommitOrFail(kDescs, 0x1000);
    KitReset();
    KitSceneDesc desc;
    desc.gravity = {0, 0, -10};
    scene_ = KitSdkCreateScene(KitSdkGetSingleton(), desc);
    ASSERT_NE(scene_, 0u);
    managers_ = KitControllerManagers();
    ASSERT_NE(managers_, 0u);
  }
  // The kit is reached through free functions and a singleton, so its state would outlast the
  // fixture object without this reset.
  void TearDown() override { KitReset(); }

  // Returns a reference into guest memory, so a caller can still change fields before creating the
  // controller. The height is the distance between the two sphere centres: the capsule reaches 0.5
  // + 0.3 = 0.8 either side of its centre, and the default z of 1 spans 0.2 to 1.8.
  KitCapsuleControllerDescRecord& Capsule(double z = 1.0) {
    auto& d = *memory().At<KitCapsuleControllerDescRecord>(kDescs);
    std::memset(&d, 0, sizeof(d));
    d.base.type = KitControllerType::kCapsule;
    d.base.position[0] = 0.0;
    d.base.position[1] = 0.0;
    d.base.position[2] = z;
    d.base.up_direction = kKitControllerUpZ;
    d.base.slope_limit = 0.7f;
    // The gap a move leaves in front of an obstacle; the expected stopping positions below
    // subtract it.
    d.base.skin_width = 0.05f;
    d.base.step_offset = 0.3f;
    d.radius = 0.3f;
    d.height = 1.0f;
    return d;
  }
  uint32_t NewCapsule(double z = 1.0) {
    Capsule(z);
    return KitControllerManagerCreateController(managers_, scene_, kDescs);
  }
  // The actor gets no body, which makes it static. The extents are half sizes, and the group
  // decides which move and overlap masks see the box.
  uint32_t StaticBox(KitVec3 centre, KitVec3 half, uint16_t group, uint32_t flags = KitShapeFlag::kVisualization) {
    KitShapeDesc shape;
    shape.type = KitShapeType::kBox;
    shape.dimensions = half;
    shape.group = group;
    shape.flags = flags;
    KitActorDesc actor;
    actor.global_pose.position = centre;
    actor.shapes = {shape};
    return KitSceneCreateActor(scene_, actor);
  }
  // A failed read is recorded as a test failure but does not stop the test; the caller then gets 0
  // from the cleared array.
  double X(uint32_t controller) {
    double p[3] = {0, 0, 0};
    EXPECT_TRUE(KitControllerGetPosition(controller, p));
    return p[0];
  }

  uint32_t scene_ = 0;
  uint32_t managers_ = 0;
};

TEST_F(KitControllersTest, RecordsAndTheManagerList) {
  const uint32_t a = NewCapsule();
  const uint32_t b = NewCapsule(3.0);
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  // A reference to the live guest record, so the checks after the release see the updated count
  // and head without fetching it again.
  const auto& list = *memory().At<KitControllerManagerList>(managers_);
  ASSERT_EQ(list.count, 2u);
  const auto& ra = *memory().At<KitControllerRecord>(a);
  const auto& rb = *memory().At<KitControllerRecord>(b);
  EXPECT_EQ(list.first, rb.manager) << "the newest manager first";
  EXPECT_EQ(memory().At<KitControllerManagerRecord>(rb.manager)->next, ra.manager);
  EXPECT_EQ(memory().At<KitControllerManagerRecord>(ra.manager)->next, 0u);
  EXPECT_EQ(memory().At<KitControllerManagerRecord>(ra.manager)->controller, a);
  EXPECT_EQ(ra.type, KitControllerType::kCapsule);
  EXPECT_EQ(double(rb.position[2]), 3.0);
  EXPECT_EQ(double(rb.previous_position[2]), 3.0);
  EXPECT_EQ(KitControllerGetActor(a), uint32_t(ra.actor));
  EXPECT_TRUE(KitActorIsDynamic(ra.actor));
  EXPECT_TRUE(KitActorReadBodyFlag(ra.actor, KitBodyFlag::kKinematic)) << "the proxy is kinematic";
  EXPECT_EQ(KitActorGetGlobalPosition(rb.actor).z, 3.0f);
  const auto& klass = *memory().At<KitControllerManagerClass>(memory().At<KitControllerManagerRecord>(ra.manager)->class_table);
  EXPECT_NE(klass.release, 0u) << "a routine game code can call";

  // Copied out before the release, because ra refers to the record of the controller being
  // released.
  const uint32_t actor = ra.actor;
  const uint32_t manager = ra.manager;
  KitControllerManagerRelease(manager, 1);
  EXPECT_EQ(list.count, 1u) << "a linked manager is taken out of the list";
  EXPECT_EQ(list.first, rb.manager);
  EXPECT_EQ(memory().At<KitControllerManagerRecord>(rb.manager)->next, 0u);
  EXPECT_EQ(KitControllerLiveCount(), 1u);
  EXPECT_EQ(KitActorGetNbShapes(actor), 0u) << "the proxy actor is released with it";
  // The sevens show that a failed read leaves the caller's array untouched.
  double p[3] = {7, 7, 7};
  EXPECT_FALSE(KitControllerGetPosition(a, p));
  EXPECT_EQ(p[0], 7.0);
  // Starting from 99 proves that the move writes zero here and does not merely skip the output.
  uint32_t flags = 99;
  KitControllerMove(a, {1, 0, 0}, 6, 0, &flags, 1);
  EXPECT_EQ(flags, 0u) << "a released controller does not move";
  KitControllerManagerRelease(manager, 1);  // twice: nothing
  EXPECT_EQ(list.count, 1u);
}

// Every case spoils one field of an otherwise valid description, so a refusal can only come from
// that field. The creation at the end shows that the unspoilt description is accepted.
TEST_F(KitControllersTest, DescriptionsThatAreNotValidAreRefused) {
  struct Case {
    const char* name;
    void (*spoil)(KitCapsuleControllerDescRecord&);
  };
  const Case cases[] = {
      {"type", [](KitCapsuleControllerDescRecord& d) { d.base.type = 7; }},
      {"up direction", [](KitCapsuleControllerDescRecord& d) { d.base.up_direction = 1; }},
      {"radius 0", [](KitCapsuleControllerDescRecord& d) { d.radius = 0.0f; }},
      {"negative height", [](KitCapsuleControllerDescRecord& d) { d.height = -1.0f; }},
      {"skin NaN", [](KitCapsuleControllerDescRecord& d) { d.base.skin_width = std::numeric_limits<float>::quiet_NaN(); }},
      {"negative step", [](KitCapsuleControllerDescRecord& d) { d.base.step_offset = -0.1f; }},
      {"position", [](KitCapsuleControllerDescRecord& d) { d.base.position[1] = std::numeric_limits<double>::infinity(); }},
  };
  for (const Case& c : cases) {
    // Capsule rewrites the whole record each time, so an earlier case's bad value does not carry
    // over.
    c.spoil(Capsule());
    EXPECT_EQ(KitControllerManagerCreateController(managers_, scene_, kDescs), 0u) << c.name;
  }
  // Clears the last spoilt field, leaving the wrong handle or address as the only reason for the
  // next refusals.
  Capsule();
  EXPECT_EQ(KitControllerManagerCreateController(managers_ + 4, scene_, kDescs), 0u) << "not the manager list";
  EXPECT_EQ(KitControllerManagerCreateController(managers_, scene_ + 4, kDescs), 0u) << "no scene";
  // Only 32 bytes of the committed page remain from this address. The position's three doubles
  // take 24 of them, and the other fields do not fit in the rest.
  EXPECT_EQ(KitControllerManagerCreateController(managers_, scene_, kDescs + 0x1000 - 32), 0u)
      << "runs past guest memory";
  // A refused creation must leave neither a live controller nor an entry in the list.
  EXPECT_EQ(KitControllerLiveCount(), 0u);
  EXPECT_EQ(memory().At<KitControllerManagerList>(managers_)->count, 0u);
  EXPECT_NE(KitControllerManagerCreateController(managers_, scene_, kDescs), 0u) << "the unspoilt description";
}

// A mask holds one bit for each group, so group g is seen when bit 1 << g is set. Mask 6 is 2 + 4
// and covers groups 1 and 2; group 3 has bit 8, which misses 6 and matches 8.
TEST_F(KitControllersTest, WhatAMovePassesThrough) {
  struct Case {
    const char* name;
    uint16_t group;
    uint32_t shape_flags;
    bool actor_collision_off;
    uint32_t active_groups;
    bool blocks;
  };
  const Case cases[] = {
      {"group 1 against mask 6", 1, KitShapeFlag::kVisualization, false, 6, true},
      {"group 3 against mask 6", 3, KitShapeFlag::kVisualization, false, 6, false},
      {"group 3 against mask 8", 3, KitShapeFlag::kVisualization, false, 8, true},
      {"a trigger", 1, KitShapeFlag::kTriggerEnable, false, 6, false},
      {"collision off on the shape", 1, KitShapeFlag::kDisableCollision, false, 6, false},
      {"collision off on the actor", 1, KitShapeFlag::kVisualization, true, 6, false},
  };
  for (const Case& c : cases) {
    // Starts each case with an empty scene, so that no wall or proxy from the case before can stop
    // the move.
    KitReset();
    KitSceneDesc desc;
    scene_ = KitSdkCreateScene(KitSdkGetSingleton(), desc);
    managers_ = KitControllerManagers();
    const uint32_t wall = StaticBox({2, 0, 1}, {0.5f, 5, 2}, c.group, c.shape_flags);  // its face at x = 1.5
    // The shape keeps its ordinary flags in this case, so the actor's own flag alone must let the
    // move through.
    if (c.actor_collision_off) KitActorRaiseActorFlag(wall, KitActorFlag::kDisableCollision);
    const uint32_t controller = NewCapsule();
    uint32_t flags = 0;
    KitControllerMove(controller, {3, 0, 0}, c.active_groups, 0, &flags, 1);
    if (c.blocks) {
      // The centre stops at 1.15: the wall's face less the radius and the skin width.
      EXPECT_NEAR(X(controller), 1.5 - 0.3 - 0.05, 1e-3) << c.name;
      EXPECT_EQ(flags, KitControllerCollision::kSides) << c.name;
    } else {
      // At x = 3 the capsule's rear is at 2.7, beyond the wall's far face at 2.5, so the whole
      // move went through it.
      EXPECT_NEAR(X(controller), 3.0, 1e-5) << c.name;
      EXPECT_EQ(flags, 0u) << c.name;
    }
  }
}

TEST_F(KitControllersTest, ShortMovesAreNotMadeAndCeilingsStopUpwardMoves) {
  const uint32_t controller = NewCapsule();
  uint32_t flags = 0;
  // The move of 0.001 is below the minimum of 0.01 and is dropped entirely, which is why the
  // position is compared exactly.
  KitControllerMove(controller, {0.001f, 0, 0}, 6, 0.01f, &flags, 1);
  EXPECT_EQ(X(controller), 0.0) << "shorter than the minimum distance";
  StaticBox({0, 0, 3}, {2, 2, 0.5f}, 1);  // its underside at 2.5; the capsule's top at 1.8
  // Asks for 2 units with 0.7 of headroom. The skin width takes 0.05 of that, so the centre rises
  // 0.65 and ends at 1.65.
  KitControllerMove(controller, {0, 0, 2}, 6, 0, &flags, 1);
  EXPECT_EQ(flags, KitControllerCollision::kUp);
  double p[3];
  KitControllerGetPosition(controller, p);
  EXPECT_NEAR(p[2], 2.5 - 0.8 - 0.05, 1e-3);
  // The controller's position is in doubles and the actor's in floats, so the value is narrowed
  // before the exact comparison.
  EXPECT_EQ(KitActorGetGlobalPosition(KitControllerGetActor(controller)).z, float(p[2])) << "the proxy follows";
  // One bad component is enough to refuse the whole position; y must still read 5 from the
  // accepted call.
  const double placed[3] = {4, 5, 6}, nowhere[3] = {4, std::numeric_limits<double>::quiet_NaN(), 6};
  EXPECT_TRUE(KitControllerSetPosition(controller, placed));
  EXPECT_FALSE(KitControllerSetPosition(controller, nowhere));
  KitControllerGetPosition(controller, p);
  EXPECT_EQ(p[1], 5.0) << "a position that is not finite is refused";
  EXPECT_EQ(KitActorGetGlobalPosition(KitControllerGetActor(controller)).y, 5.0f);
}

TEST_F(KitControllersTest, SizeSettersRefuseWhatIsNotASize) {
  const uint32_t capsule = NewCapsule();
  EXPECT_TRUE(KitCapsuleControllerSetRadius(capsule, 0.5f));
  EXPECT_FALSE(KitCapsuleControllerSetRadius(capsule, 0.0f));
  // A height of zero is a valid size, since the capsule is then a sphere, while a radius of zero
  // is not.
  EXPECT_TRUE(KitCapsuleControllerSetHeight(capsule, 0.0f));
  EXPECT_FALSE(KitCapsuleControllerSetHeight(capsule, std::numeric_limits<float>::infinity()));
  // These are the values of the last accepted calls, so the refused ones changed nothing.
  EXPECT_EQ(KitCapsuleControllerGetRadius(capsule), 0.5f);
  EXPECT_EQ(KitCapsuleControllerGetHeight(capsule), 0.0f);
  const uint32_t shape = KitActorGetShapes(KitControllerGetActor(capsule)).front();
  EXPECT_EQ(KitCapsuleShapeGetRadius(shape), 0.5f) << "the proxy's shape follows";
  KitVec3 extents;
  EXPECT_FALSE(KitBoxControllerGetExtents(capsule, &extents)) << "a capsule has no extents";
  EXPECT_FALSE(KitBoxControllerSetExtents(capsule, {1, 1, 1}));

  // The box description reuses the same memory, hence the clearing first. Skin width, step offset
  // and slope limit stay zero, and the description is still accepted.
  auto& d = *memory().At<KitBoxControllerDescRecord>(kDescs);
  std::memset(&d, 0, sizeof(d));
  d.base.type = KitControllerType::kBox;
  d.base.up_direction = kKitControllerUpZ;
  d.extents[0] = d.extents[1] = d.extents[2] = 0.5f;
  const uint32_t box = KitControllerManagerCreateController(managers_, scene_, kDescs);
  ASSERT_NE(box, 0u);
  EXPECT_TRUE(KitBoxControllerSetExtents(box, {1, 2, 3}));
  // A single negative component refuses all three extents.
  EXPECT_FALSE(KitBoxControllerSetExtents(box, {1, -2, 3}));
  ASSERT_TRUE(KitBoxControllerGetExtents(box, &extents));
  EXPECT_EQ(extents, (KitVec3{1, 2, 3}));
  KitVec3 dims;
  ASSERT_TRUE(KitBoxShapeGetDimensions(KitActorGetShapes(KitControllerGetActor(box)).front(), &dims));
  EXPECT_EQ(dims, (KitVec3{1, 2, 3}));
  // Asking a box for its radius reads as zero.
  EXPECT_EQ(KitCapsuleControllerGetRadius(box), 0.0f);
}

TEST_F(KitControllersTest, CapsuleOverlapBySelectorGroupsAndIgnoredActor) {
  // The same capsule as the default controller's, with centres at 0.5 and 1.5 around z = 1, so it
  // coincides with the proxy.
  const KitCapsule capsule{{0, 0, 0.5f}, {0, 0, 1.5f}, 0.3f};
  EXPECT_FALSE(KitSceneCheckOverlapCapsule(scene_, capsule, KitShapesType::kAll, 6, 0)) << "an empty scene";
  const uint32_t controller = NewCapsule();
  const uint32_t proxy = KitControllerGetActor(controller);
  // Puts the proxy in a group that mask 6 covers, so the later misses are due to the ignored actor
  // or the selector.
  KitShapeSetGroup(KitActorGetShapes(proxy).front(), 1);
  EXPECT_TRUE(KitSceneCheckOverlapCapsule(scene_, capsule, KitShapesType::kAll, 6, 0)) << "the proxy is there";
  EXPECT_FALSE(KitSceneCheckOverlapCapsule(scene_, capsule, KitShapesType::kAll, 6, proxy));
  EXPECT_FALSE(KitSceneCheckOverlapCapsule(scene_, capsule, KitShapesType::kStatic, 6, 0)) << "the proxy is dynamic";
  StaticBox({0.5f, 0, 1}, {0.25f, 0.25f, 0.25f}, 2);  // reaches x = 0.25 < 0.3
  EXPECT_TRUE(KitSceneCheckOverlapCapsule(scene_, capsule, KitShapesType::kStatic, 6, proxy));
  // Mask 2 covers group 1 alone; the box's group 2 needs bit 4.
  EXPECT_FALSE(KitSceneCheckOverlapCapsule(scene_, capsule, KitShapesType::kStatic, 2, proxy)) << "group 2 not asked";
  EXPECT_FALSE(KitSceneCheckOverlapCapsule(scene_, capsule, KitShapesType::kDynamic, 6, proxy));
  // Its lowest point is 3.2, above the proxy's top at 1.8 and the box's at 1.25.
  const KitCapsule clear{{0, 0, 3.5f}, {0, 0, 4.5f}, 0.3f};
  EXPECT_FALSE(KitSceneCheckOverlapCapsule(scene_, clear, KitShapesType::kAll, 6, 0));
  // The segment runs through the proxy, so only the zero radius can explain the miss.
  EXPECT_FALSE(KitSceneCheckOverlapCapsule(scene_, {{0, 0, 0}, {0, 0, 1}, 0.0f}, KitShapesType::kAll, 6, 0))
      << "no radius";
}

}  // namespace
}  // namespace orvix::physics
