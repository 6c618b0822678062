// Body settings set in a row are applied to the Bullet body once: each sequence runs in two scenes,
// one with a read after every call (which applies at once, call by call) and one without, and the
// bodies must read back and move alike to the bit.
#include <cctype>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/platform/physics/kit_fixture.h"

namespace orvix::physics {
namespace {

using Op = std::function<void(uint32_t actor)>;

struct Sequence {
  const char* name;
  std::vector<Op> ops;
};

Op Raise(uint32_t flag) {
  return [flag](uint32_t a) { KitActorRaiseBodyFlag(a, flag); };
}
Op Clear(uint32_t flag) {
  return [flag](uint32_t a) { KitActorClearBodyFlag(a, flag); };
}
Op Mass(float m) {
  return [m](uint32_t a) { KitActorSetMass(a, m); };
}
Op Inertia(KitVec3 i) {
  return [i](uint32_t a) { KitActorSetMassSpaceInertiaTensor(a, i); };
}
Op Velocity(KitVec3 v, KitVec3 w) {
  return [v, w](uint32_t a) {
    KitActorSetLinearVelocity(a, v);
    KitActorSetAngularVelocity(a, w);
  };
}
Op Weigh(float density, float total) {
  return [density, total](uint32_t a) { KitActorUpdateMassFromShapes(a, density, total); };
}
// The shapes the game gives an actor after it is made: the placeholder goes, its own come with
// their flags, groups and masks.
const Op kOwnShapes = [](uint32_t a) {
  KitActorReleaseShape(a, KitActorGetShapes(a).front());
  KitShapeDesc sphere;
  sphere.type = KitShapeType::kSphere;
  sphere.radius = 0.4f;
  sphere.local_pose.position = {0.1f, 0, -0.05f};
  for (const uint32_t shape : {KitActorCreateShape(a, sphere), KitActorCreateShape(a, sphere)}) {
    KitShapeSetFlag(shape, KitShapeFlag::kDisableRaycasting, true);
    KitShapeSetGroupsMask(shape, {1, 2, 3, 4});
    KitShapeSetGroup(shape, 2);
    KitShapeSetMaterial(shape, 0);
  }
};
// The scene of the sequence being run, for the ops that make objects beside the actor.
uint32_t& SequenceScene() {
  static uint32_t scene = 0;
  return scene;
}
const Op kSleep = [](uint32_t a) { KitActorPutToSleep(a); };
// A joint to the world and its settings, as a build makes them between its actors' settings.
const Op kJoint = [](uint32_t a) {
  KitJointDesc d;
  d.type = KitJointType::kRevolute;
  d.actor[0] = a;
  const uint32_t joint = KitSceneCreateJoint(SequenceScene(), d);
  KitJointSetUserData(joint, 1);
  KitJointSetGlobalAnchor(joint, KitActorGetGlobalPosition(a));
  KitJointSetGlobalAxis(joint, {0, 1, 0});
  KitJointSetBreakable(joint, 500, 700);
  KitRevoluteJointSetLimits(joint, {{-0.5f, 0, 1}, {0.5f, 0, 1}});
  KitSpringDesc spring = KitRevoluteJointGetSpring(joint);
  spring.spring = 12;
  KitRevoluteJointSetSpring(joint, spring);
};
// The reads a build makes of its actors' poses between their settings (they leave them pending).
const Op kReadPose = [](uint32_t a) {
  KitActorGetGlobalOrientation(a);
  KitActorGetGlobalPosition(a);
};
const Op kOtherSettings = [](uint32_t a) {
  KitActorSetLinearDamping(a, 0.25f);
  KitActorSetAngularDamping(a, 0.5f);
  KitActorSetMaxAngularVelocity(a, 3.0f);
  KitActorSetSleepLinearVelocity(a, 0.2f);
  KitActorSetSleepAngularVelocity(a, 0.3f);
  KitActorSetGroup(a, 3);
  KitActorRaiseActorFlag(a, KitActorFlag::kDisableCollision);
  KitActorClearActorFlag(a, KitActorFlag::kDisableCollision);
};

const std::vector<Sequence>& Sequences() {
  static const std::vector<Sequence> sequences = {
      // How the game builds an actor: held kinematic while its settings come, then let go.
      {"build order",
       {Raise(KitBodyFlag::kKinematic), kOtherSettings, Clear(KitBodyFlag::kDisableGravity), Mass(2.5f), kReadPose,
        Raise(KitBodyFlag::kFrozenPosX), Inertia({0.3f, 0.4f, 0.5f}), kReadPose, Clear(KitBodyFlag::kKinematic)}},
      // A kinematic apply stops the body even when a later one lets it go.
      {"kinematic in between",
       {Velocity({1, 2, 3}, {0.5f, 0, 0}), Raise(KitBodyFlag::kKinematic), Mass(3), Clear(KitBodyFlag::kKinematic)}},
      {"asleep, then a setting wakes it", {kSleep, Raise(KitBodyFlag::kDisableGravity), Mass(4)}},
      {"no gravity, frozen turns",
       {Velocity({0, 0, 2}, {0, 1, 1}), Raise(KitBodyFlag::kDisableGravity), Raise(KitBodyFlag::kFrozenRotX),
        Raise(KitBodyFlag::kFrozenRotY), Inertia({1, 2, 3}), Mass(0.5f)}},
      {"stays kinematic", {Raise(KitBodyFlag::kKinematic), Mass(7), Inertia({2, 2, 2}), kOtherSettings}},
      // The game's whole order: made, held, its own shapes, weighed, let go, weighed again.
      {"shapes and weighing in the build order",
       {Raise(KitBodyFlag::kKinematic), kOtherSettings, kOwnShapes, kReadPose, Mass(2), Inertia({0.2f, 0.2f, 0.2f}),
        Clear(KitBodyFlag::kKinematic), Weigh(0, 3), Clear(KitBodyFlag::kDisableGravity), Weigh(2, 0)}},
      // Joints made and set between the settings, weighed after them, as the game's body build does.
      {"joints between the settings",
       {Raise(KitBodyFlag::kKinematic), kOtherSettings, kOwnShapes, Mass(2), kJoint, Clear(KitBodyFlag::kKinematic),
        kJoint, Weigh(0, 3)}},
      {"a joint on a kinematic body", {Raise(KitBodyFlag::kKinematic), kJoint, Mass(3), kJoint}},
      {"weighed while kinematic, then let go",
       {Velocity({1, 0, 0}, {0, 0, 1}), Raise(KitBodyFlag::kKinematic), Weigh(1, 0), kOwnShapes,
        Clear(KitBodyFlag::kKinematic), Velocity({0, 1, 0}, {1, 0, 0}), Weigh(0, 0.5f)}},
      {"refused values", {Mass(-1), Mass(0), Inertia({-1, 1, 1}), Clear(KitBodyFlag::kKinematic), Mass(1.5f)}},
  };
  return sequences;
}

class KitBodySettingsTest : public KitTest, public ::testing::WithParamInterface<size_t> {
 protected:
  // A dynamic sphere at a pose, as the game makes one, resting above its scene's ground.
  uint32_t Actor(uint32_t scene) {
    Ground(scene);
    KitActorDesc desc;
    desc.global_pose = At({0.5f, -0.25f, 2});
    desc.shapes = {SphereDesc(0.5f)};
    desc.body = KitBodyDesc{};
    desc.density = 1;
    return KitSceneCreateActor(scene, desc);
  }
};

// Everything the game can read back of a body, as bits.
std::vector<uint32_t> ReadBack(uint32_t actor) {
  std::vector<float> values;
  auto vec = [&](KitVec3 v) { values.insert(values.end(), {v.x, v.y, v.z}); };
  values.push_back(KitActorGetMass(actor));
  vec(KitActorGetMassSpaceInertiaTensor(actor));
  vec(KitActorGetCMassLocalPosition(actor));
  vec(KitActorGetCMassGlobalPosition(actor));
  const KitPose pose = KitActorGetGlobalPose(actor);
  for (const auto& row : pose.rotation) values.insert(values.end(), std::begin(row), std::end(row));
  vec(pose.position);
  vec(KitActorGetLinearVelocity(actor));
  vec(KitActorGetAngularVelocity(actor));
  vec(KitActorGetPointVelocity(actor, {1, 1, 3}));
  values.push_back(KitActorComputeKineticEnergy(actor));
  values.push_back(KitActorGetSleepLinearVelocity(actor));
  values.push_back(KitActorGetSleepAngularVelocity(actor));
  values.push_back(KitActorIsSleeping(actor) ? 1.0f : 0.0f);
  for (uint32_t bit = 0; bit < 32; ++bit) values.push_back(KitActorReadBodyFlag(actor, 1u << bit) ? 1.0f : 0.0f);
  std::vector<uint32_t> bits(values.size());
  std::memcpy(bits.data(), values.data(), values.size() * sizeof(float));
  return bits;
}

TEST_P(KitBodySettingsTest, SettingsAppliedOnceReadBackAndMoveAsSettingsAppliedEachTime) {
  const Sequence& sequence = Sequences()[GetParam()];
  SCOPED_TRACE(sequence.name);
  const uint32_t each_scene = NewScene();
  const uint32_t once_scene = NewScene();
  const uint32_t each = Actor(each_scene);
  const uint32_t once = Actor(once_scene);
  ASSERT_NE(each, 0u);
  ASSERT_NE(once, 0u);
  SequenceScene() = each_scene;
  for (const Op& op : sequence.ops) {
    op(each);
    KitActorGetLinearVelocity(each);  // a read of the body applies what is pending
  }
  SequenceScene() = once_scene;
  for (const Op& op : sequence.ops) op(once);
  EXPECT_EQ(ReadBack(once), ReadBack(each));
  for (int frame = 0; frame < 20; ++frame) {
    Step(each_scene, 1);
    Step(once_scene, 1);
    ASSERT_EQ(ReadBack(once), ReadBack(each)) << "frame " << frame;
  }
}

INSTANTIATE_TEST_SUITE_P(Sequences, KitBodySettingsTest, ::testing::Range<size_t>(0, Sequences().size()),
                         [](const auto& info) {
                           std::string name = Sequences()[info.param].name;
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

// A pending body is applied before its scene steps and before it goes, in whatever order calls come.
TEST_F(KitTest, PendingSettingsAreAppliedBeforeTheStepAndBeforeARelease) {
  const uint32_t scene = NewScene();
  Ground(scene);
  KitActorDesc desc;
  desc.global_pose = At({0, 0, 3});
  desc.shapes = {SphereDesc(0.5f)};
  desc.body = KitBodyDesc{};
  desc.body->mass = 1;
  const uint32_t falling = KitSceneCreateActor(scene, desc);
  desc.global_pose = At({5, 0, 3});
  const uint32_t held = KitSceneCreateActor(scene, desc);
  const uint32_t gone = KitSceneCreateActor(scene, desc);
  KitActorRaiseBodyFlag(held, KitBodyFlag::kKinematic);
  KitActorSetMass(gone, 4);
  KitSceneReleaseActor(scene, gone);
  Step(scene, 10);
  EXPECT_FLOAT_EQ(KitActorGetGlobalPosition(held).z, 3.0f);
  EXPECT_LT(KitActorGetGlobalPosition(falling).z, 2.9f);
  EXPECT_EQ(KitSceneGetNbActors(scene), 3u);  // the ground, the two left
}

// Bodies made in a row as the game builds them (at one place, kinematic, posed, then their shape
// and their weighing) enter the world where they end, and as moving bodies: a ray finds each
// there and none where they were made, and each falls once let go.
TEST_F(KitTest, BodiesMadeInARowEnterTheWorldWhereTheyEndAndFallOnceLetGo) {
  const uint32_t scene = NewScene();
  const uint32_t ground = Ground(scene);
  KitActorDesc desc;
  desc.global_pose = At({-6, 0, 3});
  desc.body = KitBodyDesc{};
  desc.body->mass = 1;
  desc.body->mass_space_inertia = {0.1f, 0.1f, 0.1f};
  std::vector<uint32_t> actors;
  for (int i = 0; i < 3; ++i) {
    const uint32_t a = KitSceneCreateActor(scene, desc);
    ASSERT_NE(a, 0u);
    KitActorRaiseBodyFlag(a, KitBodyFlag::kKinematic);
    KitActorSetGlobalPose(a, At({4.0f * float(i), 0, 3}));
    ASSERT_NE(KitActorCreateShape(a, SphereDesc(0.5f)), 0u);
    ASSERT_TRUE(KitActorUpdateMassFromShapes(a, 0, 1));
    actors.push_back(a);
  }
  const auto hit_below = [&](float x) {
    KitRaycastHit hit;
    return KitSceneRaycastClosestShape(scene, {{x, 0, 10}, {0, 0, -1}}, KitShapesType::kAll, &hit, 0xFFFFFFFF, 100, 0,
                                       nullptr);
  };
  EXPECT_EQ(hit_below(-6), KitActorGetShapes(ground).front());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(hit_below(4.0f * float(i)), KitActorGetShapes(actors[i]).front()) << i;
  Step(scene, 10);
  for (const uint32_t a : actors) EXPECT_FLOAT_EQ(KitActorGetGlobalPosition(a).z, 3.0f);
  for (const uint32_t a : actors) KitActorClearBodyFlag(a, KitBodyFlag::kKinematic);
  Step(scene, 30);
  for (const uint32_t a : actors) EXPECT_LT(KitActorGetGlobalPosition(a).z, 2.5f);
}

}  // namespace
}  // namespace orvix::physics
