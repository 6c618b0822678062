// The whole-body physics natives through the VM's native-call path, over the real command list
// and the kit: what each posts for the current body's actors and shapes, recorded or run at once,
// and what they post without a body.
#include "game/natives/body_natives.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "bridge/guest_function.h"
#include "game/natives/current_body.h"
#include "game/physics/physics_command_list.h"
#include "orvix/physics/kit.h"
#include "tests/game/natives/current_body_fixture.h"

namespace tarn::natives {
namespace {

namespace kit = orvix::physics;
using physics::PhysicsCommandId;
using test::BodyActor;
using test::BodyShape;

// Checks which commands a whole-body native leaves for the physics kit, and what the kit holds
// once they have run. The fixture starts in recording mode, so a native reached through Call only
// appends to the command list. Posted and PostedIds read that list, and Replay runs it against the
// kit. Tests that need the immediate path switch Recording off. The call table is shared by the
// test without a body and the test of both modes, so a native added there is covered by both.
class BodyNativesTest : public test::CurrentBodyTest {
 protected:
  void SetUp() override {
    CurrentBodyTest::SetUp();
    // A failed ASSERT in the base SetUp only returns from that function, so without this check the
    // setup would go on with a half-built world.
    if (HasFatalFailure()) return;
    Recording(true);
  }
  // One table row: name goes into failure messages, routine is the guest address handed to Call,
  // and args are the native's arguments in order.
  struct NativeCall {
    const char* name;
    uint32_t routine;
    std::vector<test::NativeArg> args;
  };
  // Every native of the whole body with its arguments; v is a readable vector.
  static std::vector<NativeCall> WholeBodyCalls(uint32_t v) {
    // The arguments suit a body of two actors and one shape of tag 0: the pair and detach rows
    // name actors 0 and 1, and the tagged shape row looks for tag 0. With a smaller body some rows
    // would have nothing to post.
    return {
        {"gravity enabled", TARN_GUEST_ADDRESS(NativeBodySetGravityEnabled), {1u}},
        {"kinematic", TARN_GUEST_ADDRESS(NativeBodySetKinematic), {1u}},
        {"shape switch", TARN_GUEST_ADDRESS(NativeBodySetShapeSwitch), {1u}},
        {"restore kinematic", TARN_GUEST_ADDRESS(NativeBodyRestoreKinematic), {}},
        {"rotation lock", TARN_GUEST_ADDRESS(NativeBodySetRotationLockXY), {1u}},
        {"collision", TARN_GUEST_ADDRESS(NativeBodySetCollisionEnabled), {1u}},
        {"shape group", TARN_GUEST_ADDRESS(NativeBodySwapShapeGroup), {1u}},
        {"tagged shape", TARN_GUEST_ADDRESS(NativeBodySetTaggedShapeEnabled), {0u, 0u}},
        {"pair collision", TARN_GUEST_ADDRESS(NativeBodySetActorPairCollision), {0u, 1u, 1u}},
        {"total mass", TARN_GUEST_ADDRESS(NativeBodySetTotalMass), {6.0f}},
        {"mass from shapes", TARN_GUEST_ADDRESS(NativeBodyUpdateMassFromShapes), {}},
        {"force", TARN_GUEST_ADDRESS(NativeBodyAddForce), {v}},
        {"angular velocity", TARN_GUEST_ADDRESS(NativeBodySetAngularVelocity), {v}},
        {"stop", TARN_GUEST_ADDRESS(NativeBodyStopMotion), {}},
        {"select", TARN_GUEST_ADDRESS(NativeBodySelectActor), {0u}},
        {"detach", TARN_GUEST_ADDRESS(NativeBodyDetachActor), {0u, 1u}},
    };
  }
};

// Breaks one precondition of the body lookup at a time and runs the whole table against it. A
// usable body needs a current object, the type bit, a nonzero representation word, kind 0, a
// definition and a variant below the count.
TEST_F(BodyNativesTest, WithoutACurrentBodyNothingIsPosted) {
  const uint32_t v = NewVec({1, 2, 3});
  const uint32_t body = NewBody(current_, {{}, {}}, {{0, kit::KitShapeType::kBox, 0}});
  struct Case {
    const char* name;
    // The lambdas capture body by reference and run only inside this test, while that local is
    // still alive.
    std::function<void()> unmake;
  } cases[] = {
      {"no current object", [&] { SetCurrent(0); }},
      {"type bit 0x80 clear, +28 set",
       [&] { Object(current_).type = Object(current_).type & ~objects::ObjectTypeBits::kPhysicsRep; }},
      {"representation word 0", [&] { Object(current_).physics = 0; }},
      {"kind byte 1", [&] { At<physics::PhysicsBody>(body).kind = 1; }},
      {"no definition", [&] { At<physics::PhysicsBody>(body).definition = 0; }},
      {"variant past the count", [&] { At<physics::PhysicsBody>(body).variant = 1; }},
  };
  // Saved before the loop because the "no definition" case overwrites the field, and later rounds
  // must put the real address back.
  const uint32_t definition = At<physics::PhysicsBody>(body).definition;
  for (const Case& c : cases) {
    // Everything a case can break is restored first, so each round lacks exactly one condition.
    // Without this the first case would leave no current object and hide what the others test.
    SetCurrent(current_);
    Object(current_).type = Object(current_).type | objects::ObjectTypeBits::kPhysicsRep;
    Object(current_).physics = body;
    At<physics::PhysicsBody>(body).kind = 0;
    At<physics::PhysicsBody>(body).definition = definition;
    At<physics::PhysicsBody>(body).variant = 0;
    c.unmake();
    for (const NativeCall& n : WholeBodyCalls(v)) {
      Call(n.routine, n.args);
      EXPECT_TRUE(Posted().empty()) << c.name << ": " << n.name;
      // Empties the list so that a command posted by one native is not also blamed on the natives
      // after it.
      At<physics::PhysicsCommandList>(list_).words.count = 0;
    }
  }
}

// Runs each row twice on the same body: recorded, where at least one command must appear, then at
// once, where the list must stay empty. Effects of a replayed row stay on the body for the rows
// that follow.
TEST_F(BodyNativesTest, EveryNativeRecordsOrRunsAtOnce) {
  const uint32_t v = NewVec({1, 2, 3});
  NewBody(current_, {{}, {}}, {{0, kit::KitShapeType::kBox, 0}});
  // The tagged shape row posts only for an object with part records, which takes this type bit as
  // well as a nonzero physics_side in the extension.
  Object(current_).type = Object(current_).type | objects::ObjectTypeBits::kPhysicsSide;
  const uint32_t ext = NewZeroed(sizeof(objects::ObjectExtension));
  At<objects::ObjectExtension>(ext).physics_side = NewZeroed(16);
  Object(current_).ext = ext;
  kit::KitShapeSetGroup(KitShape(0), physics::kActorGroupDefault);
  for (const NativeCall& n : WholeBodyCalls(v)) {
    Recording(true);
    Call(n.routine, n.args);
    EXPECT_FALSE(Posted().empty()) << n.name;
    // There is no reset of the word count here, so the last check of the round relies on the list
    // being empty again after the replay and the switch out of recording.
    Replay();
    Recording(false);
    Call(n.routine, n.args);
    EXPECT_TRUE(Posted().empty()) << n.name;
  }
}

// Two of the four slots have a kit actor, so two natives give four commands, grouped by native:
// entries 0 and 1 for gravity, 2 and 3 for kinematic.
TEST_F(BodyNativesTest, FlagNativesPostPerActorWithTheLowByte) {
  NewBody(current_, {{}, {.no_kit_actor = true}, {.empty_slot = true}, {}});
  Call(TARN_GUEST_ADDRESS(NativeBodySetGravityEnabled), {0x100u});  // low byte 0: gravity off
  Call(TARN_GUEST_ADDRESS(NativeBodySetKinematic), {1u});
  const auto posted = Posted();
  ASSERT_EQ(posted.size(), 4u);
  for (size_t k : {0u, 1u}) {
    EXPECT_EQ(posted[k].id, PhysicsCommandId::kActorRaiseBodyFlag);
    // The gravity switch is inverted on its way to the kit: enabled 0 raises the disable flag.
    EXPECT_EQ(posted[k].words[1], kit::KitBodyFlag::kDisableGravity);
  }
  EXPECT_EQ(posted[0].words[0], KitActor(0));
  // KitActor takes the slot number, so the second command belongs to slot 3, after the slot
  // without a kit actor and the empty one.
  EXPECT_EQ(posted[1].words[0], KitActor(3));
  EXPECT_EQ(posted[2].id, PhysicsCommandId::kActorRaiseBodyFlag);
  EXPECT_EQ(posted[2].words[1], kit::KitBodyFlag::kKinematic);
}

// The switch gives one command per actor record, with or without a kit actor, and names the
// record. The mass update names the kit actor and skips the second slot, so 2 + 1 = 3 commands.
TEST_F(BodyNativesTest, ShapeSwitchPostsEveryRecordAndMassFromShapesOnlyKitActors) {
  NewBody(current_, {{}, {.no_kit_actor = true}});
  Call(TARN_GUEST_ADDRESS(NativeBodySetShapeSwitch), {0x201u});
  Call(TARN_GUEST_ADDRESS(NativeBodyUpdateMassFromShapes), {});
  const auto posted = Posted();
  ASSERT_EQ(posted.size(), 3u);
  EXPECT_EQ(posted[0].id, PhysicsCommandId::kActorSetContinuousCollision);
  EXPECT_EQ(posted[0].words[0], actors_[0]);
  // 0x201 is cut to its low byte 1, which the command carries in the top byte of its word.
  EXPECT_EQ(posted[0].words[1] >> 24, 1u);
  EXPECT_EQ(posted[1].words[0], actors_[1]);
  EXPECT_EQ(posted[2].id, PhysicsCommandId::kActorRecomputeMass);
  EXPECT_EQ(posted[2].words[0], KitActor(0));
}

// A total of 6 over three actors is 2 each, and the four float words after the actor all hold that
// share.
TEST_F(BodyNativesTest, TotalMassIsSharedOverTheActors) {
  NewBody(current_, {{}, {}, {}});
  Call(TARN_GUEST_ADDRESS(NativeBodySetTotalMass), {6.0f});
  const auto posted = Posted();
  ASSERT_EQ(posted.size(), 3u);
  for (size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(posted[k].id, PhysicsCommandId::kActorSetMass);
    EXPECT_EQ(posted[k].words[0], KitActor(k));
    for (size_t w = 1; w < 5; ++w) EXPECT_EQ(posted[k].FloatAt(w), 2.0f) << k << " " << w;
  }
}

// Both shapes have tag 3, so a command that names shape 0 shows that the search stops at the first
// match.
TEST_F(BodyNativesTest, TaggedShapeNeedsPartRecordsAndTakesTheFirstMatch) {
  NewBody(current_, {{}}, {{.tag = 3}, {.tag = 3}});
  Call(TARN_GUEST_ADDRESS(NativeBodySetTaggedShapeEnabled), {3u, 0u});
  EXPECT_TRUE(Posted().empty()) << "the object has no part records";

  Object(current_).type = Object(current_).type | objects::ObjectTypeBits::kPhysicsSide;
  const uint32_t ext = NewZeroed(sizeof(objects::ObjectExtension));
  At<objects::ObjectExtension>(ext).physics_side = NewZeroed(16);
  Object(current_).ext = ext;
  Call(TARN_GUEST_ADDRESS(NativeBodySetTaggedShapeEnabled), {3u, 0u});
  Call(TARN_GUEST_ADDRESS(NativeBodySetTaggedShapeEnabled), {3u, 1u});
  Call(TARN_GUEST_ADDRESS(NativeBodySetTaggedShapeEnabled), {4u, 1u});  // no shape has it
  const auto posted = Posted();
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0].id, PhysicsCommandId::kShapeSetCollision);
  EXPECT_EQ(posted[0].words[0], shapes_[0]);
  EXPECT_EQ(posted[0].words[1] >> 24, 1u);  // enabled 0: collision off
  EXPECT_EQ(posted[1].words[1] >> 24, 0u);
}

