// The natives on one actor of the current body by index, through the VM's native-call path over
// the real command list and the kit: the commands and payloads of the setters, the getters' reads
// of the kit (the state before pending commands while the list records), the failure values and
// the vectors that could make a body non-finite.
#include "game/natives/actor_index_natives.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "bridge/guest_function.h"
#include "game/natives/body_actor_natives.h"
#include "game/natives/body_natives.h"
#include "game/natives/current_body.h"
#include "game/physics/physics_command_list.h"
#include "orvix/physics/kit.h"
#include "tests/game/natives/current_body_fixture.h"

namespace tarn::natives {
namespace {

namespace kit = orvix::physics;
using physics::PhysicsCommandId;
using test::BodyActor;

// Builds one current body whose three actors are the cases the natives must tell apart: index 0 is
// dynamic with a kit actor, index 1 has no kit actor and index 2 is static, so 3 is the first
// index past the count. The tests call the natives by guest address, read what reached the command
// list with Posted(), and use Replay() where the kit itself must change. Recording is on unless a
// test turns it off.
class ActorIndexNativesTest : public test::CurrentBodyTest {
 protected:
  // A fatal assertion in the base SetUp returns only from that function, so the failure is checked
  // here before the list and the body are used. Recording goes on before a native runs, so that
  // setters land in the list and not in the kit.
  void SetUp() override {
    CurrentBodyTest::SetUp();
    if (HasFatalFailure()) return;
    Recording(true);
    kit::KitCallsRecord(true);
    NewBody(current_, {{}, {.no_kit_actor = true}, {.dynamic = false}});
  }
  // Fills a zeroed 64-byte guest block with big-endian floats in the order given, four to a row,
  // so word k lies at byte 4 * k. Fewer than 16 words leave the rest zero; more would write past
  // the block.
  uint32_t NewMatrix(std::initializer_list<float> words) {
    const uint32_t m = NewZeroed(64);
    uint32_t k = 0;
    for (float w : words) At<orvix::be<float>>(m + 4 * k++) = w;
    return m;
  }
  float Word(uint32_t m, uint32_t k) { return At<orvix::be<float>>(m + 4 * k); }
};

// Runs a table of setter calls through three situations: recorded for actor 0, recorded for
// indices that have no kit actor, and run at once. Force and impulse natives share command ids and
// differ in the last payload word, 0 for a force and 1 for an impulse. The four ids with a
// position follow 31 + 2 * (force is local) + (position is local), so a local impulse at a world
// position is 33.
TEST_F(ActorIndexNativesTest, SettersPostTheirCommandsAndPayloads) {
  const uint32_t v = NewVec({1, 2, 3});
  const uint32_t p = NewVec({4, 5, 6});
  // Flags and indices count by their low byte: 0x100 as an index reaches actor 0, as the local
  // flag of an impulse means world, and as the awake flag means sleep. The mass rows derive their
  // inertia: mass 2 with 1.5, 0, 3 gives 3, 0, 6, and a box of mass 12 with sides 1, 2, 3 gives 12
  // / 12 * (4 + 9) = 13, then 1 + 9 = 10 and 1 + 4 = 5.
  struct Case {
    const char* name;
    uint32_t routine;
    // The actor index must stay the first argument, because the loop below replaces args[0] to aim
    // the same call at other actors.
    std::vector<test::NativeArg> args;
    uint32_t id;
    // A linear impulse without a position carries three zero words as its local position, which is
    // why it uses ids 32 and 34. A plain mass is repeated as the inertia of each axis.
    std::vector<uint32_t> payload;  // after the kit actor
  } cases[] = {
      {"position", TARN_GUEST_ADDRESS(NativeBodyActorSetPosition), {0u, v}, 19, {Bits(1), Bits(2), Bits(3)}},
      {"linear velocity",
       TARN_GUEST_ADDRESS(NativeBodyActorSetLinearVelocity),
       {0u, v},
       48,
       {Bits(1), Bits(2), Bits(3)}},
      {"angular velocity",
       TARN_GUEST_ADDRESS(NativeBodyActorSetAngularVelocity),
       {0x100u, v},
       49,
       {Bits(1), Bits(2), Bits(3)}},
      {"force", TARN_GUEST_ADDRESS(NativeBodyActorAddForce), {0u, v}, 29, {Bits(1), Bits(2), Bits(3), 0}},
      {"local force", TARN_GUEST_ADDRESS(NativeBodyActorAddLocalForce), {0u, v}, 30, {Bits(1), Bits(2), Bits(3), 0}},
      {"torque", TARN_GUEST_ADDRESS(NativeBodyActorAddTorque), {0u, v}, 35, {Bits(1), Bits(2), Bits(3), 0}},
      {"force at pos",
       TARN_GUEST_ADDRESS(NativeBodyActorAddForceAtPos),
       {0u, v, p},
       31,
       {Bits(1), Bits(2), Bits(3), Bits(4), Bits(5), Bits(6), 0}},
      {"force at local pos",
       TARN_GUEST_ADDRESS(NativeBodyActorAddForceAtLocalPos),
       {0u, v, p},
       32,
       {Bits(1), Bits(2), Bits(3), Bits(4), Bits(5), Bits(6), 0}},
      {"local force at pos",
       TARN_GUEST_ADDRESS(NativeBodyActorAddLocalForceAtPos),
       {0u, v, p},
       33,
       {Bits(1), Bits(2), Bits(3), Bits(4), Bits(5), Bits(6), 0}},
      {"local force at local pos",
       TARN_GUEST_ADDRESS(NativeBodyActorAddLocalForceAtLocalPos),
       {0u, v, p},
       34,
       {Bits(1), Bits(2), Bits(3), Bits(4), Bits(5), Bits(6), 0}},
      {"impulse, local",
       TARN_GUEST_ADDRESS(NativeBodyActorApplyImpulse),
       {0u, v, 1u, 0u},
       34,
       {Bits(1), Bits(2), Bits(3), 0, 0, 0, 1}},
      {"impulse, world",
       TARN_GUEST_ADDRESS(NativeBodyActorApplyImpulse),
       {0u, v, 0x100u, 0u},
       32,
       {Bits(1), Bits(2), Bits(3), 0, 0, 0, 1}},
      {"angular impulse",
       TARN_GUEST_ADDRESS(NativeBodyActorApplyImpulse),
       {0u, v, 0u, 1u},
       35,
       {Bits(1), Bits(2), Bits(3), 1}},
      {"local angular impulse",
       TARN_GUEST_ADDRESS(NativeBodyActorApplyImpulse),
       {0u, v, 1u, 1u},
       36,
       {Bits(1), Bits(2), Bits(3), 1}},
      {"impulse at pos",
       TARN_GUEST_ADDRESS(NativeBodyActorApplyImpulseAtPos),
       {0u, v, 0u, p, 0u},
       31,
       {Bits(1), Bits(2), Bits(3), Bits(4), Bits(5), Bits(6), 1}},
      {"impulse at local pos",
       TARN_GUEST_ADDRESS(NativeBodyActorApplyImpulseAtPos),
       {0u, v, 0u, p, 1u},
       32,
       {Bits(1), Bits(2), Bits(3), Bits(4), Bits(5), Bits(6), 1}},
      {"local impulse at pos",
       TARN_GUEST_ADDRESS(NativeBodyActorApplyImpulseAtPos),
       {0u, v, 1u, p, 0u},
       33,
       {Bits(1), Bits(2), Bits(3), Bits(4), Bits(5), Bits(6), 1}},
      {"local impulse at local pos",
       TARN_GUEST_ADDRESS(NativeBodyActorApplyImpulseAtPos),
       {0u, v, 1u, p, 1u},
       34,
       {Bits(1), Bits(2), Bits(3), Bits(4), Bits(5), Bits(6), 1}},
      {"mass", TARN_GUEST_ADDRESS(NativeBodyActorSetMass), {0u, 5.0f}, 26, {Bits(5), Bits(5), Bits(5), Bits(5)}},
      {"mass and inertia",
       TARN_GUEST_ADDRESS(NativeBodyActorSetMassInertia),
       {0u, 2.0f, 1.5f, 0.0f, 3.0f},
       26,
       {Bits(2), Bits(3), 0, Bits(6)}},
      {"mass of a box",
       TARN_GUEST_ADDRESS(NativeBodyActorSetMassBox),
       {0u, 12.0f, 1.0f, 2.0f, 3.0f},
       26,
       {Bits(12), Bits(13), Bits(10), Bits(5)}},
      {"mass from shapes", TARN_GUEST_ADDRESS(NativeBodyActorUpdateMassFromShapes), {0u}, 24, {}},
      {"mass from shapes B", TARN_GUEST_ADDRESS(NativeBodyActorUpdateMassFromShapesB), {0u}, 24, {}},
      {"linear damping", TARN_GUEST_ADDRESS(NativeBodyActorSetLinearDamping), {0u, 0.25f}, 37, {Bits(0.25f)}},
      {"angular damping", TARN_GUEST_ADDRESS(NativeBodyActorSetAngularDamping), {0u, 0.5f}, 38, {Bits(0.5f)}},
      {"wake", TARN_GUEST_ADDRESS(NativeBodyActorSetAwake), {0u, 1u}, 39, {}},
      {"sleep", TARN_GUEST_ADDRESS(NativeBodyActorSetAwake), {0u, 0x100u}, 40, {}},
      {"kinematic", TARN_GUEST_ADDRESS(NativeBodyActorSetKinematic), {0u, 1u}, 41, {128}},
      {"dynamic", TARN_GUEST_ADDRESS(NativeBodyActorSetKinematic), {0u, 0u}, 42, {128}},
  };
  for (const Case& c : cases) {
    At<physics::PhysicsCommandList>(list_).words.count = 0;
    Call(c.routine, c.args);
    const auto posted = Posted();
    ASSERT_EQ(posted.size(), 1u) << c.name;
    EXPECT_EQ(posted[0].id, c.id) << c.name;
    std::vector<uint32_t> expected{KitActor(0)};
    expected.insert(expected.end(), c.payload.begin(), c.payload.end());
    EXPECT_EQ(posted[0].words, expected) << c.name;

    // The same for an actor without kit actor, past the count, and without a body: nothing.
    At<physics::PhysicsCommandList>(list_).words.count = 0;
    // Index 1 is inside the body but has no kit actor, 3 equals the count and 255 is the largest
    // value of a byte.
    for (uint32_t index : {1u, 3u, 255u}) {
      std::vector<test::NativeArg> args = c.args;
      args[0] = index;
      Call(c.routine, args);
    }
    EXPECT_TRUE(Posted().empty()) << c.name;

    // Run at once: the command goes to the kit, nothing is kept.
    Recording(false);
    kit::KitCallsClear();
    Call(c.routine, c.args);
    EXPECT_TRUE(Posted().empty()) << c.name;
    // The next case expects its command in the list, so recording must be back on before the loop
    // goes round.
    Recording(true);
  }
}

// The natives take the rotation as rows and the command carries it by columns: rows 1 2 3, 4 5 6,
// 7 8 9 are posted as 1 4 7, 2 5 8, 3 6 9. The pose goes through the same conversion and splits
// into two commands, position first and then orientation, so the two calls together leave three.
TEST_F(ActorIndexNativesTest, OrientationAndPoseTakeTheRowsColumnByColumn) {
  const uint32_t r0 = NewVec({1, 2, 3}), r1 = NewVec({4, 5, 6}), r2 = NewVec({7, 8, 9});
  Call(TARN_GUEST_ADDRESS(NativeBodyActorSetOrientation), {0u, r0, r1, r2});
  // Words 12 to 14 hold the position; words 3, 7, 11 and 15 are the fourth column and appear in no
  // command.
  const uint32_t m = NewMatrix({1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 1});
  Call(TARN_GUEST_ADDRESS(NativeBodyActorSetPose), {0u, m});
  const auto posted = Posted();
  ASSERT_EQ(posted.size(), 3u);
  const std::vector<uint32_t> columns{KitActor(0), Bits(1), Bits(4), Bits(7), Bits(2),
                                      Bits(5),     Bits(8), Bits(3), Bits(6), Bits(9)};
  EXPECT_EQ(posted[0].id, PhysicsCommandId::kActorSetOrientation);
  EXPECT_EQ(posted[0].words, columns);
  EXPECT_EQ(posted[1].id, PhysicsCommandId::kActorSetPosition);
  EXPECT_EQ(posted[1].VecAt(1), (math::Vec3f{10, 11, 12}));
  EXPECT_EQ(posted[2].words, columns);
}

// Puts known values in the kit directly, then records setters for the same actor. The getters must
// go on giving the old values until Replay() hands the recorded commands to the kit, after which
// the same calls give the new ones.
TEST_F(ActorIndexNativesTest, GettersReadTheKitBeforeThePendingCommands) {
  kit::KitActorSetGlobalPosition(KitActor(0), {1, 2, 3});
  kit::KitActorSetLinearVelocity(KitActor(0), {4, 5, 6});
  const uint32_t out = NewVec({9, 9, 9});
  Call(TARN_GUEST_ADDRESS(NativeBodyActorSetPosition), {0u, NewVec({7, 7, 7})});
  Call(TARN_GUEST_ADDRESS(NativeBodyActorSetLinearVelocity), {0u, NewVec({0, 0, 0})});
  Call(TARN_GUEST_ADDRESS(NativeBodyActorSetMass), {0u, 4.0f});
  Call(TARN_GUEST_ADDRESS(NativeBodyActorGetPosition), {out, 0u});
  EXPECT_EQ(Vec(out), (math::Vec3f{1, 2, 3}));
  Call(TARN_GUEST_ADDRESS(NativeBodyActorGetLinearVelocity), {out, 0u});
  EXPECT_EQ(Vec(out), (math::Vec3f{4, 5, 6}));
  EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeBodyActorGetMass), {0u}), 1.0f);
  Replay();
  Call(TARN_GUEST_ADDRESS(NativeBodyActorGetPosition), {out, 0u});
  EXPECT_EQ(Vec(out), (math::Vec3f{7, 7, 7}));
  Call(TARN_GUEST_ADDRESS(NativeBodyActorGetLinearVelocity), {out, 0u});
  EXPECT_EQ(Vec(out), (math::Vec3f{0, 0, 0}));
  EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeBodyActorGetMass), {0u}), 4.0f);
}

