// The step completion over a world's physics list: the per-step reset, the fetch of a running
// step, the post-step pass and its rebuilds, the world-changed ray; and a three-box chain that
// falls onto the ground and comes to rest through the frame's step start and completion.
#include "game/physics/step_completion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string_view>
#include <vector>

#include "game/app/world_list_entries.h"
#include "game/app/world_record.h"
#include "game/core/byte_array.h"
#include "game/core/vectors.h"
#include "game/objects/game_object.h"
#include "game/physics/body_build.h"
#include "game/physics/driven_body.h"
#include "game/physics/physics_step.h"
#include "game/physics/report_blocks.h"
#include "bridge/module.h"
#include "game/physics/body_definitions.h"
#include "game/physics/physics_command_list.h"
#include "game/physics/physics_posting.h"
#include "tests/game/physics/animated_model_fixture.h"
#include "tests/game/physics/joined_body_fixture.h"

namespace tarn::physics {
namespace {

namespace kit = orvix::physics;

using objects::GameObject;
using objects::ObjectTypeBits;

class StepCompletionTest : public test::BodyTest {
 protected:
  void SetUp() override {
    BodyTest::SetUp();
    // A fatal assertion in the base set-up leaves just that function, so without this test the
    // lines below would use a body that may not exist.
    if (HasFatalFailure()) return;
    world_ = NewZeroed(sizeof(app::WorldRecord));
    O(object_).type = O(object_).type | ObjectTypeBits::kPhysicsRep;
    O(object_).physics = body_;
  }
  void TearDown() override {
    BodyTest::TearDown();
  }

  GameObject& O(uint32_t object) { return At<GameObject>(object); }
  // Entries are raw words, so a test can mix object addresses with tagged words and zeros. Count
  // and capacity are set to the same number, and an empty vector gives an empty list.
  void PhysicsList(const std::vector<uint32_t>& words) {
    app::WorldListRecord& l = At<app::WorldRecord>(world_).kind_lists[app::kKindListPhysics];
    const uint32_t data = NewZeroed(uint32_t(4 * words.size()));
    for (uint32_t i = 0; i < words.size(); ++i) At<be<uint32_t>>(data + 4 * i) = words[i];
    l.data = data;
    l.capacity = uint32_t(words.size());
    l.count = uint32_t(words.size());
  }
  // A body object of its own (no definition), with report lists and a trigger event vector that
  // hold entries.
  uint32_t ReportingObject(uint32_t* body_out) {
    const uint32_t object = NewObject(ObjectTypeBits::kPlaced | ObjectTypeBits::kFullTransform | ObjectTypeBits::kPhysicsRep);
    const uint32_t body = NewZeroed(sizeof(PhysicsBody));
    PhysicsBody& b = At<PhysicsBody>(body);
    b.contacts = NewZeroed(sizeof(core::ByteArray));
    // The counts 3, 2 and 4 and the marker 7 are set without any data behind them. They exist to
    // show whether the reset ran, so nothing may read the entries.
    At<core::ByteArray>(b.contacts).count = 3;
    b.word32 = NewZeroed(sizeof(core::ByteArray));
    At<core::ByteArray>(b.word32).count = 2;
    b.trigger_events = NewZeroed(sizeof(core::U32Vector));
    At<core::U32Vector>(b.trigger_events).count = 4;
    b.report_marker = 7;
    O(object).physics = body;
    *body_out = body;
    return object;
  }
  // A driven body without elements, animated and asked to simulate.
  static constexpr uint8_t kAskedToSimulate = 0x01;
  uint32_t SimulationRequested() {
    const uint32_t record = DrivenBodyCreate(0);
    // The low digit of the state is what is asked for and the high digit what is current. A
    // post-step that takes the request turns 0x01 into 0x11, and an unchanged 0x01 shows that the
    // pass left the part out.
    At<DrivenBodyRecord>(record).state = kAskedToSimulate;
    return record;
  }
  // Counts matching calls since the kit's call log was last cleared, so a test either clears the
  // log first or compares with an earlier count. The string_view makes this a comparison of text,
  // not of pointers.
  uint32_t KitCallsOf(std::string_view name) {
    uint32_t n = 0;
    for (const auto& c : kit::KitCalls()) n += name == c.call;
    return n;
  }