// Only the first call posts: 0x100 is cut to actor 0, which pairs with actor 1. Slot 2 has no kit
// actor, and 3 is past the last slot.
TEST_F(BodyNativesTest, ActorPairNeedsBothKitActors) {
  NewBody(current_, {{}, {}, {.no_kit_actor = true}});
  Call(TARN_GUEST_ADDRESS(NativeBodySetActorPairCollision), {0x100u, 1u, 1u});
  Call(TARN_GUEST_ADDRESS(NativeBodySetActorPairCollision), {0u, 2u, 1u});
  Call(TARN_GUEST_ADDRESS(NativeBodySetActorPairCollision), {0u, 3u, 1u});
  const auto posted = Posted();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].id, PhysicsCommandId::kActorPairSetCollision);
  EXPECT_EQ(posted[0].words[0], state_);
  EXPECT_EQ(posted[0].words[1], actors_[0]);
  EXPECT_EQ(posted[0].words[2], actors_[1]);
  EXPECT_EQ(posted[0].words[3] >> 24, 1u);
}

TEST_F(BodyNativesTest, SceneGravityIsPostedAndReadAtOnce) {
  // Starts at 7 so that a getter that writes nothing cannot pass for one that wrote a gravity.
  const uint32_t out = NewVec({7, 7, 7});
  Call(TARN_GUEST_ADDRESS(NativePhysicsSetGravity), {NewVec({0, 0, -2})});
  const auto posted = Posted();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].id, PhysicsCommandId::kSceneSetGravity);
  EXPECT_EQ(posted[0].words[0], state_);
  EXPECT_EQ(posted[0].VecAt(1), (math::Vec3f{0, 0, -2}));
  // While the list records the scene still has its old gravity.
  Call(TARN_GUEST_ADDRESS(NativePhysicsGetGravity), {out});
  EXPECT_EQ(Vec(out), (math::Vec3f{0, 0, -9.81f}));
  Replay();
  Call(TARN_GUEST_ADDRESS(NativePhysicsGetGravity), {out});
  EXPECT_EQ(Vec(out), (math::Vec3f{0, 0, -2}));

  // Forgets the kit calls made so far, so the check below covers only those made without a physics
  // system.
  kit::KitCallsClear();
  *physics::g_physics_system = 0;
  Call(TARN_GUEST_ADDRESS(NativePhysicsSetGravity), {NewVec({0, 0, -3})});
  Call(TARN_GUEST_ADDRESS(NativePhysicsGetGravity), {out});
  // The vector still held (0, 0, -2), so zeros here mean the getter wrote them and did not just
  // return.
  EXPECT_EQ(Vec(out), (math::Vec3f{kZero, kZero, kZero}));
  EXPECT_TRUE(kit::KitCalls().empty());
  EXPECT_TRUE(Posted().empty());
}

