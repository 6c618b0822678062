// Character controllers: records and commands 0 and 1, the kit controllers they own, the moves with
// gravity, jumping and slope stepping against a scene, the hit report's push and the step's pass
// over the records.
#include "game/physics/controllers.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <ostream>
#include <vector>

#include "game/core/game_clock.h"
#include "game/core/vectors.h"
#include "game/physics/physics_body.h"
#include "game/physics/physics_command_dispatch.h"
#include "game/physics/physics_command_list.h"
#include "game/physics/physics_shape_record.h"
#include "game/physics/physics_system.h"
#include "orvix/physics/kit.h"
#include "orvix/physics/kit_controllers.h"
#include "orvix/registration/module.h"
#include "tests/support/game_object_fixture.h"

namespace tarn::math {

// Exact comparison for EXPECT_EQ on whole vectors; results with rounding in them are compared with
// EXPECT_NEAR by component. It stands in the namespace of Vec3f so that the lookup by argument
// type finds it from inside gtest.
inline bool operator==(const Vec3f& a, const Vec3f& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
// Lets a failed EXPECT_EQ print the three components instead of raw bytes.
inline std::ostream& operator<<(std::ostream& os, const Vec3f& v) {
  return os << "(" << v.x << ", " << v.y << ", " << v.z << ")";
}

}  // namespace tarn::math

namespace tarn::physics {
namespace {

namespace kit = orvix::physics;
using math::Vec3f;
using orvix::be;

constexpr float kDt = 1.0f / 30.0f;
// Negative along z, so z is the up axis throughout these tests.
constexpr float kGravity = -10.0f;
constexpr float kStep = 0.4f;     // the records' base step offset
constexpr float kSlope = 0.7f;    // cosine of the steepest walkable slope

// Sets up the guest records that the controller code reaches through globals, plus a kit scene
// with gravity, and offers helpers that create records, walk them and read their foot point. Tests
// address a controller by its record index; ControllerTableEntry turns that into the kit
// controller.
class ControllersTest : public test::GameObjectTest {
 protected:
  void SetUp() override {
    GameObjectTest::SetUp();
    // A failed assert in the base SetUp leaves just that function, so without this check the
    // allocations below would run on a fixture that is not set up.
    if (HasFatalFailure()) return;
    tarnbrumo_RegisterFunctions(&function_table());
    kit::KitReset();
    // The globals hold guest addresses. Pointing them at zeroed records gives each test an idle
    // command list, a system without controller records and a clock at frame 0.
    list_ = NewZeroed(sizeof(PhysicsCommandList));
    *g_physics_command_list = list_;
    system_ = NewZeroed(sizeof(PhysicsSystem));
    *g_physics_system = system_;
    clock_ = NewZeroed(sizeof(core::GameClock));
    *core::g_game_clock = clock_;
    kit::KitSceneDesc desc;
    desc.gravity = {0, 0, kGravity};
    scene_ = kit::KitSdkCreateScene(kit::KitSdkGetSingleton(), desc);
    ASSERT_NE(scene_, 0u);
    System().scene = scene_;
    vectors_ = NewZeroed(64 * 12);
  }
  void TearDown() override {
    kit::KitReset();
    GameObjectTest::TearDown();
  }

  PhysicsSystem& System() { return At<PhysicsSystem>(system_); }
  // Works out the address from the table base on each call and checks nothing, so a record must
  // have been created first, which sets up the table, and the index must lie inside it.
  ControllerRecord& Rec(uint32_t index) {
    return At<ControllerRecord>(System().record_table + index * uint32_t(sizeof(ControllerRecord)));
  }
  // A guest Vec3 holding v (a fresh one each call).
  uint32_t V(Vec3f v) {
    // The 64 slots are reused in turn: the 65th call overwrites the first vector. An address is
    // therefore good for 63 further calls, enough for arguments but not for values kept over a
    // long walk.
    const uint32_t at = vectors_ + 12 * (next_vector_++ % 64);
    math::Store(At<math::Vec3>(at), v);
    return at;
  }
  Vec3f Read(uint32_t address) { return math::Load(At<math::Vec3>(address)); }

  // A static box of half extents half centred at centre, its shape in group.
  uint32_t Box(Vec3f centre, Vec3f half, uint16_t group = 1, bool dynamic = false) {
    // Dimensions are half extents: a centre of x = 2 with a half of 0.5 has its faces at 1.5 and
    // 2.5.
    kit::KitShapeDesc shape;
    shape.type = kit::KitShapeType::kBox;
    shape.dimensions = {half.x, half.y, half.z};
    shape.group = group;
    kit::KitActorDesc actor;
    actor.global_pose.position = {centre.x, centre.y, centre.z};
    actor.shapes = {shape};
    // Without a body the kit actor is static. The mass of 1 makes an impulse and the speed it
    // gives the same number, which the push tests rely on.
    if (dynamic) {
      actor.body = kit::KitBodyDesc{};
      actor.body->mass = 1;
    }
    const uint32_t a = kit::KitSceneCreateActor(scene_, actor);
    EXPECT_NE(a, 0u);
    return a;
  }
  // Ground with its top at z = 0 over x from -20 to edge.
  void Ground(float edge = 20) { Box({(edge - 20) / 2, 0, -0.5f}, {(edge + 20) / 2, 20, 0.5f}); }

  // A live record of kind with its kit controller, its foot at foot: a capsule of radius 0.3 and
  // half height 0.5 by default.
  uint32_t NewRecord(Vec3f foot = {0, 0, 0}, uint32_t kind = ControllerKind::kCapsule, Vec3f size = {0.6f, 0, 1.0f}) {
    // The object needs a full transform, since the pass over the records writes a rotation as well
    // as a position into it.
    const uint32_t object = NewObject(objects::ObjectTypeBits::kPlaced | objects::ObjectTypeBits::kFullTransform);
    // The size is given in full lengths. For the default {0.6, 0, 1.0} the record keeps 0.3, 0.5
    // and 0.8: the radius, half the height and their sum, which is the distance from the foot to
    // the centre.
    const uint32_t record = ControllerRecordCreate(system_, V(foot), V(size), object, 0, 0, kind, kStep, kSlope);
    EXPECT_NE(record, 0u);
    const uint32_t index = At<ControllerRecord>(record).index;
    // Command 0 as the dispatcher runs it, when the post did not run it already.
    if (ControllerTableEntry(index) == 0) {
      // The command gets the reference position plus the offset, in a vector of its own, because
      // creation raises the point it is given in place and must not change the record's. For a
      // sphere the table entry stays 0 even after this.
      const ControllerRecord& r = Rec(index);
      const Vec3f p = math::Load(r.reference_position);
      const Vec3f o = math::Load(r.offset);
      ControllerCreateCommand(system_, index, V({p.x + o.x, p.y + o.y, p.z + o.z}), V(math::Load(r.size)), 0, kind,
                              uint8_t(kind), kStep, kSlope);
    }
    return index;
  }
  // The foot point, not the kit's centre: a record made at {0, 0, 0} reads back as z = 0 although
  // its controller stands higher by the size and the skin.
  Vec3f Foot(uint32_t index) {
    const uint32_t out = V({});
    ControllerGetPosition(system_, index, out);
    return Read(out);
  }
  // Returns the collision flags of the last step alone, and 0 for no frames. The frame counter
  // goes up after each step, so a push that is limited to one per frame is possible again in the
  // next.
  uint32_t Walk(uint32_t index, Vec3f velocity, int frames) {
    uint32_t flags = 0;
    for (int i = 0; i < frames; ++i) {
      flags = PhysicsRecordMove(system_, index, V(velocity), kDt);
      NextFrame();
    }
    return flags;
  }
  void NextFrame() {
    core::GameClock& c = At<core::GameClock>(clock_);
    c.frame_counter = c.frame_counter + 1;
  }
  // Matches by the text of the name and returns copies, so a later clear of the log does not touch
  // them. Clear the log before the call under test, or calls from the setup are counted too.
  std::vector<kit::KitCall> KitCallsNamed(std::string_view name) {
    std::vector<kit::KitCall> out;
    for (const auto& c : kit::KitCalls()) {
      if (name == c.call) out.push_back(c);
    }
    return out;
  }

