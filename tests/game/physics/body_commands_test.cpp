// Whole-body commands: which actors and shapes of the current variant each routine posts for, in
// which order and with which payload, and what a body's controller record takes over.
#include "game/physics/body_commands.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/game/physics/body_fixture.h"

namespace tarn::physics {
namespace {

using Id = PhysicsCommandId;
using Calls = std::vector<Posted>;

// The tests compare complete command lists from PostedBy, so a missing command, an extra one or a
// changed order fails as surely as a wrong payload.
class BodyCommandsTest : public BodyTest {
 protected:
  // Actors 0 to 2 move by velocity; the rest do not: kinematic, kept out, static, no kit actor,
  // and an empty slot.
  uint32_t NewMixedBody() {
    // By slot: 0 plain dynamic, 1 kinematic, 2 dynamic with kNoBodyVelocity, 3 static, 4 a record
    // whose kit actor is 0, 5 no record at all. ActorOf gives a usable actor for slots 0 to 3; for
    // slot 5 it would read through a zero record address.
    return NewBody({{}, {.kinematic = true}, {.record_flags = PhysicsActorFlags::kNoBodyVelocity}, {.dynamic = false},
                    {.no_kit_actor = true}, {.empty_slot = true}});
  }
  // The 9s and 8s differ from the {1, 2, 3} the tests send, so an untouched field can be told from
  // a written one. The returned reference points into the guest record and shows later changes.
  ControllerRecord& GiveController(uint32_t body, uint32_t flags) {
    const uint32_t record = NewZeroed(sizeof(ControllerRecord));
    At<PhysicsBody>(body).controller = record;
    ControllerRecord& c = At<ControllerRecord>(record);
    c.flags = flags;
    math::Store(c.target, {9, 9, 9});
    math::Store(c.angular_rates, {8, 8, 8});
    return c;
  }
};

// Of the six slots just slot 0 receives a command. Its payload is the kit actor followed by the
// bit patterns of the three floats, and a body address of 0 posts nothing.
TEST_F(BodyCommandsTest, VelocitiesGoToDynamicActorsThatForcesMove) {
  const struct {
    const char* name;
    void (*post)(uint32_t, uint32_t);
    uint32_t id;
  } cases[] = {
      {"linear", ObjectActorsPostCommand48, Id::kActorSetLinearVelocity},
      {"angular", ObjectActorsPostCommand49, Id::kActorSetAngularVelocity},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t body = NewMixedBody();
    const uint32_t v = NewVec({1, 2, 3});
    EXPECT_EQ(PostedBy([&] { c.post(body, v); }), (Calls{{c.id, {ActorOf(body, 0), Bits(1), Bits(2), Bits(3)}}}));
    EXPECT_TRUE(PostedBy([&] { c.post(0, v); }).empty());
  }
}

TEST_F(BodyCommandsTest, AnActiveControllerRecordTakesTheVelocity) {
  constexpr uint32_t kActive = ControllerFlags::kActive, kMode = ControllerFlags::kTargetModeMask;
  const struct {
    const char* name;
    void (*post)(uint32_t, uint32_t);
    // In the first case the extra 1 stands beside the mode bits: the mode is cleared and the 1
    // survives, which shows that the flags are masked and not overwritten.
    uint32_t flags;
    math::Vec3f target, rates;
    uint32_t flags_after;
  } cases[] = {
      {"linear: the target, target mode 0", ObjectActorsPostCommand48, kActive | kMode | 1, {1, 2, 3}, {8, 8, 8}, kActive | 1},
      {"angular: the rates, flags kept", ObjectActorsPostCommand49, kActive | kMode, {9, 9, 9}, {1, 2, 3}, kActive | kMode},
      {"linear, inactive record", ObjectActorsPostCommand48, kMode, {9, 9, 9}, {8, 8, 8}, kMode},
      {"angular, inactive record", ObjectActorsPostCommand49, kMode, {9, 9, 9}, {8, 8, 8}, kMode},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Also when no actor takes the velocity.
    const uint32_t body = NewBody({{.kinematic = true}});
    // Body and record are new for each case, since a linear velocity changes the record's flags
    // and target.
    ControllerRecord& r = GiveController(body, c.flags);
    c.post(body, NewVec({1, 2, 3}));
    const math::Vec3f t = math::Load(r.target), a = math::Load(r.angular_rates);
    EXPECT_EQ(t.x, c.target.x);
    EXPECT_EQ(t.z, c.target.z);
    EXPECT_EQ(a.x, c.rates.x);
    EXPECT_EQ(a.z, c.rates.z);
    EXPECT_EQ(uint32_t(r.flags), c.flags_after);
  }
}

// Unlike velocities, these commands also go to kinematic, kNoBodyVelocity and static actors. The
// loop stops at 4 because slots 4 and 5 have no kit actor and must add nothing.
TEST_F(BodyCommandsTest, PositionsAndForcesGoToEveryKitActor) {
  const uint32_t body = NewMixedBody();
  const uint32_t v = NewVec({1, 2, 3});
  Calls positions, forces;
  for (uint32_t i = 0; i < 4; ++i) {
    positions.push_back({Id::kActorSetPosition, {ActorOf(body, i), Bits(1), Bits(2), Bits(3)}});
    // The force mode: a force, not an impulse.
    forces.push_back({Id::kActorAddForce, {ActorOf(body, i), Bits(1), Bits(2), Bits(3), 0}});
  }
  EXPECT_EQ(PostedBy([&] { PhysicsBodySetPosition(body, v); }), positions);
  EXPECT_EQ(PostedBy([&] { PhysicsBodyAddForce(body, v); }), forces);
}

// Body-flag commands name the kit actor, collision commands the actor record. Slot 2 has a record
// without a kit actor and therefore gets the collision command alone. The reset clears the flag on
// actor 0 but raises it again on actor 1, whose entry asks for kinematic; it posts nothing for
// collision or for the extra actor.
TEST_F(BodyCommandsTest, KinematicOnAndBack) {
  constexpr uint32_t kKinematic = 128, kOff = 0;
  const uint32_t body = NewBody({{}, {.entry_flags = ActorDescriptorFlags::kKinematic}, {.no_kit_actor = true}});
  const uint32_t extra = NewBodyActor({});
  // The extra actor sits outside the slot array and is handled after all the slots.
  At<PhysicsBody>(body).extra_actor = extra;
  const Calls made = PostedBy([&] { PhysicsBodyMakeKinematic(body); });
  EXPECT_EQ(made, (Calls{{Id::kActorRaiseBodyFlag, {ActorOf(body, 0), kKinematic}},
                         {Id::kActorSetCollision, {Slot(body, 0), kOff}},
                         {Id::kActorRaiseBodyFlag, {ActorOf(body, 1), kKinematic}},
                         {Id::kActorSetCollision, {Slot(body, 1), kOff}},
                         {Id::kActorSetCollision, {Slot(body, 2), kOff}},
                         {Id::kActorRaiseBodyFlag, {Rec(extra).actor, kKinematic}},
                         {Id::kActorSetCollision, {extra, kOff}}}));
  EXPECT_EQ(PostedBy([&] { PhysicsBodyResetKinematic(body); }),
            (Calls{{Id::kActorClearBodyFlag, {ActorOf(body, 0), kKinematic}},
                   {Id::kActorRaiseBodyFlag, {ActorOf(body, 1), kKinematic}}}));

  SCOPED_TRACE("without an actor array the extra actor is left alone");
  At<PhysicsBody>(body).actor_slots = 0;
  EXPECT_TRUE(PostedBy([&] { PhysicsBodyMakeKinematic(body); }).empty());
}

TEST_F(BodyCommandsTest, SelectingOneActorSwitchesTheOthersOff) {
  // The switch travels in the top byte of its payload word, so "on" is 0x01000000 and not 1.
  constexpr uint32_t kOn = 1u << 24;
  const struct {
    const char* name;
    // An index equal to or above the actor count matches no slot: with 3 actors, index 3 puts all
    // of them to sleep.
    uint8_t index;
    bool owner;
    uint8_t record_flags;  // of every actor
    std::vector<uint32_t> drive_sleeps;  // actors the drive puts to sleep first
    uint32_t selected;
  } cases[] = {
      {"actor 1", 1, false, 0, {}, 1},
      {"an index past the actors: all off", 3, false, 0, {}, 3},
      // The owner does not move its body: the drive puts the driven actors to sleep.
      {"with an owner the body is driven first", 0, true, 0, {0, 1, 2}, 0},
      {"with an owner, actors that are not driven", 0, true, PhysicsActorFlags::kNotDriven, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t body = NewBody({{.record_flags = c.record_flags}, {.record_flags = c.record_flags},
                                   {.record_flags = c.record_flags}});
    // Just the record in slot 0 gets an owner, yet the drive's sleep commands are expected for all
    // three actors.
    if (c.owner) Rec(Slot(body, 0)).owner = NewObject(objects::ObjectTypeBits::kPlaced | objects::ObjectTypeBits::kFullTransform);
    Calls want;
    // The drive's commands come before the selection's. In the third case actor 0 is therefore put
    // to sleep first and woken afterwards, and the reverse order would leave the selected actor
    // asleep.
    for (uint32_t i : c.drive_sleeps) want.push_back({Id::kActorSleep, {ActorOf(body, i)}});
    for (uint32_t i = 0; i < 3; ++i) {
      want.push_back({Id::kActorSetCollision, {Slot(body, i), i == c.selected ? kOn : 0u}});
      want.push_back({i == c.selected ? Id::kActorWake : Id::kActorSleep, {ActorOf(body, i)}});
    }
    EXPECT_EQ(PostedBy([&] { PhysicsBodySelectActor(body, c.index); }), want);
  }
}

// Each direction touches just the shapes in the opposite group; group 3 and the slot without a kit
// shape are passed over. PostedBy drops the commands without running them, so in_default is still
// in the default group at the second call and is not listed there. The 16-bit group fills the
// upper half of its payload word.
TEST_F(BodyCommandsTest, ShapesMoveBetweenTheDefaultAndTheReportingGroup) {
  const uint32_t body = NewBody({{}}, 4);
  const uint32_t in_default = GiveShape(body, 0, true, kActorGroupDefault);
  const uint32_t reporting = GiveShape(body, 1, true, kActorGroupReporting);
  GiveShape(body, 2, true, 3);
  GiveShape(body, 3, false);
  EXPECT_EQ(PostedBy([&] { PhysicsBodySetShapeGroups(body, 1); }),
            (Calls{{Id::kShapeSetGroup, {in_default, uint32_t(kActorGroupReporting) << 16}}}));
  EXPECT_EQ(PostedBy([&] { PhysicsBodySetShapeGroups(body, 0); }),
            (Calls{{Id::kShapeSetGroup, {reporting, uint32_t(kActorGroupDefault) << 16}}}));
}

TEST_F(BodyCommandsTest, AGravityActorIsADynamicOneWithGravityOn) {
  const struct {
    const char* name;
    std::vector<BodyActor> actors;
    bool gravity_off;  // raised on every dynamic actor
    uint8_t want;
  } cases[] = {
      {"a dynamic actor", {{}}, false, 1},
      {"after a static one", {{.dynamic = false}, {}}, false, 1},
      {"gravity off", {{}}, true, 0},
      {"static only", {{.dynamic = false}}, false, 0},
      {"no kit actor, an empty slot", {{.no_kit_actor = true}, {.empty_slot = true}}, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t body = NewBody(c.actors);
    for (uint32_t i = 0; i < c.actors.size(); ++i) {
      // This calls the kit directly and not through the command list, so the flag is in force
      // before the query. BodyActor::dynamic defaults to true even for empty slots and missing kit
      // actors, so a gravity_off case should list real actors.
      if (c.gravity_off && c.actors[i].dynamic) kit::KitActorRaiseBodyFlag(ActorOf(body, i), kit::KitBodyFlag::kDisableGravity);
    }
    EXPECT_EQ(PhysicsBodyHasGravityActor(body), c.want);
  }
  EXPECT_EQ(PhysicsBodyHasGravityActor(0), 0);
}

}  // namespace
}  // namespace tarn::physics
