// A two-element ragdoll through the physics frame: animated (its elements are shapes of the
// object's own body), simulated (actors of their own, joined), settling, settled and animated
// again; and the record's release and its walk under the collector.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "game/app/hud_passes.h"
#include "game/app/world_list_entries.h"
#include "game/app/world_record.h"
#include "game/characters/playback/anim_record.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/physics/body_definitions.h"
#include "game/physics/driven_body.h"
#include "game/physics/fixed_pool.h"
#include "game/physics/physics_body.h"
#include "game/physics/physics_gc_roots.h"
#include "game/physics/physics_rep.h"
#include "game/physics/physics_shape_record.h"
#include "game/physics/physics_step.h"
#include "game/physics/shape_list.h"
#include "game/physics/step_completion.h"
#include "tests/game/physics/driven_joint_fixture.h"

namespace tarn::physics {
namespace {

using objects::ObjectTypeBits;

constexpr uint8_t kFirstId = 10, kSecondId = 11;
constexpr float kStep = 1.0f / 30;

class DrivenRagdollTest : public test::DrivenJointTest {
 protected:
  void SetUp() override {
    DrivenJointTest::SetUp();
    if (HasFatalFailure()) return;
    // Freed before a collection: every block the body is made of after it moves down.
    hole_ = core::NewLocked(4096);
    System().actor_pool = FixedPoolCreate(8, kActorPoolSlotBytes);
    System().shape_pool = FixedPoolCreate(8, kShapePoolSlotBytes);
    kit::KitSceneSetGravity(scene_, {0, 0, -9.81f});
    // The skeleton, its bones at x = 0 and x = 1; the scratch record's nodes become the object's
    // shape list.
    GiveElements({test::TurnAboutZ(0, 0), test::TurnAboutZ(0, 1)}, {kFirstId, kSecondId}, {false, false});
    nodes_ = {Record().nodes[0], Record().nodes[1]};
    for (uint32_t node : nodes_) At<ShapeEntry>(node).mass = app::HudHalfFromFloat(1.0f);
    GiveShapeList();
    GiveBody();
    Object(object_).anim = NewZeroed(sizeof(characters::AnimRecord));
    // A clock at normal speed, for the settle threshold.
    *core::g_game_clock = NewZeroed(sizeof(core::GameClock));
    At<core::GameClock>(*core::g_game_clock).time_scale = 1.0f;
    At<core::GameClock>(*core::g_game_clock).frame_delta = kStep;
    SetEntry(0, kFirstId, kSecondId, ElementJointKind::kSpherical, {0, 0.6f, 0.4f, 0});
    Kind().joint_count = 1;
    Kind().enable_mask = 1;
    record_ = DrivenBodyCreate(kKind);
    ASSERT_NE(record_, 0u);
    At<PhysicsBody>(body_).part = record_;
    world_ = NewZeroed(sizeof(app::WorldRecord));
    app::WorldListRecord& l = At<app::WorldRecord>(world_).kind_lists[app::kKindListPhysics];
    l.data = NewZeroed(4);
    At<be<uint32_t>>(l.data) = object_;
    l.capacity = 1;
    l.count = 1;
  }

  void GiveShapeList() {
    const uint32_t list = NewZeroed(sizeof(ShapeList));
    At<ShapeList>(list).entry_count = 2;
    At<ShapeList>(list).entries = NewZeroed(8);
    for (uint32_t i = 0; i < 2; ++i) At<be<uint32_t>>(At<ShapeList>(list).entries + 4 * i) = nodes_[i];
    if (Object(object_).ext == 0) Object(object_).ext = NewZeroed(sizeof(objects::ObjectExtension));
    At<objects::ObjectExtension>(Object(object_).ext).physics_side = list;
    Object(object_).type = Object(object_).type | ObjectTypeBits::kPhysicsSide;
  }