// Vector getters report failure by writing the zero vector, so the output is filled with nines
// first to show that a write took place. Scalar getters return a failure value instead.
TEST_F(ActorIndexNativesTest, GettersGiveTheirFailureValues) {
  const uint32_t out = NewVec({9, 9, 9});
  // A static actor has no position or velocity to give; a missing one nothing at all.
  for (uint32_t index : {2u, 3u, 255u}) {
    for (uint32_t routine :
         {TARN_GUEST_ADDRESS(NativeBodyActorGetPosition), TARN_GUEST_ADDRESS(NativeBodyActorGetLinearVelocity)}) {
      math::Store(At<math::Vec3>(out), {9, 9, 9});
      Call(routine, {out, index});
      EXPECT_EQ(Vec(out), (math::Vec3f{0, 0, 0})) << index;
    }
  }
  math::Store(At<math::Vec3>(out), {9, 9, 9});
  Call(TARN_GUEST_ADDRESS(NativeBodyActorGetAngularVelocity), {out, 3u});
  EXPECT_EQ(Vec(out), (math::Vec3f{0, 0, 0}));
  math::Store(At<math::Vec3>(out), {9, 9, 9});
  // Index 0 is a working actor, so the zero vector here is this native's answer for it and not a
  // sign of failure.
  Call(TARN_GUEST_ADDRESS(NativeBodyActorGetZeroVector), {out, 0u});
  EXPECT_EQ(Vec(out), (math::Vec3f{0, 0, 0}));
  for (uint32_t index : {1u, 3u}) {
    EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeBodyActorGetMass), {index}), kZero);
    EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeBodyActorGetLinearDamping), {index}), kZero);
    EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeBodyActorGetAngularDamping), {index}), kZero);
    EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeBodyActorIsAwakeAndCollidable), {index}), 0u);
    // The two predicates fail in opposite directions: a missing actor counts as static or
    // kinematic, but not as awake.
    EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeBodyActorIsStaticOrKinematic), {index}), 1u);
  }
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeBodyActorIsStaticOrKinematic), {0u}), 0u);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeBodyActorIsStaticOrKinematic), {2u}), 1u);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeBodyActorIsAwakeAndCollidable), {0u}), 1u);
}

