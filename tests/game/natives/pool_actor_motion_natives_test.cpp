// The pose, velocity, force and impulse natives of actors named by pool index, called as the VM
// calls them, over the command list and the kit over Bullet: the commands they post, indices that
// name no live record, static actors, the orientation round trip, and non-finite script vectors,
// which leave the scene finite.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "bridge/guest_function.h"
#include "game/natives/current_body.h"
#include "game/natives/pool_actor_natives.h"
#include "game/physics/fixed_pool.h"
#include "game/physics/physics_command_list.h"
#include "orvix/physics/kit.h"
#include "tests/game/natives/current_body_fixture.h"

namespace tarn::natives {
namespace {

namespace kit = orvix::physics;
using physics::PhysicsCommandId;

// Each test starts from the same four slots, so slot numbers stand for kinds of record: 0 is the
// live dynamic actor, 1 the static one, 2 a record without a kit actor and 3 a freed slot.
// Changing the order in SetUp changes what every index below means.
class PoolActorMotionTest : public test::CurrentBodyTest {
 protected:
  // A fatal failure in the base SetUp only returns from that function, so it is tested here before
  // NewBody builds on a half-made scene.
  void SetUp() override {
    CurrentBodyTest::SetUp();
    if (HasFatalFailure()) return;
    // Slots: a dynamic actor, a static one, one without a kit actor, one freed after use.
    NewBody(current_, {{2.0f}, {.dynamic = false}, {.no_kit_actor = true}, {1.0f}});
    // Only the pool slot is given back. actors_[3] keeps the old address, so Index(3) can still
    // compute the number of the freed slot.
    ASSERT_TRUE(physics::FixedPoolReturn(State().actor_pool, physics::kActorPoolSlotBytes, actors_[3]));
  }
  // Reverses the pool's addressing: an element lies at pool base + kPoolElementOffset + n *
  // kActorPoolSlotBytes, so taking off the first two and dividing by the slot size gives n. The
  // argument counts the actors made in SetUp, and at() throws for one that was not made.
  uint32_t Index(size_t slot) {
    const uint32_t offset = actors_.at(slot) - State().actor_pool - physics::kPoolElementOffset;
    return offset / physics::kActorPoolSlotBytes;
  }
  void Post(uint32_t native, std::vector<test::NativeArg> args) { Call(native, std::move(args)); }
  static bool Finite(kit::KitVec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
};

// Runs one table twice: first with a live index, comparing each posted command word for word, then
// with indices and vectors that must post nothing.
TEST_F(PoolActorMotionTest, SettersAndPushesPostTheirCommands) {
  // While recording, commands stay in the list, where Posted() can read them, and do not reach the
  // kit until a replay.
  Recording(true);
  // Bit 16 is set on purpose. The natives must take only the low 16 bits, so 0x10000 + n still
  // names slot n, while a lookup by the whole word would find no record.
  const uint32_t i = 0x10000 + Index(0), a = KitActor(0);
  const uint32_t v = NewVec({1, 2, 3}), p = NewVec({4, 5, 6});
  // Payload floats are compared as raw words, so 1, 2 and 3 are expected by their bit patterns.
  // The word 0 serves both as an integer and as the float 0.
  const uint32_t f1 = Bits(1), f2 = Bits(2), f3 = Bits(3), f4 = Bits(4), f5 = Bits(5), f6 = Bits(6), z = 0;
  // The last payload word of the push commands is 0 for the force and torque natives and 1 for the
  // impulse natives. NativeActorApplyImpulse picks its command from two flags, local and then
  // angular: (0, 1) gives 35, (1, 1) gives 36 and (0, 0) gives 32. (1, 0x100) gives 34, since the
  // low byte of 0x100 is 0 and so not angular.
  const struct {
    const char* name;
    uint32_t native;
    std::vector<test::NativeArg> args;
    uint32_t id;
    std::vector<uint32_t> words;
  } cases[] = {
      {"position", TARN_GUEST_ADDRESS(NativeActorSetPosition), {i, v}, 19, {a, f1, f2, f3}},
      {"linear velocity", TARN_GUEST_ADDRESS(NativeActorSetLinearVelocity), {i, v}, 48, {a, f1, f2, f3}},
      {"angular velocity", TARN_GUEST_ADDRESS(NativeActorSetAngularVelocity), {i, v}, 49, {a, f1, f2, f3}},
      {"force", TARN_GUEST_ADDRESS(NativeActorAddForce), {i, v}, 29, {a, f1, f2, f3, 0}},
      {"torque", TARN_GUEST_ADDRESS(NativeActorAddTorque), {i, v}, 35, {a, f1, f2, f3, 0}},
      {"force at a position", TARN_GUEST_ADDRESS(NativeActorAddForceAtPos), {i, v, p}, 31,
       {a, f1, f2, f3, f4, f5, f6, 0}},
      {"angular impulse", TARN_GUEST_ADDRESS(NativeActorApplyImpulse), {i, v, 0u, 1u}, 35, {a, f1, f2, f3, 1}},
      {"local angular impulse", TARN_GUEST_ADDRESS(NativeActorApplyImpulse), {i, v, 1u, 1u}, 36, {a, f1, f2, f3, 1}},
      {"local impulse at the origin", TARN_GUEST_ADDRESS(NativeActorApplyImpulse), {i, v, 1u, 0x100u}, 34,
       {a, f1, f2, f3, z, z, z, 1}},
      {"world impulse at the origin", TARN_GUEST_ADDRESS(NativeActorApplyImpulse), {i, v, 0u, 0u}, 32,
       {a, f1, f2, f3, z, z, z, 1}},
      {"impulse at a world position", TARN_GUEST_ADDRESS(NativeActorApplyImpulseAtPos), {i, v, 0u, p, 0u}, 31,
       {a, f1, f2, f3, f4, f5, f6, 1}},
      {"local impulse at a local position", TARN_GUEST_ADDRESS(NativeActorApplyImpulseAtPos), {i, v, 1u, p, 1u}, 34,
       {a, f1, f2, f3, f4, f5, f6, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Setting the word count to 0 empties the list, so the one command found afterwards belongs to
    // this case.
    At<physics::PhysicsCommandList>(list_).words.count = 0;
    Post(c.native, c.args);
    ASSERT_EQ(Posted().size(), 1u);
    EXPECT_EQ(Posted()[0].id, c.id);
    EXPECT_EQ(Posted()[0].words, c.words);
  }
  At<physics::PhysicsCommandList>(list_).words.count = 0;
  Post(TARN_GUEST_ADDRESS(NativeActorSetOrientation), {i, NewVec({0, 1, 0}), NewVec({-1, 0, 0}), NewVec({0, 0, 1})});
  ASSERT_EQ(PostedIds(), std::vector<uint32_t>{PhysicsCommandId::kActorSetOrientation});
  // Ten words fit one actor word and three rows of three floats. Only the size is checked here;
  // the row values are covered by the round trip test.
  EXPECT_EQ(Posted()[0].words.size(), 10u);

  // Nothing for indices without a live record, nor for vectors that cannot be read.
  At<physics::PhysicsCommandList>(list_).words.count = 0;
  // The list is not emptied between these calls, so a single stray command from any index or
  // native fails the one check at the end.
  for (uint32_t none : {uint32_t(kPoolSlots), 0xFFFFu, Index(2), Index(3), 9u}) {
    SCOPED_TRACE(none);
    for (const auto& c : cases) {
      // The table is const, so the arguments are copied before the index, which comes first in
      // each case, is replaced.
      std::vector<test::NativeArg> args = c.args;
      args[0] = none;
      Post(c.native, args);
    }
    Post(TARN_GUEST_ADDRESS(NativeActorSetOrientation), {none, v, v, v});
  }
  // Address 8 holds no readable vector. The index is live in these three calls, and in the last
  // two the first vector is good, so one bad vector must be enough to stop the whole command.
  Post(TARN_GUEST_ADDRESS(NativeActorSetPosition), {i, 8u});
  Post(TARN_GUEST_ADDRESS(NativeActorAddForceAtPos), {i, v, 8u});
  Post(TARN_GUEST_ADDRESS(NativeActorSetOrientation), {i, v, 8u, v});
  EXPECT_TRUE(Posted().empty());
}

TEST_F(PoolActorMotionTest, GettersReadTheKitAndTheZeroVectorWithoutALiveRecord) {
  // The state is written through the kit itself, so the getters are tested without relying on the
  // setter natives.
  kit::KitActorSetGlobalPosition(KitActor(0), {1, 2, 3});
  kit::KitActorSetLinearVelocity(KitActor(0), {4, 5, 6});
  kit::KitActorSetAngularVelocity(KitActor(0), {0.5f, 0, 0});
  const uint32_t out = NewVec({9, 9, 9});
  // These three getters take the output vector first and the index second, whereas
  // NativeActorGetOrientation takes the index first.
  Call(TARN_GUEST_ADDRESS(NativeActorGetPosition), {out, Index(0)});
  EXPECT_EQ(Vec(out), (math::Vec3f{1, 2, 3}));
  Call(TARN_GUEST_ADDRESS(NativeActorGetLinearVelocity), {out, Index(0)});
  EXPECT_EQ(Vec(out), (math::Vec3f{4, 5, 6}));
  Call(TARN_GUEST_ADDRESS(NativeActorGetAngularVelocity), {out, Index(0)});
  EXPECT_NEAR(Vec(out).x, 0.5f, 1e-6f);
  Call(TARN_GUEST_ADDRESS(NativeActorGetPosition), {out, Index(1)});
  EXPECT_EQ(Vec(out), (math::Vec3f{0, 0, 0})) << "a static actor's position reads zero";
  for (uint32_t none : {uint32_t(kPoolSlots), 0xFFFFu, Index(2), Index(3), 9u}) {
    SCOPED_TRACE(none);
    for (uint32_t native :
         {TARN_GUEST_ADDRESS(NativeActorGetPosition), TARN_GUEST_ADDRESS(NativeActorGetLinearVelocity),
          TARN_GUEST_ADDRESS(NativeActorGetAngularVelocity)}) {
      // The output is refilled before each call. Otherwise the zeros of the call before would let
      // a getter that writes nothing pass.
      math::Store(At<math::Vec3>(out), {9, 9, 9});
      Call(native, {out, none});
      EXPECT_EQ(Vec(out), (math::Vec3f{0, 0, 0}));
    }
    // One vector serves as all three row outputs, so a write to any of them would show in the
    // single check.
    const uint32_t row = NewVec({7, 7, 7});
    Call(TARN_GUEST_ADDRESS(NativeActorGetOrientation), {none, row, row, row});
    EXPECT_EQ(Vec(row), (math::Vec3f{7, 7, 7})) << "the orientation outputs are left alone";
  }
}

TEST_F(PoolActorMotionTest, AnOrientationSetAndReplayedReadsBackItsRows) {
  Recording(true);
  // A quarter turn about z. It is not symmetric, so swapped rows and columns would be noticed: the
  // transpose starts with (0, -1, 0), not (0, 1, 0).
  const math::Vec3f rows[3] = {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}};
  Call(TARN_GUEST_ADDRESS(NativeActorSetOrientation), {Index(0), NewVec(rows[0]), NewVec(rows[1]), NewVec(rows[2])});
  const uint32_t r0 = NewVec({}), r1 = NewVec({}), r2 = NewVec({});
  Call(TARN_GUEST_ADDRESS(NativeActorGetOrientation), {Index(0), r0, r1, r2});
  EXPECT_EQ(Vec(r0), (math::Vec3f{1, 0, 0})) << "the kit's state until the replay";
  Replay();
  Call(TARN_GUEST_ADDRESS(NativeActorGetOrientation), {Index(0), r0, r1, r2});
  const uint32_t out[3] = {r0, r1, r2};
  for (int r = 0; r < 3; ++r) {
    EXPECT_NEAR(Vec(out[r]).x, rows[r].x, 1e-6f);
    EXPECT_NEAR(Vec(out[r]).y, rows[r].y, 1e-6f);
    EXPECT_NEAR(Vec(out[r]).z, rows[r].z, 1e-6f);
  }
}

// Nothing is recorded here, so each native acts on the kit at once, and the bad values would reach
// the simulation if they were let through.
TEST_F(PoolActorMotionTest, NonFiniteVectorsLeaveTheSceneFinite) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const uint32_t i = Index(0);
  // NaN, +infinity and -infinity each take a different component, so a check of x alone, or of NaN
  // alone, would not be enough.
  for (math::Vec3f bad : {math::Vec3f{nan, 0, 0}, math::Vec3f{0, inf, 0}, math::Vec3f{0, 0, -inf}}) {
    const uint32_t v = NewVec(bad), ok = NewVec({1, 0, 0});
    Call(TARN_GUEST_ADDRESS(NativeActorSetPosition), {i, v});
    Call(TARN_GUEST_ADDRESS(NativeActorSetOrientation), {i, v, ok, ok});
    Call(TARN_GUEST_ADDRESS(NativeActorSetLinearVelocity), {i, v});
    Call(TARN_GUEST_ADDRESS(NativeActorSetAngularVelocity), {i, v});
    Call(TARN_GUEST_ADDRESS(NativeActorAddForce), {i, v});
    Call(TARN_GUEST_ADDRESS(NativeActorAddTorque), {i, v});
    // Here the force is good and the position is bad, because a bad lever arm would spoil the
    // torque even with a finite force.
    Call(TARN_GUEST_ADDRESS(NativeActorAddForceAtPos), {i, ok, v});
    Call(TARN_GUEST_ADDRESS(NativeActorApplyImpulse), {i, v, 0u, 0u});
    Call(TARN_GUEST_ADDRESS(NativeActorApplyImpulse), {i, v, 0u, 1u});
    Call(TARN_GUEST_ADDRESS(NativeActorApplyImpulseAtPos), {i, ok, 1u, v, 1u});
  }
  // Forces and torques only change the motion when the scene steps, so without this step a stored
  // non-finite push would go unseen.
  kit::KitSceneSimulate(scene_, 1.0f / 60.0f);
  ASSERT_TRUE(kit::KitSceneFetchResults(scene_, kit::kKitRigidBodyFinished, true));
  const uint32_t a = KitActor(0);
  EXPECT_TRUE(Finite(kit::KitActorGetGlobalPosition(a)));
  EXPECT_TRUE(Finite(kit::KitActorGetLinearVelocity(a)));
  EXPECT_TRUE(Finite(kit::KitActorGetAngularVelocity(a)));
  const kit::KitQuat q = kit::KitActorGetGlobalOrientationQuat(a);
  EXPECT_TRUE(std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w));
}

}  // namespace
}  // namespace tarn::natives