  uint32_t world_ = 0;
};

// The reset and the post-step pass choose their objects differently: a marked object still has its
// reports emptied but its part is left alone. An object without the type bit, or with a controller
// representation, gets neither.
TEST_F(StepCompletionTest, ResetReachesSkippedObjectsAndOnlyBodies) {
  uint32_t body_a = 0, body_b = 0, body_c = 0;
  const uint32_t a = ReportingObject(&body_a);
  const uint32_t skipped = ReportingObject(&body_b);
  O(skipped).flags8 = objects::ObjectFlagBits::kMarked;
  At<PhysicsBody>(body_b).part = SimulationRequested();
  // Without the type bit, and as a kind-1 representation: neither pass touches it.
  const uint32_t untyped = ReportingObject(&body_c);
  O(untyped).type = O(untyped).type & ~ObjectTypeBits::kPhysicsRep;
  uint32_t body_d = 0;
  const uint32_t controller_rep = ReportingObject(&body_d);
  At<PhysicsBody>(body_d).kind = PhysicsRepKind::kController;
  // The tagged word and the 0 come before the plain entry of skipped, so the walk has to get past
  // both to reach it and the objects behind it.
  PhysicsList({a, skipped | app::kWorldListTag, 0, skipped, untyped, controller_rep});
  PhysicsStepComplete(world_, 1.0f / 30);
  for (uint32_t body : {body_a, body_b}) {
    const PhysicsBody& b = At<PhysicsBody>(body);
    EXPECT_EQ(At<core::ByteArray>(b.contacts).count, 0);
    EXPECT_EQ(At<core::ByteArray>(b.word32).count, 0);
    EXPECT_EQ(int32_t(At<core::U32Vector>(b.trigger_events).count), 0);
    EXPECT_EQ(b.report_marker, kReportMarkerNone);
  }
  // Both bodies started with the same counts and marker as the two above, so the old 3 and 7 show
  // that the reset passed them by.
  for (uint32_t body : {body_c, body_d}) {
    EXPECT_EQ(At<core::ByteArray>(At<PhysicsBody>(body).contacts).count, 3);
    EXPECT_EQ(At<PhysicsBody>(body).report_marker, 7);
  }
  EXPECT_EQ(At<DrivenBodyRecord>(At<PhysicsBody>(body_b).part).state, kAskedToSimulate)
      << "the marked object gets no post-step pass";
}

TEST_F(StepCompletionTest, PostStepPassUpdatesPartsAndRebuildsAsAsked) {
  uint32_t plain_body = 0, hidden_body = 0;
  const uint32_t plain = ReportingObject(&plain_body);
  At<PhysicsBody>(plain_body).part = SimulationRequested();
  const uint32_t hidden = ReportingObject(&hidden_body);
  At<PhysicsBody>(hidden_body).part = SimulationRequested();
  // The same state bit is set on this object and on the fixture's. Here it holds back the update
  // of the part, while on the other it must not hold back the rebuild.
  O(hidden).state = O(hidden).state | objects::ObjectStateBits::kListReset;
  // The fixture's body: unbuilt, marked for rebuild, its object asking for no read-back.
  B().flags = PhysicsBodyFlags::kRebuild;
  O(object_).state = O(object_).state | objects::ObjectStateBits::kListReset;
  PhysicsList({plain, hidden, object_});
  PhysicsStepComplete(world_, 1.0f / 30);
  // The post-step takes a request for simulation at once: current and requested 1.
  EXPECT_EQ(At<DrivenBodyRecord>(At<PhysicsBody>(plain_body).part).state, 0x11)
      << "a body without arrays still updates its part";
  EXPECT_EQ(At<DrivenBodyRecord>(At<PhysicsBody>(hidden_body).part).state, kAskedToSimulate) << "not a hidden one";
  // The body had no actor slots before the step, so a nonzero array means that the completion
  // itself built it from the rebuild flag.
  EXPECT_NE(B().actor_slots, 0u) << "the rebuild check runs whatever the object's read-back bit";
}

TEST_F(StepCompletionTest, FetchesOnlyARunningStepAndRestoresRecordingAndTheStepLength) {
  PhysicsList({});
  PhysicsCommandList& l = At<PhysicsCommandList>(list_);
  // The two values differ on purpose: completion must put back the saved 0 over the current 1.
  // With equal values a missing restore would go unseen.
  l.saved_recording = 0;
  l.recording = 1;
  // Starts the fetch count at zero for the whole test. The first completion has no step to fetch,
  // so the single fetch expected at the end belongs to the second one.
  kit::KitCallsClear();
  PhysicsStepComplete(world_, 0.025f);
  EXPECT_EQ(KitCallsOf("SceneFetchResults"), 0u);
  EXPECT_EQ(l.recording, 0);
  EXPECT_FLOAT_EQ(At<PhysicsSystem>(system_).step_length, 0.025f);

  // Starts a step and leaves it running. The completion has to fetch its results and clear the
  // running flag before another step can be started cleanly.
  PhysicsSimulateStep(0, 1.0f / 30);
  ASSERT_EQ(At<PhysicsSystem>(system_).simulation_running, 1);
  PhysicsStepComplete(world_, 1.0f / 30);
  EXPECT_EQ(KitCallsOf("SceneFetchResults"), 1u);
  EXPECT_EQ(At<PhysicsSystem>(system_).simulation_running, 0);
}

TEST_F(StepCompletionTest, WorldChangedFlagCastsOneRayAndIsCleared) {
  PhysicsList({});
  math::Store(g_world_changed_ray->direction, {0, 0, -10});
  // Taken as a base because the log is not cleared here. The first completion, with the flag at 0,
  // must leave the count alone, and the second must add exactly one.
  const uint32_t before = KitCallsOf("SceneRaycastClosestShape");
  At<PhysicsSystem>(system_).world_changed = 0;
  PhysicsStepComplete(world_, 1.0f / 30);
  EXPECT_EQ(KitCallsOf("SceneRaycastClosestShape"), before);
  At<PhysicsSystem>(system_).world_changed = 1;
  PhysicsStepComplete(world_, 1.0f / 30);
  EXPECT_EQ(KitCallsOf("SceneRaycastClosestShape"), before + 1);
  // The flag is used up by the ray, so one change of the world costs one cast and not one in every
  // later step.
  EXPECT_EQ(At<PhysicsSystem>(system_).world_changed, 0);
}

TEST_F(StepCompletionTest, ThreeBoxChainFallsAndSettlesOnTheGround) {
  kit::KitShapeDesc ground;
  ground.type = kit::KitShapeType::kBox;
  ground.dimensions = {50, 50, 1};
  // As the start-up's ground plane: seen by every filter.
  ground.groups_mask = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
  kit::KitActorDesc ground_actor;
  // The box reaches 1 to either side of its centre, so a centre at z = -1 puts its top at z = 0.
  // The resting heights below are measured from there.
  ground_actor.global_pose.position = {0, 0, -1};
  ground_actor.shapes = {ground};
  ASSERT_NE(kit::KitSceneCreateActor(scene_, ground_actor), 0u);
  BodyEnsureBuilt(body_, object_);
  ASSERT_NE(B().actor_slots, 0u);
  std::vector<uint32_t> actors;
  // A slot holds the address of an actor record, not the kit actor, so the kit handle is read
  // through the record. The test needs the handles to ask the kit for poses and velocities.
  for (uint32_t i = 0; i < 3; ++i) actors.push_back(At<PhysicsActorRecord>(At<be<uint32_t>>(B().actor_slots + 4 * i)).actor);
  for (uint32_t a : actors) {
    // A kinematic actor is not moved by gravity, so the chain would hang in place and the fall
    // check would fail for the wrong reason.
    ASSERT_FALSE(kit::KitActorReadBodyFlag(a, kit::KitBodyFlag::kKinematic));
    // The fixture's entries carry no masks: give the spheres one that the scene's filter passes.
    for (uint32_t shape : kit::KitActorGetShapes(a)) kit::KitShapeSetGroupsMask(shape, {1, 1, 1, 1});
  }
  PhysicsList({object_});
  const float start = kit::KitActorGetGlobalPose(actors[1]).position.z;
  const float dt = 1.0f / 30;
  float after_a_second = start;
  // 180 steps of 1/30 make 6 seconds, which leaves time to fall and come to rest. The sample at
  // frame 30 is taken after 31 steps, just over one second in.
  for (int frame = 0; frame < 180; ++frame) {
    // Start and completion must alternate: the first sets the step running and the second fetches
    // its results, so the poses read afterwards belong to a finished step.
    PhysicsSimulateStep(0, dt);
    PhysicsStepComplete(world_, dt);
    if (frame == 30) after_a_second = kit::KitActorGetGlobalPose(actors[1]).position.z;
  }
  EXPECT_LT(after_a_second, start - 1.0f) << "falls";
  for (uint32_t a : actors) {
    const auto p = kit::KitActorGetGlobalPose(a).position;
    const auto v = kit::KitActorGetLinearVelocity(a);
    EXPECT_NEAR(p.z, 0.25f, 0.05f) << "rests on the ground by its radius";
    // Height alone would also pass for an actor that is just going through 0.25, so the speed must
    // be near zero too.
    EXPECT_LT(std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z), 0.05f) << "and has settled";
  }
}

TEST_F(StepCompletionTest, ARecordedMoveOfANodeActorReachesTheNodeAtTheNextOrientationTick) {
  tarnbrumo_RegisterFunctions(&function_table());
  BodyEnsureBuilt(body_, object_);
  ASSERT_NE(B().actor_slots, 0u);
  // Actor 0 drives node 0 of the object's model; the other two are not read back.
  for (uint32_t i = 0; i < 3; ++i) {
    ActorDescriptor& e = At<ActorDescriptor>(Variant().actor_entries + uint32_t(sizeof(ActorDescriptor)) * i);
    const uint32_t record = At<be<uint32_t>>(B().actor_slots + 4 * i);
    if (i == 0) {
      // Clears the bits of the attach mode before putting in kNode, so the old mode cannot mix
      // with the new one and the other flags survive.
      e.flags = uint8_t((e.flags & ~ActorDescriptorFlags::kAttachModeMask) |
                        (ActorAttachMode::kNode << ActorDescriptorFlags::kAttachModeShift));
      e.node = 0;
    } else {
      e.flags = e.flags | ActorDescriptorFlags::kNoReadBack;
      // The body is already built at this point, so the flag goes into the finished actor record
      // as well as into the descriptor it was built from.
      At<PhysicsActorRecord>(record).flags = At<PhysicsActorRecord>(record).flags | PhysicsActorFlags::kNoReadBack;
    }
  }
  const test::AnimatedModel model = test::GiveAnimatedModel(object_, [&](uint32_t n) { return NewZeroed(n); });
  ASSERT_NE(model.orient_set, 0u);
  const uint32_t record0 = At<be<uint32_t>>(B().actor_slots);
  const uint32_t actor0 = At<PhysicsActorRecord>(record0).actor;

  // Posted while the list records: kept as words, the actor not moved yet.
  PhysicsCommandList& l = At<PhysicsCommandList>(*g_physics_command_list);
  // From here a post adds words to the list instead of acting on the kit, which is why the actor's
  // x is still not 4 after the call below.
  l.recording = 1;
  const uint32_t where = NewZeroed(sizeof(math::Vec3));
  math::Store(At<math::Vec3>(where), math::Vec3f{4, 2, 3});
  PhysicsPostPositionCommand(record0, where);
  ASSERT_GT(uint32_t(l.words.count), 0u);
  EXPECT_EQ(uint32_t(At<be<uint32_t>>(l.words.data)), PhysicsCommandId::kActorSetPosition);
  EXPECT_NE(kit::KitActorGetGlobalPose(actor0).position.x, 4.0f);

  PhysicsList({object_});
  // The completion has to replay the recorded move before it reads the actors back; the other way
  // round the node would be sent the old pose.
  PhysicsStepComplete(world_, 1.0f / 30);
  // Replayed, read back into two requests; the node moves at the tick, the object stays.
  EXPECT_EQ(kit::KitActorGetGlobalPose(actor0).position.x, 4.0f);
  EXPECT_EQ(uint16_t(At<characters::NodeOrientSet>(model.orient_set).request_count), 2);
  // The requests wait in the set until this pass applies them to the skin matrix, so checking the
  // skin before it would show no move.
  characters::NodeOrientPass(model.orient_set, object_, 0);
  const math::Matrix44& skin = At<math::Matrix44>(model.skin);
  // The skin matrix holds its translation in the fourth column, while the object's matrix holds it
  // in row 3. That is why the x values are read at [0][3] here and at [3][0] below.
  EXPECT_NEAR(float(skin.m[0][3]), 3.0f, 1e-5f);  // (4, 2, 3) less the object's (1, 2, 3)
  EXPECT_NEAR(float(skin.m[1][3]), 0.0f, 1e-5f);
  EXPECT_NEAR(float(skin.m[2][3]), 0.0f, 1e-5f);
  EXPECT_EQ(float(Matrix(object_).m[3][0]), 1.0f);
  // The set is freed by hand and the global pointer to it cleared after that, so that nothing run
  // later reaches the freed set through it.
  characters::NodeOrientSetFree(model.orient_set);
  *characters::g_node_orient_set = 0;
}

}  // namespace
}  // namespace tarn::physics