// The commands are grouped by kind and not by actor: the force for both actors, then one velocity
// for both, then the other.
TEST_F(BodyNativesTest, StopMotionPostsForceThenBothVelocitiesAndTheReplayStopsTheBody) {
  NewBody(current_, {{}, {}});
  for (size_t k = 0; k < 2; ++k) {
    kit::KitActorSetLinearVelocity(KitActor(k), {1, 2, 3});
    kit::KitActorSetAngularVelocity(KitActor(k), {0.5f, 0, 0});
  }
  Call(TARN_GUEST_ADDRESS(NativeBodyStopMotion), {});
  const auto posted = Posted();
  EXPECT_EQ(PostedIds(), (std::vector<uint32_t>{29, 29, 48, 48, 49, 49}));
  for (const auto& c : posted) {
    EXPECT_EQ(c.VecAt(1), (math::Vec3f{0, 0, 0})) << c.id;
  }
  // Word 0 is the target and words 1 to 3 the vector, which puts the force mode in word 4.
  EXPECT_EQ(posted[0].words[4], kit::KitForceMode::kForce);
  // Recorded: the kit still moves.
  EXPECT_EQ(kit::KitActorGetLinearVelocity(KitActor(0)).x, 1.0f);
  Replay();
  for (size_t k = 0; k < 2; ++k) {
    const kit::KitVec3 l = kit::KitActorGetLinearVelocity(KitActor(k));
    const kit::KitVec3 a = kit::KitActorGetAngularVelocity(KitActor(k));
    EXPECT_EQ(l.x, 0.0f);
    EXPECT_EQ(l.y, 0.0f);
    EXPECT_EQ(l.z, 0.0f);
    EXPECT_EQ(a.x, 0.0f);
  }
}