  uint32_t list_ = 0, system_ = 0, clock_ = 0, scene_ = 0, vectors_ = 0;
  uint32_t next_vector_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Walking a capsule through a scene.

TEST_F(ControllersTest, StandingCapsuleRestsOnTheGroundAtItsFootPoint) {
  Ground();
  const uint32_t i = NewRecord({0, 0, 0});
  EXPECT_FLOAT_EQ(Foot(i).z, 0.0f) << "created at the foot point, raised by the size and the skin";
  const uint32_t flags = Walk(i, {0, 0, 0}, 10);
  EXPECT_TRUE(flags & kit::KitControllerCollision::kDown);
  EXPECT_EQ(Rec(i).flags & ControllerFlags::kAirborne, 0u);
  EXPECT_NEAR(Foot(i).z, 0.0f, 1e-3f);
  // On the ground the speed is set anew each step and not summed up; ten steps of gravity times dt
  // would have given -3.33 instead of -10.
  EXPECT_FLOAT_EQ(Rec(i).vertical_speed, kGravity) << "fall factor 1: g.z each step";
}

TEST_F(ControllersTest, CapsuleSlidesAlongAWall) {
  Ground();
  Box({2, 0, 2}, {0.5f, 20, 2});  // its face at x = 1.5
  const uint32_t i = NewRecord({0, 0, 0});
  // 30 steps of 1/30 at speed 3 would carry a free capsule 3 units along both axes. The wall stops
  // x short of 1.5, while y must still come close to its 3.
  const uint32_t flags = Walk(i, {3, 3, 0}, 30);
  const Vec3f p = Foot(i);
  EXPECT_TRUE(flags & kit::KitControllerCollision::kSides);
  EXPECT_NEAR(p.x, 1.5f - 0.3f - kControllerSkin, 0.02f) << "held off the wall by the radius and the skin";
  EXPECT_GT(p.y, 2.8f) << "the motion along the wall is kept";
  EXPECT_NEAR(p.z, 0.0f, 1e-3f);
}

TEST_F(ControllersTest, CapsuleClimbsAStepLowerThanItsStepOffsetAndNotAHigherOne) {
  struct Case {
    float height;
    bool climbs;
  };
  for (const Case c : {Case{0.3f, true}, Case{0.6f, false}}) {
    // The reset drops the scene and controller of the case before, so the new scene handle has to
    // be stored and the record count set back to 0 before another record is made.
    kit::KitReset();
    scene_ = kit::KitSdkCreateScene(kit::KitSdkGetSingleton(), [] {
      kit::KitSceneDesc d;
      d.gravity = {0, 0, kGravity};
      return d;
    }());
    System().scene = scene_;
    System().record_count = 0;
    Ground();
    // The centre lies at half the height, so the box stands on the ground with its top at the
    // height: 0.3 is below the step offset of 0.4 and 0.6 is above it.
    Box({2, 0, c.height / 2}, {1, 20, c.height / 2});  // its face at x = 1
    const uint32_t i = NewRecord({0, 0, 0});
    // 20 steps of 0.1 make 2 units, enough to meet the face at x = 1 and, where the step can be
    // climbed, to end well past 1.5.
    Walk(i, {3, 0, 0}, 20);
    const Vec3f p = Foot(i);
    if (c.climbs) {
      EXPECT_NEAR(p.z, c.height, 0.02f) << "on the step";
      EXPECT_GT(p.x, 1.5f);
    } else {
      EXPECT_NEAR(p.z, 0.0f, 0.02f) << "below the step";
      EXPECT_NEAR(p.x, 1.0f - 0.3f - kControllerSkin, 0.02f);
    }
  }
}

TEST_F(ControllersTest, CapsuleFallsOffALedge) {
  // The ground's centre is (1 - 20) / 2 = -9.5 and its half length (1 + 20) / 2 = 10.5, so it runs
  // from x = -20 to x = 1.
  Ground(1);  // ends at x = 1
  const uint32_t i = NewRecord({0, 0, 0});
  Walk(i, {3, 0, 0}, 8);
  EXPECT_EQ(Rec(i).flags & ControllerFlags::kAirborne, 0u) << "still on the ground at x = 0.8";
  // Ten more steps aim for x = 1.8, past the edge by more than the radius of 0.3, so no part of
  // the capsule has ground below it.
  const uint32_t flags = Walk(i, {3, 0, 0}, 10);
  EXPECT_FALSE(flags & kit::KitControllerCollision::kDown);
  EXPECT_NE(Rec(i).flags & ControllerFlags::kAirborne, 0u);
  // In the air the record's ground normal is straight up, so no slope from the last contact is
  // left in it.
  EXPECT_EQ(math::Load(Rec(i).ground_normal), (Vec3f{0, 0, 1}));
  const float falling = Rec(i).vertical_speed;
  // Ten airborne steps add 10 × -10 / 30 = -3.33 to the speed. A standing record would hold -10
  // from step to step.
  Walk(i, {3, 0, 0}, 10);
  EXPECT_LT(Foot(i).z, -0.5f);
  EXPECT_NEAR(Rec(i).vertical_speed, falling + 10 * kGravity * kDt, 1e-3f) << "airborne: g.z × dt per step";
}

TEST_F(ControllersTest, CapsulePushesADynamicBoxOncePerFrame) {
  Ground();
  const uint32_t box = Box({0.9f, 0, 0.25f}, {0.25f, 0.25f, 0.25f}, 2, true);
  const uint32_t actor_record = NewZeroed(sizeof(PhysicsActorRecord));
  At<PhysicsActorRecord>(actor_record).push_limit = 2.0f;  // its push value
  // Must differ from the clock's frame 0. In a zeroed record the stamp would equal the current
  // frame, and the first push would be refused as a second one.
  At<PhysicsActorRecord>(actor_record).push_frame = 0xFFFFFFFF;
  kit::KitActorSetUserData(box, actor_record);
  // The first move is 12 / 30 = 0.4 long. With the radius of 0.3 the capsule's front would reach
  // 0.7, past the box's near face at 0.65.
  const uint32_t i = NewRecord({0, 0, 0});
  // Far enough to reach the box (its face at 0.65) this move.
  PhysicsRecordMove(system_, i, V({12, 0, 0}), kDt);
  // The box weighs 1, so the impulse of 2 shows directly as a speed of 2, and the push in the next
  // frame brings it to 4.
  EXPECT_NEAR(kit::KitActorGetLinearVelocity(box).x, 2.0f, 1e-4f) << "an impulse of min(2, the record's limit)";
  PhysicsRecordMove(system_, i, V({3, 0, 0}), kDt);
  EXPECT_NEAR(kit::KitActorGetLinearVelocity(box).x, 2.0f, 1e-4f) << "the same frame: no second push";
  EXPECT_EQ(At<PhysicsActorRecord>(actor_record).push_frame, 0u) << "stamped with frame 0";
  NextFrame();
  PhysicsRecordMove(system_, i, V({3, 0, 0}), kDt);
  EXPECT_NEAR(kit::KitActorGetLinearVelocity(box).x, 4.0f, 1e-4f) << "the next frame pushes again";
}

TEST_F(ControllersTest, StandingOnARampKeepsItsNormalAsTheGroundNormal) {
  // A box turned 20 degrees about y, its top through the origin: the top's normal is (s, 0, c).
  const float s = std::sin(-0.349066f), c = std::cos(-0.349066f);
  kit::KitShapeDesc shape;
  shape.type = kit::KitShapeType::kBox;
  shape.dimensions = {5, 5, 0.5f};
  shape.group = 1;
  kit::KitActorDesc ramp;
  // The third column is the box's own z axis in the world, (s, 0, c), which is the normal expected
  // in the record at the end.
  const float rotation[3][3] = {{c, 0, s}, {0, 1, 0}, {-s, 0, c}};
  std::memcpy(ramp.global_pose.rotation, rotation, sizeof(rotation));
  // The middle of the top lies 0.5 along the box's z axis, at (0.5s, 0, 0.5c) from its centre.
  // This position takes that back, so the top passes through the origin.
  ramp.global_pose.position = {-0.5f * s, 0, -0.5f * c};
  ramp.shapes = {shape};
  ASSERT_NE(kit::KitSceneCreateActor(scene_, ramp), 0u);
  // Starts above the slope and has to come down onto it, since the normal is stored from a
  // downward hit. The slope's cosine is cos 20° = 0.94, above the limit of 0.7, so it counts as
  // walkable.
  const uint32_t i = NewRecord({0, 0, 0.3f});
  // The hit report stores the normal just while this setting is on.
  g_controller_settings->ground_normal = 1;
  const uint32_t flags = Walk(i, {0, 0, 0}, 5);
  EXPECT_TRUE(flags & kit::KitControllerCollision::kDown);
  const Vec3f n = math::Load(Rec(i).ground_normal);
  EXPECT_NEAR(n.x, s, 1e-3f);
  EXPECT_NEAR(n.y, 0.0f, 1e-3f);
  EXPECT_NEAR(n.z, c, 1e-3f);
  EXPECT_NEAR(Foot(i).x, 0.0f, 1e-4f) << "walkable: no sliding down";
}

// ---------------------------------------------------------------------------------------------
// The record movement.

TEST_F(ControllersTest, JumpMakesAStandingRecordAirborneAndIsIgnoredInTheAir) {
  Ground();
  const uint32_t i = NewRecord();
  // Two standing steps first, so the record has touched the ground and the jump starts from a
  // record that is not airborne.
  Walk(i, {0, 0, 0}, 2);
  // For a standing record an upward z in the velocity becomes the vertical speed itself, with no
  // gravity taken off in that step: the foot rises 5 / 30 = 0.167.
  PhysicsRecordMove(system_, i, V({0, 0, 5}), kDt);
  EXPECT_NE(Rec(i).flags & ControllerFlags::kAirborne, 0u);
  EXPECT_FLOAT_EQ(Rec(i).vertical_speed, 5.0f);
  EXPECT_NEAR(Foot(i).z, 5 * kDt, 1e-3f);
  // The same velocity again, now in the air: its z is ignored and gravity alone changes the speed,
  // 5 - 10 / 30 = 4.667.
  PhysicsRecordMove(system_, i, V({0, 0, 5}), kDt);
  EXPECT_FLOAT_EQ(Rec(i).vertical_speed, 5.0f + kGravity * kDt) << "velocity.z is no jump in the air";
}

TEST_F(ControllersTest, SlopeStepFollowsTheGroundNormal) {
  Ground();
  const uint32_t i = NewRecord();
  const uint32_t controller = ControllerTableEntry(i);
  const float s = 0.6f, c = 0.8f;  // a normal tilted against +x: uphill when walking +x
  struct Case {
    const char* name;
    Vec3f normal;
    Vec3f velocity;
    uint8_t upward_step;
    float step;
  };
  // The way covered in one move, 3 / 30 = 0.1. With c × s = 0.48 the offset changes by 0.048: 0.4
  // becomes 0.448 uphill and 0.352 downhill, and with the upward step on the downhill case stays
  // at 0.4.
  const float d = 3 * kDt;
  const Case cases[] = {
      {"flat ground", {0, 0, 1}, {3, 0, 0}, 0, kStep},
      {"uphill", {-s, 0, c}, {3, 0, 0}, 0, kStep + c * s * d},
      {"downhill", {-s, 0, c}, {-3, 0, 0}, 0, kStep - c * s * d},
      {"downhill, upward step on", {-s, 0, c}, {-3, 0, 0}, 1, kStep},
  };
  for (const Case& k : cases) {
    g_controller_settings->slope_step = 1;
    g_controller_settings->upward_step = k.upward_step;
    // Stored before the move because the step offset follows the normal the record already holds.
    // The ground here is flat, so the slope exists in this field alone.
    math::Store(Rec(i).ground_normal, k.normal);
    kit::KitCallsClear();
    PhysicsRecordMove(system_, i, V(k.velocity), kDt);
    const auto set = KitCallsNamed("ControllerSetStepOffset");
    ASSERT_EQ(set.size(), 1u) << k.name;
    EXPECT_EQ(set[0].object, controller) << k.name;
    EXPECT_NEAR(set[0].args[0], k.step, 1e-6) << k.name;
  }
  // With the setting off no offset is sent at all, so the kit controller keeps the one it was last
  // given.
  g_controller_settings->slope_step = 0;
  kit::KitCallsClear();
  PhysicsRecordMove(system_, i, V({3, 0, 0}), kDt);
  EXPECT_TRUE(KitCallsNamed("ControllerSetStepOffset").empty()) << "slope step off";
}

TEST_F(ControllersTest, RecordTargetByMode) {
  const uint32_t record = NewZeroed(sizeof(ControllerRecord));
  ControllerRecord& r = At<ControllerRecord>(record);
  math::Store(r.target, {10, 0, 0});
  math::Store(r.reference_position, {4, 0, 0});
  struct Case {
    uint32_t mode;
    Vec3f vector;
    float factor;
  };
  // Modes 0 to 2 return the target and differ in the factor: the first one passed, the second one
  // passed, or 1. Mode 3 returns the way from the reference position to the target, 10 - 4 = 6,
  // with the factor 1.
  for (const Case c : {Case{0, {10, 0, 0}, 0.25f}, Case{1, {10, 0, 0}, 0.5f}, Case{2, {10, 0, 0}, 1.0f},
                       Case{3, {6, 0, 0}, 1.0f}}) {
    // Bits outside the mode are set as well, so the mode must be cut out of the flags and not
    // compared with the whole word.
    r.flags = 0x40000001 | (c.mode << ControllerFlags::kTargetModeShift);
    const uint32_t out = V({});
    const uint32_t factor = NewZeroed(4);
    PhysicsRecordTarget(record, out, factor, 0.25f, 0.5f);
    EXPECT_EQ(Read(out), c.vector) << c.mode;
    EXPECT_EQ(float(At<be<float>>(factor)), c.factor) << c.mode;
  }
}

TEST_F(ControllersTest, SetSizeByKind) {
  Ground();
  const uint32_t sphere = NewRecord({5, 0, 0}, ControllerKind::kSphere);
  EXPECT_EQ(ControllerTableEntry(sphere), 0u) << "kind 1 has no kit controller";
  // A sphere takes half of the z size, 6 / 2 = 3, for all three components and ignores the 2 and
  // the 4.
  EXPECT_EQ(PhysicsRecordSetSize(0, sphere, V({2, 4, 6})), 1);
  EXPECT_EQ(math::Load(Rec(sphere).size), (Vec3f{3, 3, 3}));
  const uint32_t capsule = NewRecord({-5, 0, 0});
  const Vec3f before = math::Load(Rec(capsule).size);
  // The result is 1 although nothing changes, so a caller can't read it as proof that the size was
  // taken.
  EXPECT_EQ(PhysicsRecordSetSize(0, capsule, V({2, 4, 6})), 1);
  EXPECT_EQ(math::Load(Rec(capsule).size), before) << "a capsule's size is not applied here";

  const uint32_t box = NewRecord({0, 0, 0}, ControllerKind::kBox, {1, 1, 1});
  // Each component is halved, 1.4 becoming 0.7, and both the record and the kit controller must
  // show the new size.
  EXPECT_EQ(PhysicsRecordSetSize(0, box, V({1, 1, 1.4f})), 1);
  EXPECT_EQ(math::Load(Rec(box).size), (Vec3f{0.5f, 0.5f, 0.7f}));
  kit::KitVec3 extents;
  ASSERT_TRUE(kit::KitBoxControllerGetExtents(ControllerTableEntry(box), &extents));
  EXPECT_FLOAT_EQ(extents.z, 0.7f);
  // A ceiling just above the box refuses growth.
  Box({0, 0, 2.0f}, {3, 3, 0.5f});  // its underside at 1.5
  // A height of 3 from the foot at 0 would go through the ceiling's underside at 1.5. The refusal
  // returns 0 and must leave record and kit extents as they were, so the two still agree.
  EXPECT_EQ(PhysicsRecordSetSize(0, box, V({1, 1, 3})), 0);
  EXPECT_EQ(math::Load(Rec(box).size), (Vec3f{0.5f, 0.5f, 0.7f}));
  ASSERT_TRUE(kit::KitBoxControllerGetExtents(ControllerTableEntry(box), &extents));
  EXPECT_FLOAT_EQ(extents.z, 0.7f);
}

TEST_F(ControllersTest, CanStandAsksTheSceneAboutTheStandingCapsuleOnly) {
  Ground();
  const uint32_t i = NewRecord();
  Walk(i, {0, 0, 0}, 2);
  // The result reads the other way round from the name: 0 means nothing is in the way, and any
  // other value means the standing capsule would overlap something.
  EXPECT_EQ(PhysicsRecordCanStand(0, i), 0) << "open sky; the controller's own proxy is no obstacle";
  Box({0, 0, 1.5f}, {2, 2, 0.1f});  // a ceiling through the standing capsule's head (its top at 1.55)
  EXPECT_NE(PhysicsRecordCanStand(0, i), 0);
  const uint32_t box = NewRecord({5, 0, 0}, ControllerKind::kBox, {1, 1, 1});
  // 0 also comes back for a box and for an index past the count, so it says there is room just for
  // a live capsule.
  EXPECT_EQ(PhysicsRecordCanStand(0, box), 0) << "not a capsule";
  EXPECT_EQ(PhysicsRecordCanStand(0, 200), 0) << "past the count";
}

TEST_F(ControllersTest, SetCollisionSwitchesTheControllersShapesAndTheActiveFlag) {
  // The first argument is 0, yet the system changes: the routine finds it through the global that
  // SetUp filled.
  PhysicsRecordsSetCollision(0, 0);
  EXPECT_EQ(System().physics_active, 0) << "also without records";
  Ground();
  const uint32_t i = NewRecord();
  // The kit controller stands in the scene as an actor of its own, and the group is switched on
  // that actor's shape.
  const uint32_t shape = kit::KitActorGetShapes(kit::KitControllerGetActor(ControllerTableEntry(i))).front();
  PhysicsRecordsSetCollision(0, 1);
  EXPECT_EQ(kit::KitShapeGetGroup(shape), 1);
  EXPECT_EQ(System().physics_active, 1);
  PhysicsRecordsSetCollision(0, 0);
  EXPECT_EQ(kit::KitShapeGetGroup(shape), 0);
}

TEST_F(ControllersTest, MovesOfRecordsThatAreNotLiveDoNothing) {
  Ground();
  const uint32_t i = NewRecord();
  const uint32_t count = System().record_count;
  EXPECT_EQ(PhysicsRecordMove(system_, count, V({1, 0, 0}), kDt), 0u) << "past the count";
  // 300 lies beyond the 256 records of the table as well as beyond the count, so a read at that
  // index would leave the table.
  EXPECT_EQ(PhysicsRecordMove(system_, 300, V({1, 0, 0}), kDt), 0u) << "past the table";
  const uint32_t sphere = NewRecord({5, 0, 0}, ControllerKind::kSphere);
  EXPECT_EQ(PhysicsRecordMove(system_, sphere, V({1, 0, 0}), kDt), 0u) << "no controller";
  ControllerReleaseCommand(system_, i);
  // Cleared after the release, so a ControllerMove found in the log could come from nothing but
  // the move that follows.
  kit::KitCallsClear();
  EXPECT_EQ(PhysicsRecordMove(system_, i, V({1, 0, 0}), kDt), 0u) << "released";
  EXPECT_TRUE(KitCallsNamed("ControllerMove").empty());
}

// ---------------------------------------------------------------------------------------------
// The kit controllers.

TEST_F(ControllersTest, CreateRaisesTheFootPointAndBuildsByKind) {
  *g_controller_table = NewZeroed(sizeof(ControllerTable));
  // ControllerCreate is called without a record here, so the test supplies the controller table
  // itself. The position is both input and output: it is raised in place by the size's z and the
  // skin, from 0 to 3 plus the skin.
  const uint32_t position = V({0, 0, 0});
  ControllerCreate(3, scene_, position, V({1, 2, 3}), ControllerKind::kBox, kStep, kSlope);
  EXPECT_EQ(Read(position), (Vec3f{0, 0, 3 + kControllerSkin}));
  const uint32_t box = ControllerTableEntry(3);
  ASSERT_NE(box, 0u);
  EXPECT_EQ(kit::KitControllerGetType(box), kit::KitControllerType::kBox);
  const uint32_t out = V({});
  // Takes off the skin but not the size, so it gives the centre height 3 and not the foot point 0.
  // It returns the address of the vector it filled.
  EXPECT_EQ(ControllerReadPosition(out, 3), out);
  EXPECT_EQ(Read(out), (Vec3f{0, 0, 3}));
  EXPECT_FLOAT_EQ(kit::KitControllerGetSkinWidth(box), kControllerSkin);
  EXPECT_FLOAT_EQ(kit::KitControllerGetStepOffset(box), kStep);
  EXPECT_FLOAT_EQ(kit::KitControllerGetSlopeLimit(box), kSlope);

  ControllerCreate(4, scene_, position, V({0.5f, 0.25f, 1}), ControllerKind::kCapsule, kStep, kSlope);
  const uint32_t capsule = ControllerTableEntry(4);
  // For a capsule the radius comes from the size's x and the height from its y times the factor;
  // the z of 1 just raises the position.
  EXPECT_FLOAT_EQ(kit::KitCapsuleControllerGetRadius(capsule), 0.5f);
  EXPECT_FLOAT_EQ(kit::KitCapsuleControllerGetHeight(capsule), kControllerHeightFactor * 0.25f);

  for (uint8_t kind : {uint8_t(1), uint8_t(3), uint8_t(255)}) {
    const uint32_t p = V({1, 1, 1});
    // Kinds other than box and capsule build no controller and leave the table entry at 0, but the
    // position is raised all the same: 1 + 1 plus the skin.
    ControllerCreate(5, scene_, p, V({1, 1, 1}), kind, kStep, kSlope);
    EXPECT_EQ(Read(p), (Vec3f{1, 1, 2 + kControllerSkin})) << "raised also for kind " << int(kind);
    EXPECT_EQ(ControllerTableEntry(5), 0u) << int(kind);
  }
  g_controller_settings->default_position = At<math::Vec3>(V({7, 8, 9}));
  // Entry 5 is empty, so the default position comes back unchanged, without the skin taken off.
  ControllerReadPosition(out, 5);
  EXPECT_EQ(Read(out), (Vec3f{7, 8, 9})) << "no controller: the default position";
  // The box at entry 3 and the capsule at entry 4; the three refused kinds left nothing behind in
  // the kit.
  EXPECT_EQ(kit::KitControllerLiveCount(), 2u);
}

TEST_F(ControllersTest, MovePassesScaleAndAdd) {
  Ground();
  const uint32_t i = NewRecord();
  kit::KitCallsClear();
  ControllerMove(i, V({1, 2, 3}), 6, 0.5f, 0.25f);
  const auto moves = KitCallsNamed("ControllerMove");
  ASSERT_EQ(moves.size(), 1u);
  // The scale applies to the whole vector and the addition to z alone, after the scaling: {1, 2,
  // 3} × 0.5 = {0.5, 1, 1.5}, and 1.5 + 0.25 = 1.75. The 6 is passed on as it is.
  EXPECT_EQ(moves[0].args, (std::vector<double>{0.5, 1, 1.75, 6, kControllerMinDistance, 1}));
  EXPECT_EQ(ControllerMove(200, V({1, 2, 3}), 6, 1, 0), 0u) << "no controller there";
}

TEST_F(ControllersTest, ResizeBoxWithEqualExtentsDoesNotMove) {
  Ground();
  const uint32_t box = NewRecord({0, 0, 0}, ControllerKind::kBox, {1, 1, 1});
  kit::KitCallsClear();
  // The record was made with {1, 1, 1}, stored halved, so these are the extents the controller
  // already has. The call succeeds without moving it.
  EXPECT_EQ(ControllerResizeBox(box, V({0.5f, 0.5f, 0.5f})), 1);
  EXPECT_TRUE(KitCallsNamed("ControllerMove").empty());
  EXPECT_EQ(ControllerResizeBox(NewRecord({5, 0, 0}), V({1, 1, 1})), 0) << "a capsule has no extents";
}

// The hit report, called as the kit calls it, with a hit record of its own.
class ControllerHitReportTest : public ControllersTest {
 protected:
  // Fills in a hit record by hand, so a test can choose the shape, the normal and the direction
  // freely without steering a controller into contact. The actors hit can stand anywhere in the
  // scene.
  uint32_t Hit(uint32_t controller, uint32_t shape, Vec3f normal, Vec3f dir) {
    const uint32_t hit = NewZeroed(sizeof(kit::KitControllerShapeHitRecord));
    auto& h = At<kit::KitControllerShapeHitRecord>(hit);
    h.controller = controller;
    h.shape = shape;
    const float n[3] = {normal.x, normal.y, normal.z}, d[3] = {dir.x, dir.y, dir.z};
    for (int k = 0; k < 3; ++k) {
      h.world_normal[k] = n[k];
      h.motion_direction[k] = d[k];
    }
    h.motion_length = 1;
    return hit;
  }
  uint32_t ShapeOf(uint32_t actor) { return kit::KitActorGetShapes(actor).front(); }
};

TEST_F(ControllerHitReportTest, OnlyFreeDynamicShapesOfGroupTwoArePushed) {
  Ground();
  const uint32_t i = NewRecord();
  const uint32_t controller = ControllerTableEntry(i);
  const uint32_t group1 = Box({5, 0, 1}, {0.25f, 0.25f, 0.25f}, 1, true);
  const uint32_t kinematic = Box({5, 5, 1}, {0.25f, 0.25f, 0.25f}, 2, true);
  // The kinematic box shares group 2 and a body with the pushed one, so this flag alone must keep
  // it at rest.
  kit::KitActorRaiseBodyFlag(kinematic, kit::KitBodyFlag::kKinematic);
  const uint32_t pushed = Box({-5, 5, 1}, {0.25f, 0.25f, 0.25f}, 2, true);
  struct Case {
    const char* name;
    uint32_t actor;
    float velocity;
  };
  // No actor carries a record here, so the default push applies, cut to the push limit. With a
  // mass of 1 the smaller of the two is the speed expected.
  for (const Case c : {Case{"group 1", group1, 0}, Case{"kinematic, group 2", kinematic, 0},
                       Case{"dynamic, group 2", pushed, kControllerDefaultPush < kControllerPushLimit
                                                            ? kControllerDefaultPush
                                                            : kControllerPushLimit}}) {
    EXPECT_EQ(ControllerShapeHitReport(g_controller_hit_report.address(), Hit(controller, ShapeOf(c.actor), {-1, 0, 0}, {1, 0, 0})), 0u);
    EXPECT_NEAR(kit::KitActorGetLinearVelocity(c.actor).x, c.velocity, 1e-4f) << c.name;
  }
}

// A shape that the hit report hands to the filter: its own shape record with the four filter words,
// its object asking for the filter.
TEST_F(ControllerHitReportTest, CapsuleOverlappingADynamicShapeTakesItOutOfTheControllersGroups) {
  // The first word carries another bit next to the group bit, and the other words are all
  // different, so clearing too much or mixing up the words would show.
  constexpr uint32_t kWords[4] = {ShapeMaskBits::kGroupOne | 0x10, 0x20, 0x30, 0x40};
  // The defaults describe a shape that gets filtered, and each later case changes one field of
  // them. A failure therefore points at the one condition that was not kept.
  struct Case {
    const char* name;
    uint8_t kind = ControllerKind::kCapsule;
    float x = 0.2f;  // the box's centre; the capsule's axis is at x = 0, its radius 0.3
    uint16_t group = 2;
    bool dynamic = true, kinematic = false, flagged = true;
    bool filtered = false;
  };
  // The box is 0.1 in half width. At x = 0.2 its near face is at 0.1, inside the radius of 0.3; at
  // 0.3 + skin + 0.1 that face is one skin's width away from the capsule's side.
  const Case cases[] = {
      {.name = "inside the capsule", .filtered = true},
      {.name = "held off by the skin", .x = 0.3f + kControllerSkin + 0.1f},
      {.name = "kinematic", .kinematic = true},
      {.name = "static", .dynamic = false},
      {.name = "the object does not ask", .flagged = false},
      {.name = "a box controller", .kind = ControllerKind::kBox},
      {.name = "group 1: no touch handling", .group = 1},
  };
  for (const Case& c : cases) {
    kit::KitReset();
    kit::KitSceneDesc desc;
    desc.gravity = {0, 0, kGravity};
    scene_ = kit::KitSdkCreateScene(kit::KitSdkGetSingleton(), desc);
    System().scene = scene_;
    System().record_count = 0;
    Ground();
    // Both sizes give a body 1.6 high and 0.3 in half width, so the box controller also overlaps
    // the shape, and its kind must be what keeps the filter away.
    const uint32_t i = NewRecord({0, 0, 0}, c.kind, c.kind == ControllerKind::kBox ? Vec3f{0.6f, 0.6f, 1.6f}
                                                                                   : Vec3f{0.6f, 0, 1.0f});
    const uint32_t actor = Box({c.x, 0, 0.8f}, {0.1f, 0.1f, 0.1f}, c.group, c.dynamic);
    if (c.kinematic) kit::KitActorRaiseBodyFlag(actor, kit::KitBodyFlag::kKinematic);
    const uint32_t shape = ShapeOf(actor);
    const uint32_t object = NewObject(objects::ObjectTypeBits::kPlaced | objects::ObjectTypeBits::kRecord8);
    ASSERT_NE(Object(object).record8, 0u);
    // Without the flag the word still has its low nine bits set, so the filter must test its own
    // bit and not just look for a word other than 0.
    At<objects::ObjectRecord8>(Object(object).record8).word2 = c.flagged ? kControllerFilterFlag : 0x1FF;
    const uint32_t record = NewZeroed(sizeof(PhysicsShapeRecord));
    PhysicsShapeRecord& r = At<PhysicsShapeRecord>(record);
    // Shape and record name each other: the record holds the kit shape, and the shape's user data
    // below holds the record. The report starts from the kit shape and needs the user data to find
    // the masks.
    r.kit_shape = shape;
    r.object = object;
    for (int k = 0; k < 4; ++k) r.masks[k] = kWords[k];
    kit::KitShapeSetUserData(shape, record);
    // Starts the kit's mask equal to the record's words. Both copies are checked after the report,
    // since they have to change together.
    kit::KitShapeSetGroupsMask(shape, {kWords[0], kWords[1], kWords[2], kWords[3]});

    ControllerShapeHitReport(0, Hit(ControllerTableEntry(i), shape, {-1, 0, 0}, {1, 0, 0}));
    // A filtered shape loses the group-one bit and keeps the 0x10; any other keeps the word whole.
    const uint32_t word0 = c.filtered ? kWords[0] & ~ShapeMaskBits::kGroupOne : kWords[0];
    EXPECT_EQ(uint32_t(r.masks[0]), word0) << c.name;
    EXPECT_EQ(kit::KitShapeGetGroupsMask(shape), (kit::KitGroupsMask{word0, kWords[1], kWords[2], kWords[3]})) << c.name;
    EXPECT_EQ(kit::KitShapeGetGroup(shape), c.filtered ? 0 : c.group) << c.name;
    if (c.filtered) {
      EXPECT_EQ(uint32_t(r.masks[3]), kWords[3]) << "the other words are stored back as they were";
      // Now out of groups 1 and 2, the controller walks through it.
      const Vec3f before = Foot(i);
      // Three steps of 0.1 make 0.3. Getting more than 0.25 shows that the box, which overlaps the
      // capsule's path, no longer holds it back.
      Walk(i, {3, 0, 0}, 3);
      EXPECT_GT(Foot(i).x, before.x + 0.25f) << c.name;
    }
  }
}

TEST_F(ControllerHitReportTest, FilterWithoutRecordsOrControllerChangesNothing) {
  Ground();
  const uint32_t i = NewRecord();
  const uint32_t actor = Box({0.2f, 0, 0.8f}, {0.1f, 0.1f, 0.1f}, 2, true);
  const uint32_t shape = ShapeOf(actor);
  kit::KitCallsClear();
  // Four calls that must each stop before the kit is asked about an overlap: no record, a record
  // without an object, an unknown controller and a controller of 0. The fifth, with everything in
  // place, shows that the setup itself would have let them through.
  ControllerHitShapeFilter(0, ControllerTableEntry(i), shape);  // no shape record
  const uint32_t record = NewZeroed(sizeof(PhysicsShapeRecord));
  kit::KitShapeSetUserData(shape, record);
  ControllerHitShapeFilter(0, ControllerTableEntry(i), shape);  // a record without an object
  const uint32_t object = NewObject(objects::ObjectTypeBits::kPlaced | objects::ObjectTypeBits::kRecord8);
  At<objects::ObjectRecord8>(Object(object).record8).word2 = kControllerFilterFlag;
  At<PhysicsShapeRecord>(record).kit_shape = shape;
  At<PhysicsShapeRecord>(record).object = object;
  At<PhysicsShapeRecord>(record).masks[0] = ShapeMaskBits::kGroupOne;
  ControllerHitShapeFilter(0, 0x12340, shape);  // a controller of no record
  ControllerHitShapeFilter(0, 0, shape);
  EXPECT_TRUE(KitCallsNamed("ShapeCheckOverlapCapsule").empty());
  EXPECT_EQ(uint32_t(At<PhysicsShapeRecord>(record).masks[0]), ShapeMaskBits::kGroupOne);
  ControllerHitShapeFilter(0, ControllerTableEntry(i), shape);
  // The log was not cleared in between, so a count of 1 covers all five calls.
  EXPECT_EQ(KitCallsNamed("ShapeCheckOverlapCapsule").size(), 1u);
  EXPECT_EQ(uint32_t(At<PhysicsShapeRecord>(record).masks[0]), 0u) << "the same shape with a matching record";
}

TEST_F(ControllerHitReportTest, AHitStraightDownStoresTheGroundNormalInTheControllersRecords) {
  const uint32_t ground = Box({0, 0, -0.5f}, {20, 20, 0.5f});
  const uint32_t i = NewRecord();
  const uint32_t other = NewRecord({3, 0, 0});
  const uint32_t controller = ControllerTableEntry(i);
  struct Case {
    const char* name;
    Vec3f normal, dir;
    uint8_t setting;
    bool stored;
  };
  // The normals are compared with the slope limit by their z: 0.8 is above 0.7 and gets stored,
  // 0.436 is below it and does not. The last two cases keep the good normal and change the
  // direction or the setting.
  for (const Case c : {Case{"down onto a slope", {0.6f, 0, 0.8f}, {0, 0, -1}, 1, true},
                       Case{"too steep", {0.9f, 0, 0.43588989f}, {0, 0, -1}, 1, false},
                       Case{"sideways", {0.6f, 0, 0.8f}, {1, 0, 0}, 1, false},
                       Case{"setting off", {0.6f, 0, 0.8f}, {0, 0, -1}, 0, false}}) {
    g_controller_settings->ground_normal = c.setting;
    // Put back before each case, so a normal stored by the case before can't pass for one stored
    // now.
    math::Store(Rec(i).ground_normal, {0, 0, 1});
    ControllerShapeHitReport(0, Hit(controller, ShapeOf(ground), c.normal, c.dir));
    EXPECT_EQ(math::Load(Rec(i).ground_normal), (c.stored ? c.normal : Vec3f{0, 0, 1})) << c.name;
    EXPECT_EQ(math::Load(Rec(other).ground_normal), (Vec3f{0, 0, 1})) << c.name << ": another controller's record";
  }
}

// ---------------------------------------------------------------------------------------------
// The push query.

TEST_F(ControllersTest, PushQueryOncePerActorAndFrameBoundedByTheLimit) {
  Ground();
  const uint32_t i = NewRecord();
  const uint32_t controller = ControllerTableEntry(i);
  const uint32_t actor = Box({5, 0, 1}, {0.25f, 0.25f, 0.25f}, 2, true);
  const uint32_t record = NewZeroed(sizeof(PhysicsActorRecord));
  At<PhysicsActorRecord>(record).push_limit = 30.0f;
  // Any frame other than the clock's 0, so the first query is not taken for a repeat.
  At<PhysicsActorRecord>(record).push_frame = 7;
  kit::KitActorSetUserData(actor, record);
  // The answer is the smaller of the actor's limit and the controller record's, min(30, 12) = 12.
  // The query also stamps the actor with the frame, so asking again gives 0.
  Rec(i).push_limit = 12.0f;
  EXPECT_FLOAT_EQ(ControllerRecordLimitQuery(system_, controller, actor), 12.0f);
  EXPECT_FLOAT_EQ(ControllerRecordLimitQuery(system_, controller, actor), 0.0f) << "the same frame";
  NextFrame();
  // For a controller that belongs to no record this setting takes the place of the record's limit:
  // min(30, 3) = 3.
  g_controller_settings->push_limit = 3.0f;
  EXPECT_FLOAT_EQ(ControllerRecordLimitQuery(system_, 0x1230, actor), 3.0f) << "a controller without a record";
  // This actor has no user data, so there is nowhere to note the frame. Two queries in the same
  // frame both get the full answer.
  const uint32_t bare = Box({-5, 0, 1}, {0.25f, 0.25f, 0.25f}, 2, true);
  EXPECT_FLOAT_EQ(ControllerRecordLimitQuery(system_, controller, bare), std::min(kControllerDefaultPush, 12.0f))
      << "an actor without a record, each time";
  EXPECT_FLOAT_EQ(ControllerRecordLimitQuery(system_, controller, bare), std::min(kControllerDefaultPush, 12.0f));
}

// ---------------------------------------------------------------------------------------------
// The step's pass over the records.

TEST_F(ControllersTest, RecordsApplyCarriesTheControllersMotionToTheirObjects) {
  Ground();
  const uint32_t i = NewRecord();
  ControllerRecord& r = Rec(i);
  math::Store(r.offset, {0, 0, 1});
  math::Store(r.reference_position, {0, 0, 0});
  // A new record has this flag set, and with it the object would be put at the reference position
  // instead of following the controller.
  r.flags = r.flags & ~ControllerFlags::kPlaceOnce;
  // The height 0.85 is the record's foot-to-centre distance of 0.8 plus the skin, so the foot
  // comes out at z = 0.
  kit::KitControllerSetPosition(ControllerTableEntry(i), std::array<double, 3>{1.0, 0.0, 0.85}.data());
  // Moving from 0 to 1 in a step of 0.5 gives the velocity 1 / 0.5 = 2. The object lands at the
  // foot plus the offset, (1, 0, 1).
  PhysicsRecordsApply(system_, 0.5f);
  EXPECT_EQ(math::Load(r.controller_position), (Vec3f{1, 0, 0}));
  EXPECT_EQ(math::Load(r.velocity), (Vec3f{2, 0, 0})) << "(p − reference) / step length";
  EXPECT_EQ(Position(r.game_object), (Vec3f{1, 0, 1})) << "p + offset";
  const auto& c = At<kit::KitControllerRecord>(ControllerTableEntry(i));
  EXPECT_EQ(double(c.previous_position[0]), 1.0) << "the kit's previous position follows the current one";

  // A step of no length leaves the velocity.
  kit::KitControllerSetPosition(ControllerTableEntry(i), std::array<double, 3>{3.0, 0.0, 0.85}.data());
  // A length of 0 can't be divided by, so the velocity of 2 stays, but the object is still carried
  // along to x = 3.
  PhysicsRecordsApply(system_, 0.0f);
  EXPECT_EQ(math::Load(r.velocity), (Vec3f{2, 0, 0}));
  EXPECT_EQ(Position(r.game_object), (Vec3f{3, 0, 1}));
}

TEST_F(ControllersTest, RecordsApplyPlaceOnceAndInactiveRecords) {
  Ground();
  const uint32_t i = NewRecord();
  ControllerRecord& r = Rec(i);
  math::Store(r.reference_position, {4, 5, 6});
  // Values that no step here would produce, so it shows whether the pass wrote them: the position
  // must keep its -1 and the velocity must go from 9 to 0.
  math::Store(r.controller_position, {-1, -1, -1});
  math::Store(r.velocity, {9, 9, 9});
  ASSERT_NE(r.flags & ControllerFlags::kPlaceOnce, 0u) << "a new record places its object once";
  PhysicsRecordsApply(system_, 0.5f);
  EXPECT_EQ(r.flags & ControllerFlags::kPlaceOnce, 0u);
  EXPECT_EQ(Position(r.game_object), (Vec3f{4, 5, 6})) << "the reference position, the controller not read";
  EXPECT_EQ(math::Load(r.controller_position), (Vec3f{-1, -1, -1}));
  EXPECT_EQ(math::Load(r.velocity), (Vec3f{0, 0, 0}));

  // Busy: the controller is read even with the one-shot flag.
  r.flags = r.flags | ControllerFlags::kPlaceOnce;
  // While the command list is busy the pass reads the controller even though the one-shot flag is
  // set, and clears the flag all the same.
  At<PhysicsCommandList>(list_).busy = 1;
  PhysicsRecordsApply(system_, 0.5f);
  EXPECT_EQ(r.flags & ControllerFlags::kPlaceOnce, 0u);
  EXPECT_EQ(math::Load(r.controller_position), Foot(i));
  At<PhysicsCommandList>(list_).busy = 0;

  // Not active: left alone.
  r.flags = r.flags & ~ControllerFlags::kActive;
  const Vec3f before = Position(r.game_object);
  // Moves the kit controller far away, so the object would visibly jump if the pass still followed
  // it.
  kit::KitControllerSetPosition(ControllerTableEntry(i), std::array<double, 3>{9.0, 9.0, 9.0}.data());
  PhysicsRecordsApply(system_, 0.5f);
  EXPECT_EQ(Position(r.game_object), before);
}

TEST_F(ControllersTest, RecordsApplyTurnsTheObjectByItsRatesOverTheStep) {
  Ground();
  const uint32_t i = NewRecord();
  ControllerRecord& r = Rec(i);
  // A rate of 2 over a step of 0.5 makes a turn of 1 radian. The new record's one-shot flag is
  // left set, so the turn is applied in a placing step as well.
  math::Store(r.angular_rates, {0, 2, 0});
  PhysicsRecordsApply(system_, 0.5f);
  const math::Mat4f m = math::Load(Matrix(r.game_object));
  // One radian about y: x and z turn, y stays.
  EXPECT_NEAR(m[1][1], 1.0f, 1e-6f);
  EXPECT_NEAR(m[0][0], std::cos(1.0f), 1e-6f);
  // The absolute value leaves open which way the turn goes; the test fixes just its axis and its
  // angle.
  EXPECT_NEAR(std::fabs(m[0][2]), std::sin(1.0f), 1e-6f);
  EXPECT_NEAR(m[0][1], 0.0f, 1e-6f);
}

// ---------------------------------------------------------------------------------------------
// Records and commands.

TEST_F(ControllersTest, FirstRecordSetsUpZeroedStorageAndPostsCommandZero) {
  // While recording, the command goes into the word list instead of being run. That keeps the
  // controller table empty and lets the test read the posted words.
  At<PhysicsCommandList>(list_).recording = 1;
  const uint32_t object = NewObject(objects::ObjectTypeBits::kPlaced);
  // The 9 must not show up in the result: a capsule's size uses x and z, giving 0.3, 0.5 and their
  // sum 0.8.
  const uint32_t record = ControllerRecordCreate(system_, V({1, 2, 3}), V({0.6f, 9, 1}), object, 0, 0,
                                                 ControllerKind::kCapsule, kStep, kSlope);
  ASSERT_NE(*g_controller_table, 0u);
  ASSERT_EQ(record, uint32_t(System().record_table));
  // The first record allocates both tables, and stale contents would look like live controllers or
  // taken records, so all the entries are checked to be 0.
  for (uint32_t k = 0; k < kControllerCount; ++k) ASSERT_EQ(ControllerTableEntry(k), 0u);
  for (uint32_t k = 1; k < kControllerCount; ++k) ASSERT_EQ(Rec(k).game_object, 0u);
  EXPECT_EQ(System().record_count, 1u);
  EXPECT_EQ(System().physics_active, 1);
  const ControllerRecord& r = Rec(0);
  EXPECT_EQ(r.game_object, object);
  EXPECT_EQ(math::Load(r.size), (Vec3f{0.3f, 0.5f, 0.8f}));
  EXPECT_EQ(r.kind, ControllerKind::kCapsule);
  EXPECT_EQ(r.flags, 0x70000000u);
  EXPECT_EQ(r.index, 0u);
  EXPECT_EQ(r.groups, 6u);
  EXPECT_EQ(math::Load(r.reference_position), (Vec3f{1, 2, 3}));
  EXPECT_EQ(math::Load(r.controller_position), (Vec3f{1, 2, 3}));
  EXPECT_EQ(float(r.base_step_offset), kStep);
  const auto& words = At<core::U32Vector>(list_ + uint32_t(offsetof(PhysicsCommandList, words)));
  // Command, index, three words of position, three of size, the step offset, the slope limit and
  // the kind: 1 + 1 + 3 + 3 + 2 + 1 = 11.
  ASSERT_EQ(int32_t(words.count), 11);
  auto word = [&](uint32_t k) { return uint32_t(At<be<uint32_t>>(words.data + 4 * k)); };
  auto f = [&](uint32_t k) { return float(At<be<float>>(words.data + 4 * k)); };
  EXPECT_EQ(word(0), 0u) << "command 0";
  EXPECT_EQ(word(1), 0u) << "the index";
  EXPECT_EQ((Vec3f{f(2), f(3), f(4)}), (Vec3f{1, 2, 3}));
  EXPECT_EQ((Vec3f{f(5), f(6), f(7)}), (Vec3f{0.3f, 0.5f, 0.8f}));
  EXPECT_EQ(f(8), kStep);
  EXPECT_EQ(f(9), kSlope);
  EXPECT_EQ(word(10), uint32_t(ControllerKind::kCapsule));
}

TEST_F(ControllersTest, RecordSizesByKind) {
  struct Case {
    uint32_t kind;
    Vec3f size;
  };
  const float k = kControllerSizeScale;
  // One record, released and taken again: a kind past 2 keeps the sizes the last one left.
  for (const Case c : {Case{0, {1 * k, 2 * k, 3 * k}}, Case{1, {3 * k, 3 * k, 3 * k}}, Case{2, {1 * k, 3 * k, 4 * k}},
                       Case{3, {1 * k, 3 * k, 4 * k}}}) {
    // The order of the cases matters: kind 3 writes no size, so it shows the 1, 3 and 4 times k
    // that kind 2 left in the same record. The object 1 is there just to be other than 0, which
    // marks the record as taken.
    const uint32_t record = ControllerRecordCreate(system_, V({}), V({1, 2, 3}), 1, 0, 0, c.kind, 0, 0);
    ASSERT_EQ(record, uint32_t(System().record_table));
    EXPECT_EQ(math::Load(At<ControllerRecord>(record).size), c.size) << c.kind;
    // Frees record 0, so the next case gets the same record back with its old size still in it.
    ControllerReleaseCommand(system_, 0);
  }
}

TEST_F(ControllersTest, ReleaseFreesTheRecordAndItsControllerAndTheIndexComesBack) {
  Ground();
  const uint32_t first = NewRecord();
  const uint32_t second = NewRecord({3, 0, 0});
  const uint32_t controller = ControllerTableEntry(first);
  // Read before the release, which destroys the controller. Afterwards it shows that the manager
  // taken off the list was this controller's and not the second one's.
  const uint32_t manager = At<kit::KitControllerRecord>(controller).manager;
  const auto& list = At<kit::KitControllerManagerList>(kit::KitControllerManagers());
  ASSERT_EQ(list.count, 2u);
  const uint32_t actors = kit::KitLiveObjectCount(kit::KitObjectKind::kActor);
  // A recognisable pattern, to see which of the flag bits survive the release and the next use of
  // the record.
  Rec(first).flags = 0x12345678;
  ControllerReleaseCommand(system_, first);
  EXPECT_EQ(Rec(first).game_object, 0u);
  EXPECT_EQ(ControllerTableEntry(first), 0u);
  EXPECT_EQ(System().world_changed, 1);
  EXPECT_EQ(list.count, 1u);
  EXPECT_NE(uint32_t(list.first), manager);
  EXPECT_EQ(kit::KitControllerLiveCount(), 1u);
  EXPECT_EQ(kit::KitLiveObjectCount(kit::KitObjectKind::kActor), actors - 1) << "the proxy actor went too";
  // The handle is dead now, and asking for its type gives all ones instead of a valid type.
  EXPECT_EQ(kit::KitControllerGetType(controller), 0xFFFFFFFFu);

  const uint32_t again = NewRecord();
  EXPECT_EQ(again, first) << "the lowest free record first";
  // Still 2: the freed slot was taken again, so the count did not grow with the third creation.
  EXPECT_EQ(System().record_count, 2u);
  // 0x12345678 cut to its low 26 bits is 0x02345678; with the bits of a new record on top the
  // flags are 0x72345678.
  EXPECT_EQ(Rec(again).flags, 0x70000000u | (0x12345678u & 0x03FFFFFF)) << "the low 26 bits stay";
  (void)second;

  // An entry without a controller still frees the record and marks the scene.
  const uint32_t sphere = NewRecord({6, 0, 0}, ControllerKind::kSphere);
  // The first release has already set this mark, so it is cleared to see that a release without a
  // controller sets it as well.
  System().world_changed = 0;
  ControllerReleaseCommand(system_, sphere);
  EXPECT_EQ(Rec(sphere).game_object, 0u);
  EXPECT_EQ(System().world_changed, 1);
  ControllerReleaseCommand(system_, 1000);  // past the count: nothing
}

TEST_F(ControllersTest, TheTwoHundredFiftySeventhRecordIsRefused) {
  // Spheres, because they get no kit controller: the table fills up with records alone, and the
  // limit reached is that of the records.
  for (uint32_t k = 0; k < kControllerCount; ++k) {
    ASSERT_NE(ControllerRecordCreate(system_, V({}), V({1, 1, 1}), 1, 0, 0, ControllerKind::kSphere, 0, 0), 0u) << k;
  }
  EXPECT_EQ(ControllerRecordCreate(system_, V({}), V({1, 1, 1}), 1, 0, 0, ControllerKind::kSphere, 0, 0), 0u);
  EXPECT_EQ(System().record_count, kControllerCount);
  // Frees one record in the middle of a full table. The next creation must find that gap although
  // the count already stands at its maximum.
  ControllerReleaseCommand(system_, 17);
  EXPECT_EQ(At<ControllerRecord>(ControllerRecordCreate(system_, V({}), V({1, 1, 1}), 1, 0, 0, 1, 0, 0)).index, 17u);
}

TEST_F(ControllersTest, CreateCommandPreparesTheControllersShapes) {
  Ground();
  // Set before the record is made, because the shape is prepared when the create command runs and
  // a later change would not reach it.
  g_controller_settings->mask_flag = 0;
  const uint32_t i = NewRecord();
  const uint32_t shape = kit::KitActorGetShapes(kit::KitControllerGetActor(ControllerTableEntry(i))).front();
  EXPECT_EQ(kit::KitShapeGetGroupsMask(shape), (kit::KitGroupsMask{0, 0, 4, 0}));
  EXPECT_EQ(kit::KitShapeGetUserData(shape), 0u);
  EXPECT_EQ(kit::KitShapeGetGroup(shape), 1) << "the controller group byte is set";
  EXPECT_FALSE(kit::KitShapeGetFlag(shape, 8));
  EXPECT_EQ(System().world_changed, 1);
}

}  // namespace
}  // namespace tarn::physics