  // The object's own body: one kinematic actor holding the two element spheres, each shape's user
  // data its holder record naming its shape-list entry.
  void GiveBody() {
    kit::KitActorDesc desc;
    for (float x : {0.0f, 1.0f}) {
      kit::KitShapeDesc sphere;
      sphere.radius = 0.25f;
      sphere.local_pose.position = {x, 0, 0};
      desc.shapes.push_back(sphere);
    }
    desc.body = kit::KitBodyDesc{};
    desc.body->mass = 2;
    desc.body->flags |= kit::KitBodyFlag::kKinematic;
    body_actor_ = kit::KitSceneCreateActor(scene_, desc);
    ASSERT_NE(body_actor_, 0u);
    const uint32_t actor_record = PoolAlloc24(System().actor_pool);
    ASSERT_NE(actor_record, 0u);
    Rec(actor_record).actor = body_actor_;
    Rec(actor_record).owner = object_;
    kit::KitActorSetUserData(body_actor_, actor_record);
    const std::vector<uint32_t> shapes = kit::KitActorGetShapes(body_actor_);
    ASSERT_EQ(shapes.size(), 2u);
    for (uint8_t i = 0; i < 2; ++i) {
      const uint32_t holder = PoolAlloc108(System().shape_pool);
      ASSERT_NE(holder, 0u);
      At<PhysicsShapeRecord>(holder).kit_shape = shapes[i];
      At<PhysicsShapeRecord>(holder).list_entry = i;
      At<PhysicsShapeRecord>(holder).actor_record = actor_record;
      At<PhysicsShapeRecord>(holder).object = object_;
      kit::KitShapeSetUserData(shapes[i], holder);
    }
    body_ = NewZeroed(sizeof(PhysicsBody));
    const uint32_t definition = NewZeroed(sizeof(BodyDefinition));
    const uint32_t variant = NewZeroed(sizeof(BodyVariant));
    At<BodyDefinition>(definition).variant_count = 1;
    At<BodyDefinition>(definition).variants = variant;
    At<BodyVariant>(variant).actor_count = 1;
    At<BodyVariant>(variant).actor_entries = NewZeroed(sizeof(ActorDescriptor));
    PhysicsBody& b = At<PhysicsBody>(body_);
    b.definition = definition;
    b.actor_slots = NewZeroed(4);
    At<be<uint32_t>>(b.actor_slots) = actor_record;
    Object(object_).physics = body_;
    Object(object_).type = Object(object_).type | ObjectTypeBits::kPhysicsRep;
  }

  DrivenBodyRecord& R() { return At<DrivenBodyRecord>(record_); }
  void Request(uint8_t state) { R().state = DrivenStateByte(DrivenStateCurrent(R().state), state); }

  // One frame as the game runs it: the frame update, then a step started and completed (the
  // replay and the post-step inside). The kit calls it made, by name.
  std::multiset<std::string> Frame() {
    kit::KitCallsClear();
    DrivenBodyUpdate(record_, object_);
    PhysicsSimulateStep(0, kStep);
    PhysicsStepComplete(world_, kStep);
    std::multiset<std::string> calls;
    for (const kit::KitCall& c : kit::KitCalls()) calls.insert(c.call);
    return calls;
  }
  static bool Has(const std::multiset<std::string>& calls, const char* name) { return calls.count(name) != 0; }

  math::Mat4f BonePose(uint32_t bone) {
    const uint32_t pose = At<render::RenderObject>(Object(object_).render).pose;
    return math::Load(At<math::Matrix44>(At<render::PoseRecord>(pose).node_matrices + render::kPoseMatrixSize * bone));
  }

