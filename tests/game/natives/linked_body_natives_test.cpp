// The linked-body velocity natives, called through the VM's native-call path.
#include "game/natives/linked_body_natives.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "bridge/guest_function.h"
#include "tests/support/linked_body_fixture.h"

namespace tarn::natives {
namespace {

using math::Vec3f;
using physics::PhysicsCommandId;
using test::ActorDesc;

// Checks the natives that read, measure and post the velocity of the current object's linked body.
// Each test gives the current object a body made from a list of actors, calls a native, then looks
// at the output vector or at the commands gathered in the physics command list. Reads combine the
// actors by mass; posts send one command to each actor that may be moved. A body record with a
// kind other than 0 counts as busy: it reads as zero and receives nothing.
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

class LinkedBodyNativesTest : public test::LinkedBodyTest {};

TEST_F(LinkedBodyNativesTest, GetAndLengthReadTheMassWeightedVelocity) {
  // The first row works out as (1 * 4 + 3 * 0) / (1 + 3) = 1 along x. With a total mass of 0 the
  // result is zero, not a division by zero.
  struct Case {
    const char* name;
    std::vector<ActorDesc> actors;
    bool busy;
    Vec3f expected;
  } cases[] = {
      {"masses 1 and 3", {{1, true, false, {4, 0, 0}}, {3, true, false, {0, 0, 0}}}, false, {1, 0, 0}},
      {"one actor", {{2, true, false, {3, 4, 0}}}, false, {3, 4, 0}},
      {"static actor has no velocity or mass", {{2, true, false, {3, 4, 0}}, {2, false, false, {9, 9, 9}}}, false, {3, 4, 0}},
      {"empty slot skipped", {{1, true, false, {3, 4, 0}}, {.empty_slot = true}}, false, {3, 4, 0}},
      {"no mass", {{0, true, false, {3, 4, 0}}}, false, {0, 0, 0}},
      {"busy record", {{1, true, false, {3, 4, 0}}}, true, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new object for each row, so that no body from the row before is still linked.
    current_ = NewObject(objects::ObjectTypeBits::kPlaced);
    SetCurrent(current_);
    const uint32_t body = NewBody(current_, c.actors);
    At<physics::PhysicsBody>(body).kind = c.busy ? 1 : 0;
    // Filled with 7, so the rows that expect zero prove that the native really wrote it.
    const uint32_t out = NewVec({7, 7, 7});
    Call(TARN_GUEST_ADDRESS(NativeLinkedStateGet), {out});
    EXPECT_EQ(Vec(out), c.expected);
    EXPECT_FLOAT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeLinkedStateLength)),
                    std::sqrt(c.expected.x * c.expected.x + c.expected.y * c.expected.y + c.expected.z * c.expected.z));
  }
  EXPECT_TRUE(Posted().empty()) << "reads post nothing";
}

TEST_F(LinkedBodyNativesTest, LengthOfAThreeFourVectorIsFive) {
  NewBody(current_, {{1, true, false, {3, 4, 0}}});
  EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeLinkedStateLength)), 5.0f);
}

TEST_F(LinkedBodyNativesTest, GetWithoutLinkedRecordGivesZero) {
  const uint32_t out = NewVec({7, 7, 7});
  Call(TARN_GUEST_ADDRESS(NativeLinkedStateGet), {out});
  // A current object without a body gives zeros, whereas with no current object the output is not
  // written at all.
  EXPECT_EQ(Vec(out), (Vec3f{0, 0, 0}));
  SetCurrent(0);
  const uint32_t untouched = NewVec({7, 7, 7});
  Call(TARN_GUEST_ADDRESS(NativeLinkedStateGet), {untouched});
  EXPECT_EQ(Vec(untouched), (Vec3f{7, 7, 7})) << "no current object";
  EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeLinkedStateLength)), 0.0f);
}