// With recording off the result is read from the kit itself. Mass 6 over two actors gives 3 each,
// and the angular velocity is accepted only after the kinematic flag is lowered again.
TEST_F(BodyNativesTest, RunAtOnceTheNativesChangeTheKit) {
  Recording(false);
  NewBody(current_, {{}, {}});
  Call(TARN_GUEST_ADDRESS(NativeBodySetGravityEnabled), {0u});
  Call(TARN_GUEST_ADDRESS(NativeBodySetKinematic), {1u});
  Call(TARN_GUEST_ADDRESS(NativeBodySetAngularVelocity), {NewVec({0, 0, 4})});  // kinematic: not taken
  Call(TARN_GUEST_ADDRESS(NativeBodySetTotalMass), {6.0f});
  EXPECT_TRUE(Posted().empty());
  for (size_t k = 0; k < 2; ++k) {
    EXPECT_TRUE(kit::KitActorReadBodyFlag(KitActor(k), kit::KitBodyFlag::kDisableGravity));
    EXPECT_TRUE(kit::KitActorReadBodyFlag(KitActor(k), kit::KitBodyFlag::kKinematic));
    EXPECT_EQ(kit::KitActorGetMass(KitActor(k)), 3.0f);
  }
  Call(TARN_GUEST_ADDRESS(NativeBodySetKinematic), {0u});
  Call(TARN_GUEST_ADDRESS(NativeBodySetAngularVelocity), {NewVec({0, 0, 4})});
  EXPECT_EQ(kit::KitActorGetAngularVelocity(KitActor(1)).z, 4.0f);
}

TEST_F(BodyNativesTest, UnreadableVectorsPostNothing) {
  NewBody(current_, {{}});
  // Address 0 is null. At 0xFFFFFFFC only four bytes remain below the end of the 32-bit address
  // space, too few for three floats.
  for (uint32_t bad : {0u, 0xFFFFFFFCu}) {
    Call(TARN_GUEST_ADDRESS(NativeBodyAddForce), {bad});
    Call(TARN_GUEST_ADDRESS(NativeBodySetAngularVelocity), {bad});
    Call(TARN_GUEST_ADDRESS(NativePhysicsSetGravity), {bad});
    Call(TARN_GUEST_ADDRESS(NativePhysicsGetGravity), {bad});
  }
  EXPECT_TRUE(Posted().empty());
}

}  // namespace
}  // namespace tarn::natives