// With an actor, twelve words are written and the fourth column stays: filled with nines and
// placed at 1, 2, 3, the matrix ends in the row 1, 2, 3, 9. Without one, the whole identity is
// written, fourth column included, so a caller that keeps data there loses it when the index is
// bad.
TEST_F(ActorIndexNativesTest, PoseKeepsTheFourthColumnAndIsTheIdentityWithoutTheActor) {
  kit::KitActorSetGlobalPosition(KitActor(0), {1, 2, 3});
  const uint32_t out = NewMatrix({9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9});
  Call(TARN_GUEST_ADDRESS(NativeBodyActorGetPose), {out, 0u});
  const float expected[16] = {1, 0, 0, 9, 0, 1, 0, 9, 0, 0, 1, 9, 1, 2, 3, 9};
  for (uint32_t k = 0; k < 16; ++k) EXPECT_EQ(Word(out, k), expected[k]) << k;
  Call(TARN_GUEST_ADDRESS(NativeBodyActorGetPose), {out, 7u});
  for (uint32_t k = 0; k < 16; ++k) EXPECT_EQ(Word(out, k), k % 5 == 0 ? 1.0f : 0.0f) << k;

  const uint32_t r0 = NewVec({9, 9, 9}), r1 = NewVec({9, 9, 9}), r2 = NewVec({9, 9, 9});
  Call(TARN_GUEST_ADDRESS(NativeBodyActorGetOrientation), {7u, r0, r1, r2});
  EXPECT_EQ(Vec(r0), (math::Vec3f{1, 0, 0}));
  EXPECT_EQ(Vec(r1), (math::Vec3f{0, 1, 0}));
  EXPECT_EQ(Vec(r2), (math::Vec3f{0, 0, 1}));
}