TEST_F(LinkedBodyNativesTest, PostMakesTheVectorFiniteAndPostsToMovingActors) {
  // One component that is not finite clears the whole vector: (1, NaN, 2) becomes (0, 0, 0), not
  // (1, 0, 2).
  struct Case {
    const char* name;
    Vec3f in;
    Vec3f posted;
  } cases[] = {
      {"plain", {1, 2, 3}, {1, 2, 3}},
      {"NaN", {1, kNan, 2}, {0, 0, 0}},
      {"infinity", {1, kInf, 2}, {0, 0, 0}},
      {"negative infinity", {-kInf, 0, 2}, {0, 0, 0}},
  };
  // Of the six slots only 0 and 5 qualify. The others are static, kinematic, flagged against body
  // velocity, or empty.
  const uint32_t body = NewBody(current_, {{1, true, false, {}},
                                           {1, false, false, {}},
                                           {1, true, true, {}},
                                           {1, true, false, {}, physics::PhysicsActorFlags::kNoBodyVelocity},
                                           {.empty_slot = true},
                                           {2, true, false, {}}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearPosted();
    const uint32_t v = NewVec(c.in);
    Call(TARN_GUEST_ADDRESS(NativeLinkedStatePost), {v});
    // The cleaned vector is written back into the caller's memory, not just into the commands.
    EXPECT_EQ(Vec(v), c.posted) << "the caller's vector";
    const auto posted = Posted();
    ASSERT_EQ(posted.size(), 2u) << "only the dynamic, not kinematic, not excluded actors";
    const uint32_t actors[] = {ActorOf(Slot(body, 0)), ActorOf(Slot(body, 5))};
    for (size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(posted[i].id, PhysicsCommandId::kActorSetLinearVelocity);
      EXPECT_EQ(posted[i].words[0], actors[i]);
      // Word 0 of a command is the actor and the velocity starts at word 1.
      EXPECT_EQ(posted[i].VecAt(1), c.posted);
    }
  }
}

TEST_F(LinkedBodyNativesTest, PostWithoutAnIdleRecordPostsNothing) {
  const uint32_t body = NewBody(current_, {{1, true, false, {}}});
  At<physics::PhysicsBody>(body).kind = 1;
  const uint32_t v = NewVec({1, kNan, 2});
  Call(TARN_GUEST_ADDRESS(NativeLinkedStatePost), {v});
  // The vector is cleaned before the body is checked, so it changes even though the busy record
  // gets no command.
  EXPECT_EQ(Vec(v), (Vec3f{0, 0, 0}));
  Call(TARN_GUEST_ADDRESS(NativeLinkedStatePostLength), {10.0f});
  EXPECT_TRUE(Posted().empty());
}

TEST_F(LinkedBodyNativesTest, PostRunsAtOnceWhenTheListDoesNotRecord) {
  const uint32_t body = NewBody(current_, {{1, true, false, {}}});
  // With recording off the velocity goes straight to the kit actor, so it is read from there while
  // the list stays empty.
  At<physics::PhysicsCommandList>(list_).recording = 0;
  Call(TARN_GUEST_ADDRESS(NativeLinkedStatePost), {NewVec({1, 2, 3})});
  const auto v = orvix::physics::KitActorGetLinearVelocity(ActorOf(Slot(body, 0)));
  EXPECT_EQ((Vec3f{v.x, v.y, v.z}), (Vec3f{1, 2, 3}));
  EXPECT_TRUE(Posted().empty());
}

TEST_F(LinkedBodyNativesTest, PostLengthRescalesTheQueriedVelocity) {
  // The velocity is scaled by the wanted length over its own: (0, 3, 4) has length 5, so 10 / 5 =
  // 2 gives (0, 6, 8). The square of 1e-30 is too small for a float, so that row counts as having
  // no direction.
  struct Case {
    const char* name;
    Vec3f velocity;
    float length;
    Vec3f posted;
  } cases[] = {
      {"(0, 3, 4) to 10", {0, 3, 4}, 10, {0, 6, 8}},
      {"(2, 0, 0) to 1", {2, 0, 0}, 1, {1, 0, 0}},
      {"at rest: no direction", {0, 0, 0}, 10, {0, 0, 0}},
      {"vanishing velocity", {1e-30f, 0, 0}, 10, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearPosted();
    current_ = NewObject(objects::ObjectTypeBits::kPlaced);
    SetCurrent(current_);
    const uint32_t body = NewBody(current_, {{1, true, false, c.velocity}});
    Call(TARN_GUEST_ADDRESS(NativeLinkedStatePostLength), {c.length});
    const auto posted = Posted();
    // A command is posted even when there is no direction; it then carries a zero velocity.
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].words[0], ActorOf(Slot(body, 0)));
    EXPECT_EQ(posted[0].VecAt(1), c.posted);
  }
}

}  // namespace
}  // namespace tarn::natives