  std::vector<uint32_t> nodes_;
  uint32_t body_ = 0, body_actor_ = 0, world_ = 0, hole_ = 0;
};

TEST_F(DrivenRagdollTest, GoesFromInitialThroughSimulationToSettledAndBackToAnimated) {
  ASSERT_EQ(R().state, 0x40);
  // 4 -> 0: the elements are matched with the body's shapes, which then follow their bones
  // (command 17 per element).
  auto calls = Frame();
  ASSERT_EQ(R().state, 0x00);
  ASSERT_EQ(R().element_count, 2);
  EXPECT_EQ(R().element_ids[0], kSecondId) << "a joint's second element first";
  EXPECT_EQ(R().element_ids[1], kFirstId);
  EXPECT_EQ(calls.count("ShapeSetGlobalPose"), 2u);
  EXPECT_FALSE(Has(calls, "SceneCreateActor"));

  // 0 -> 1 in the post-step: one dynamic actor per element, then the joint between them. The
  // creation option that leaves the new actors under gravity.
  R().flags = uint8_t(R().flags | DrivenBodyFlags::kActorBodyOption);
  Request(DrivenBodyState::kSimulated);
  calls = Frame();
  EXPECT_EQ(R().state, 0x11);
  EXPECT_EQ(calls.count("SceneCreateActor"), 2u);
  EXPECT_EQ(calls.count("SceneCreateJoint"), 1u);
  EXPECT_TRUE(Has(calls, "JointDescSetGlobalAnchor") && Has(calls, "JointDescSetGlobalAxis"));
  ASSERT_NE(R().actors[0], 0u);
  ASSERT_NE(R().actors[1], 0u);
  ASSERT_NE(R().joints[0], 0u);
  EXPECT_NE(R().flags & DrivenBodyFlags::kJointsBuilt, 0);
  for (uint32_t e = 0; e < 2; ++e) EXPECT_EQ(R().kit_shapes[e] | R().shape_holders[e], 0u) << e;

  // State 1: the elements fall and the skeleton follows them; an impulse reaches the kit.
  const float start = kit::KitActorGetGlobalPosition(R().actors[0]).z;
  math::Store(R().impulse_vector, {0, 1, 0});
  math::Store(R().impulse_point, {1, 0, 0});
  R().impulse_element_id = kDrivenNone;
  R().flags = uint8_t(R().flags | DrivenBodyFlags::kImpulsePending);
  calls = Frame();
  EXPECT_EQ(calls.count("ActorAddForceAtPos"), 1u);
  EXPECT_EQ(R().flags & DrivenBodyFlags::kImpulsePending, 0);
  for (int i = 0; i < 10; ++i) EXPECT_FALSE(Has(Frame(), "SceneCreateActor")) << "built once";
  EXPECT_EQ(R().state, 0x11);
  for (uint32_t e = 0; e < 2; ++e) {
    const kit::KitVec3 p = kit::KitActorGetGlobalPosition(R().actors[e]);
    const math::Mat4f pose = BonePose(DrivenNodeBoneIndex(R().nodes[e]));  // stored transposed
    EXPECT_LT(p.z, start - 0.01f) << e << ": falls";
    EXPECT_NEAR(pose[0][3], p.x, 1e-3f) << e;
    EXPECT_NEAR(pose[1][3], p.y, 1e-3f) << e;
    EXPECT_NEAR(pose[2][3], p.z, 1e-3f) << e << ": the bone follows its element";
  }
  // Command 45 for each element actor's record when scripts switch the report mode.
  kit::KitCallsClear();
  DrivenBodySetSlotMode(record_, object_, 1);
  size_t groups = 0;
  for (const kit::KitCall& c : kit::KitCalls()) groups += std::string(c.call) == "ActorSetGroup";
  EXPECT_GE(groups, 2u);

  // 1 -> 2 in the frame update; at rest the settle test asks for 3 in the same frame's post-step.
  kit::KitSceneSetGravity(scene_, {0, 0, 0});
  for (uint32_t e = 0; e < 2; ++e) {
    kit::KitActorSetLinearVelocity(R().actors[e], {0, 0, 0});
    kit::KitActorSetAngularVelocity(R().actors[e], {0, 0, 0});
  }
  Request(DrivenBodyState::kSettling);
  Frame();
  EXPECT_EQ(R().state, 0x23);
  // 2 -> 3: the joint and the actors go.
  const uint32_t joints_before = kit::KitLiveObjectCount(kit::KitObjectKind::kJoint);
  calls = Frame();
  EXPECT_EQ(R().state, 0x33);
  EXPECT_EQ(calls.count("SceneReleaseJoint"), 1u);
  EXPECT_EQ(kit::KitLiveObjectCount(kit::KitObjectKind::kJoint), joints_before - 1);
  for (uint32_t e = 0; e < kDrivenElementCount; ++e) EXPECT_EQ(R().actors[e] | R().joints[e], 0u) << e;
  EXPECT_NE(At<characters::AnimRecord>(Object(object_).anim).skeleton_flags & 0x08, 0);

  // 3 -> 0 once the body has its shapes again (its rebuild): matched afresh.
  GiveBody();
  At<PhysicsBody>(body_).part = record_;
  Request(DrivenBodyState::kAnimated);
  calls = Frame();
  EXPECT_EQ(R().state, 0x00);
  EXPECT_EQ(calls.count("ShapeSetGlobalPose"), 2u);
}

// A simulated ragdoll under a collection that moves its record, its nodes and the pools of its
// actor records; then its release with the body.
TEST_F(DrivenRagdollTest, UnderTheCollectorItsPointersFollowAndItsReleaseLeavesNoKitObject) {
  Frame();
  R().flags = uint8_t(R().flags | DrivenBodyFlags::kActorBodyOption);
  Request(DrivenBodyState::kSimulated);
  Frame();
  ASSERT_EQ(R().state, 0x11);
  const uint32_t actors[2] = {R().actors[0], R().actors[1]};
  const uint32_t joint = R().joints[0];
  ASSERT_NE(actors[0] & actors[1] & joint, 0u);
  const uint32_t pool = System().actor_pool;
  const uint32_t record_offsets[2] = {kit::KitActorGetUserData(actors[0]) - pool,
                                      kit::KitActorGetUserData(actors[1]) - pool};
  const uint32_t old_record = record_;

  core::HeapFreeLocked(hole_);
  const size_t body_root = AddRoot(body_, ::tarn::test::FieldKind::kWord);
  const size_t record_root = AddRoot(record_, ::tarn::test::FieldKind::kWord);
  const size_t pool_root = AddRoot(pool, ::tarn::test::FieldKind::kWord);
  std::vector<size_t> node_roots;
  for (uint32_t e = 0; e < 2; ++e) node_roots.push_back(AddRoot(R().nodes[e], ::tarn::test::FieldKind::kWord));
  SetRoots([&] {
    MarkRootArray();
    PhysicsGcMark(system_);
    GcMarkPhysicsRepKind0(Root(body_root));
  });
  core::GcCollect();
  const uint32_t moved = At<PhysicsBody>(Root(body_root)).part;
  ASSERT_NE(moved, old_record) << "the record must move for the test to show";
  EXPECT_EQ(moved, Root(record_root));
  record_ = moved;
  body_ = Root(body_root);
  for (uint32_t e = 0; e < 2; ++e) {
    EXPECT_EQ(R().nodes[e], Root(node_roots[e])) << e;
    EXPECT_EQ(R().actors[e], actors[e]) << e;
    EXPECT_EQ(kit::KitActorGetUserData(actors[e]), Root(pool_root) + record_offsets[e]) << e << ": moved once";
    EXPECT_EQ(Rec(Root(pool_root) + record_offsets[e]).actor, actors[e]) << e;
  }
  EXPECT_EQ(R().joints[0], joint);
  EXPECT_EQ(R().state, 0x11);

  // The next frame runs on the moved blocks.
  Frame();
  EXPECT_EQ(R().state, 0x11);

  PhysicsBodyRelease(body_);
  EXPECT_EQ(At<PhysicsBody>(body_).part, 0u);
  EXPECT_EQ(kit::KitLiveObjectCount(kit::KitObjectKind::kJoint), 0u);
  EXPECT_EQ(kit::KitLiveObjectCount(kit::KitObjectKind::kActor), 0u);
}

}  // namespace
}  // namespace tarn::physics