// These flags live in the actor's record, and changing them posts no command. Starting at 0x01,
// the two setters add 0x80 and 0x40 to give 0xC1; clearing 0x80 leaves 0x41, with the unrelated
// low bit kept throughout.
TEST_F(ActorIndexNativesTest, FlagBitsFollowTheLowByte) {
  physics::PhysicsActorRecord& r = At<physics::PhysicsActorRecord>(actors_[0]);
  r.flags = 0x01;
  Call(TARN_GUEST_ADDRESS(NativeBodyActorSetFlag80), {0u, 1u});
  // The value 2 sets the bit as well as 1 does: the low byte is tested for nonzero, not for its
  // lowest bit.
  Call(TARN_GUEST_ADDRESS(NativeBodyActorSetFlag40), {0u, 2u});
  EXPECT_EQ(r.flags, 0xC1);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeBodyActorGetFlag40), {0u}), 1u);
  Call(TARN_GUEST_ADDRESS(NativeBodyActorSetFlag80), {0u, 0x100u});
  EXPECT_EQ(r.flags, 0x41);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeBodyActorGetFlag40), {9u}), 0u);
  Call(TARN_GUEST_ADDRESS(NativeBodyActorSetFlag40), {9u, 1u});  // past the count: nothing
  EXPECT_TRUE(Posted().empty());
}

// A new body with one actor and one shape takes the place of the one from SetUp, which was given
// no shapes. Setting and clearing the flag must leave kEnabled as it was.
TEST_F(ActorIndexNativesTest, ShapeFlagIsTheHighBitOfTheShapeRecordsFlags) {
  NewBody(current_, {{}}, {{}});
  physics::PhysicsShapeRecord& s = At<physics::PhysicsShapeRecord>(shapes_[0]);
  s.flags = physics::ShapeRecordFlags::kEnabled;
  Call(TARN_GUEST_ADDRESS(NativeBodyShapeSetFlag80), {0u, 1u});
  EXPECT_EQ(uint32_t(s.flags), physics::ShapeRecordFlags::kEnabled | physics::ShapeRecordFlags::kExcluded);
  Call(TARN_GUEST_ADDRESS(NativeBodyShapeSetFlag80), {0u, 0x100u});
  EXPECT_EQ(uint32_t(s.flags), physics::ShapeRecordFlags::kEnabled);
  Call(TARN_GUEST_ADDRESS(NativeBodyShapeSetFlag80), {1u, 1u});  // slot equal to the count
  EXPECT_EQ(uint32_t(s.flags), physics::ShapeRecordFlags::kEnabled);
}

// Non-finite script vectors are posted as given; the commands leave the kit's bodies finite.
TEST_F(ActorIndexNativesTest, NonFiniteVectorsLeaveEveryBodyFinite) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  for (float bad : {nan, inf, -inf}) {
    // After the reset the fixture and the game state must both be pointed at the new scene, or the
    // natives and the checks would work on different ones.
    kit::KitReset();
    scene_ = test::NewKitScene();
    State().scene = scene_;
    NewBody(current_, {{}, {}});
    const uint32_t v = NewVec({bad, 1, 1});
    const uint32_t ok = NewVec({1, 1, 1});
    // The bad value sits in the rotation, word 5, and in the position, word 14, so both commands
    // made by the pose native carry one.
    const uint32_t m = NewMatrix({1, 0, 0, 0, 0, bad, 0, 0, 0, 0, 1, 0, 1, 2, bad, 1});
    // The direct pass comes first, and the recorded pass goes on with the same two actors, so it
    // also covers a kit that has already been given the bad values.
    for (bool recording : {false, true}) {
      Recording(recording);
      Call(TARN_GUEST_ADDRESS(NativePhysicsSetGravity), {v});
      Call(TARN_GUEST_ADDRESS(NativeBodyAddForce), {v});
      Call(TARN_GUEST_ADDRESS(NativeBodySetAngularVelocity), {v});
      Call(TARN_GUEST_ADDRESS(NativeBodyActorSetPosition), {0u, v});
      Call(TARN_GUEST_ADDRESS(NativeBodyActorSetOrientation), {0u, ok, v, ok});
      Call(TARN_GUEST_ADDRESS(NativeBodyActorSetPose), {1u, m});
      Call(TARN_GUEST_ADDRESS(NativeBodyActorSetLinearVelocity), {0u, v});
      Call(TARN_GUEST_ADDRESS(NativeBodyActorSetAngularVelocity), {0u, v});
      Call(TARN_GUEST_ADDRESS(NativeBodyActorAddForce), {0u, v});
      Call(TARN_GUEST_ADDRESS(NativeBodyActorAddLocalForce), {0u, v});
      Call(TARN_GUEST_ADDRESS(NativeBodyActorAddTorque), {0u, v});
      // Where a native takes two vectors, the bad one is sometimes the force and sometimes the
      // position, and the calls are spread over both actors.
      Call(TARN_GUEST_ADDRESS(NativeBodyActorAddForceAtPos), {0u, v, ok});
      Call(TARN_GUEST_ADDRESS(NativeBodyActorAddForceAtLocalPos), {0u, ok, v});
      Call(TARN_GUEST_ADDRESS(NativeBodyActorAddLocalForceAtPos), {1u, v, ok});
      Call(TARN_GUEST_ADDRESS(NativeBodyActorAddLocalForceAtLocalPos), {1u, ok, v});
      Call(TARN_GUEST_ADDRESS(NativeBodyActorApplyImpulse), {0u, v, 1u, 1u});
      Call(TARN_GUEST_ADDRESS(NativeBodyActorApplyImpulseAtPos), {1u, v, 1u, ok, 1u});
      Call(TARN_GUEST_ADDRESS(NativeBodyActorSetMass), {0u, bad});
      Call(TARN_GUEST_ADDRESS(NativeBodyActorSetMassBox), {1u, 1.0f, bad, 1.0f, 1.0f});
      Call(TARN_GUEST_ADDRESS(NativeBodyActorSetMassInertia), {0u, 1.0f, bad, 1.0f, 1.0f});
      Call(TARN_GUEST_ADDRESS(NativeBodyActorSetLinearDamping), {0u, bad});
      Call(TARN_GUEST_ADDRESS(NativeBodyActorSetMassCentre), {0u, v});
      Call(TARN_GUEST_ADDRESS(NativeBodyActorMoveMassCentre), {1u, v});
      Call(TARN_GUEST_ADDRESS(NativeBodyActorSetMassCentreGlobal), {0u, v});
      Call(TARN_GUEST_ADDRESS(NativeBodyActorSetSleepLinearVelocity), {0u, bad});
      if (recording) {
        EXPECT_FALSE(Posted().empty());  // the list records what it is given
        Replay();
      }
      // One step is simulated so that forces and velocities given above work through to the poses;
      // the results are fetched before anything is read.
      kit::KitSceneSimulate(scene_, 1.0f / 60.0f);
      kit::KitSceneFetchResults(scene_, kit::kKitRigidBodyFinished, true);
      const kit::KitVec3 g = kit::KitSceneGetGravity(scene_);
      EXPECT_TRUE(std::isfinite(g.x) && std::isfinite(g.y) && std::isfinite(g.z));
      for (size_t k = 0; k < 2; ++k) {
        const kit::KitPose pose = kit::KitActorGetGlobalPose(KitActor(k));
        for (const auto& row : pose.rotation) {
          for (float e : row) EXPECT_TRUE(std::isfinite(e)) << bad << " " << k;
        }
        // Mass centre and inertia are checked beside the motion, since the mass setters act on
        // those and not on the pose.
        for (kit::KitVec3 q :
             {pose.position, kit::KitActorGetLinearVelocity(KitActor(k)), kit::KitActorGetAngularVelocity(KitActor(k)),
              kit::KitActorGetCMassLocalPosition(KitActor(k)), kit::KitActorGetMassSpaceInertiaTensor(KitActor(k))}) {
          EXPECT_TRUE(std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z)) << bad << " " << k;
        }
        EXPECT_TRUE(std::isfinite(kit::KitActorGetMass(KitActor(k))));
      }
    }
  }
}

}  // namespace
}  // namespace tarn::natives
