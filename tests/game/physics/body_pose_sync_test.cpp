// Poses between an object and its body on the stand-in's actors: the read-back moves the object
// after its actors (re-posing fixed partners first), the drive moves driven actors after the
// object, keeps the actors' sleep and active bits and poses node-bound shapes.
#include "game/physics/body_pose_sync.h"

#include <gtest/gtest.h>

#include <vector>

#include "bridge/module.h"
#include "game/physics/body_definitions.h"
#include "game/physics/joint_records.h"
#include "game/physics/physics_body.h"
#include "game/physics/physics_rep.h"
#include "game/render/mesh_set.h"
#include "game/render/node_table.h"
#include "game/render/pose_record.h"
#include "game/render/render_object.h"
#include "tests/game/physics/animated_model_fixture.h"
#include "tests/game/physics/shape_record_fixture.h"

namespace tarn::physics {
namespace {

namespace kit = orvix::physics;
using Words = std::vector<uint32_t>;
using Id = PhysicsCommandId;

constexpr uint8_t Mode(uint8_t mode) { return uint8_t(mode << ActorDescriptorFlags::kAttachModeShift); }

class BodyPoseSyncTest : public test::ShapeRecordTest {
 protected:
  // Two actors on sphere entries 0 (at the object's origin) and 1 (two along x), attached through
  // the entries; joint_kind names the one joint between them (none past kFixed).
  void MakeBody(uint8_t joint_kind = JointDescriptorKind::kFixed + 1, float z = 10) {
    object_ = NewShapedObject({{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, z, 1}});
    AddEntry(object_, ShapeEntryKind::kSphere, {0, 0, 0, 0.25f});
    AddEntry(object_, ShapeEntryKind::kSphere, {2, 0, 0, 0.25f});
    definition_ = Entry20ArrayCreate(1);
    ASSERT_NE(definition_, 0u);
    const uint8_t joints = joint_kind <= JointDescriptorKind::kFixed ? 1 : 0;
    VariantRecordInit(At<BodyDefinition>(definition_).variants, 2, 2, joints);
    for (uint8_t i = 0; i < 2; ++i) {
      ActorDescriptor& a = ActorEntry(i);
      a.flags = uint8_t((a.flags & ~(ActorDescriptorFlags::kAttachModeMask | ActorDescriptorFlags::kNotDriven)) |
                        Mode(ActorAttachMode::kShapeEntry));
      a.node = i;
      ShapeDescriptorEntry& s = At<ShapeDescriptorEntry>(Variant().shape_entries + uint32_t(sizeof(ShapeDescriptorEntry)) * i);
      s.actor = i;
      s.argument = i;
    }
    if (joints != 0) {
      JointDescriptor& j = At<JointDescriptor>(Variant().joint_entries);
      j.kind = joint_kind;
      j.first_actor = 0;
      j.second_actor = 1;
    }
    const uint32_t description = NewZeroed(sizeof(PhysicsBody));
    At<PhysicsBody>(description).definition = definition_;
    body_ = PhysicsRepCreate(description);
    ASSERT_NE(body_, 0u);
    PhysicsBodyBuildVariant(State(), definition_, 0, object_);
    ASSERT_NE(Actor(0), 0u);
    ASSERT_NE(Actor(1), 0u);
  }

  BodyVariant& Variant() { return At<BodyVariant>(At<BodyDefinition>(definition_).variants); }
  ActorDescriptor& ActorEntry(uint8_t i) {
    return At<ActorDescriptor>(Variant().actor_entries + uint32_t(sizeof(ActorDescriptor)) * i);
  }
  PhysicsBody& B() { return At<PhysicsBody>(body_); }
  uint32_t State() { return body_ + kBodyVariantSlotsOffset; }
  uint32_t Record(uint32_t i) { return At<be<uint32_t>>(B().actor_slots + 4 * i); }
  PhysicsActorRecord& Rec(uint32_t i) { return At<PhysicsActorRecord>(Record(i)); }
  uint32_t Actor(uint32_t i) { return Rec(i).actor; }
  uint32_t Joint() { return At<be<uint32_t>>(B().joint_slots); }
  kit::KitVec3 Position(uint32_t i) { return kit::KitActorGetGlobalPose(Actor(i)).position; }
  void Move(uint32_t i, kit::KitVec3 by) {
    kit::KitPose p = kit::KitActorGetGlobalPose(Actor(i));
    p.position = {p.position.x + by.x, p.position.y + by.y, p.position.z + by.z};
    kit::KitActorSetGlobalPose(Actor(i), p);
  }
  math::Vec3f ObjectPosition() {
    const math::Matrix44& m = Matrix(object_);
    return {m.m[3][0], m.m[3][1], m.m[3][2]};
  }
  void Drive() { PhysicsBodyDrive(State(), object_, definition_, 0); }
  void ReadBack() { PhysicsBodyReadBack(State(), object_, definition_); }
  // The ids that a call posted, recorded.
  template <typename F>
  Words PostedIds(F call) {
    PhysicsCommandList& l = At<PhysicsCommandList>(list_);
    l.recording = 1;
    call();
    l.recording = 0;
    Words ids;
    for (uint32_t i = 0; i < uint32_t(l.words.count); i += 1 + PhysicsCommandWords(At<be<uint32_t>>(l.words.data + 4 * i))) {
      ids.push_back(At<be<uint32_t>>(l.words.data + 4 * i));
    }
    l.words.count = 0;
    return ids;
  }

  uint32_t object_ = 0, definition_ = 0, body_ = 0;
};

void ExpectNear(kit::KitVec3 v, math::Vec3f want) {
  EXPECT_NEAR(v.x, want.x, 1e-4f);
  EXPECT_NEAR(v.y, want.y, 1e-4f);
  EXPECT_NEAR(v.z, want.z, 1e-4f);
}
void ExpectNear(math::Vec3f v, math::Vec3f want) { ExpectNear(kit::KitVec3{v.x, v.y, v.z}, want); }

TEST_F(BodyPoseSyncTest, TheObjectFollowsItsFallingActor) {
  MakeBody();
  ActorEntry(1).flags |= ActorDescriptorFlags::kNoReadBack;
  Rec(1).flags |= PhysicsActorFlags::kNoReadBack;
  for (int step = 0; step < 10; ++step) {
    kit::KitSceneSimulate(scene_, 1.0f / 30.0f);
    ASSERT_TRUE(kit::KitSceneFetchResults(scene_, kit::kKitRigidBodyFinished, true));
  }
  const kit::KitVec3 fallen = Position(0);
  ASSERT_LT(fallen.z, 9.9f);
  ReadBack();
  // Actor 0 stands on entry 0 at the object's origin.
  ExpectNear(ObjectPosition(), {fallen.x, fallen.y, fallen.z});
}

TEST_F(BodyPoseSyncTest, ActorsThatAreNotReadBack) {
  const struct {
    const char* name;
    uint8_t flags;
    bool kinematic;
  } cases[] = {
      {"asleep at the last drive", PhysicsActorFlags::kAsleepLastDrive, false},
      {"kept from the read-back", PhysicsActorFlags::kNoReadBack, false},
      {"kinematic", 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MakeBody();
    for (uint32_t i = 0; i < 2; ++i) {
      Rec(i).flags |= c.flags;
      if (c.kinematic) kit::KitActorRaiseBodyFlag(Actor(i), kit::KitBodyFlag::kKinematic);
      Move(i, {0, 5, 0});
    }
    ReadBack();
    ExpectNear(ObjectPosition(), {0, 0, 10});
  }
}

TEST_F(BodyPoseSyncTest, FixedPartnersAreRePosedBeforeTheObjectFollows) {
  const struct {
    const char* name;
    uint8_t joint_kind;
    bool released;
    uint32_t moved;
    math::Vec3f first, second, object;  // after the read-back
  } cases[] = {
      {"first moved: pulled back to its partner", JointDescriptorKind::kFixed, false, 0, {0, 0, 10}, {2, 0, 10}, {0, 0, 10}},
      {"second moved: the first follows it", JointDescriptorKind::kFixed, false, 1, {0, 3, 10}, {2, 3, 10}, {0, 3, 10}},
      {"a released fixed joint ties nothing", JointDescriptorKind::kFixed, true, 0, {0, 3, 10}, {2, 0, 10}, {0, 0, 10}},
      {"a joint that is not fixed ties nothing", JointDescriptorKind::kSpherical, false, 0, {0, 3, 10}, {2, 0, 10},
       {0, 0, 10}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MakeBody(c.joint_kind);
    ASSERT_NE(Joint(), 0u);
    if (c.released) At<PhysicsHandle>(Joint()).released = 1;
    Move(c.moved, {0, 3, 0});
    ReadBack();
    ExpectNear(Position(0), c.first);
    ExpectNear(Position(1), c.second);
    // The second actor reads back last.
    ExpectNear(ObjectPosition(), c.object);
  }
}

TEST_F(BodyPoseSyncTest, DrivenActorsFollowTheObject) {
  MakeBody();
  Rec(1).flags |= PhysicsActorFlags::kNotDriven;
  Object(object_).flags8 |= objects::ObjectFlagBits::kActive;
  Matrix(object_).m[3][0] = 7.0f;
  Drive();
  ExpectNear(Position(0), {7, 0, 10});
  ExpectNear(Position(1), {2, 0, 10});
  EXPECT_FALSE(kit::KitActorIsSleeping(Actor(0)));

  SCOPED_TRACE("an object that does not move its body puts its driven actors to sleep");
  Object(object_).flags8 &= uint8_t(~objects::ObjectFlagBits::kActive);
  Drive();
  EXPECT_TRUE(kit::KitActorIsSleeping(Actor(0)));
  EXPECT_FALSE(kit::KitActorIsSleeping(Actor(1)));
}

TEST_F(BodyPoseSyncTest, WhatTheDrivePosts) {
  const struct {
    const char* name;
    uint8_t drive;
    bool follows;
    uint8_t shape_node;  // of shape record 1
    Words ids;
  } cases[] = {
      {"following: each actor's pose", 1, true, 0xFF, {Id::kActorSetPose, Id::kActorSetPose}},
      {"not following: each actor to sleep", 1, false, 0xFF, {Id::kActorSleep, Id::kActorSleep}},
      {"drive flag clear: nothing", 0, true, 0xFF, {}},
      {"a node-bound shape", 1, true, 0, {Id::kActorSetPose, Id::kActorSetPose, Id::kShapeSetGlobalPose}},
      {"a node-bound shape, drive flag clear", 0, true, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MakeBody();
    B().moved = c.drive;
    if (c.follows) Object(object_).flags8 |= objects::ObjectFlagBits::kActive;
    At<PhysicsShapeRecord>(At<be<uint32_t>>(B().shape_slots + 4)).node_tag = c.shape_node;
    EXPECT_EQ(PostedIds([&] { Drive(); }), c.ids);
  }
}

TEST_F(BodyPoseSyncTest, TheDriveKeepsSleepAndActiveBits) {
  MakeBody();
  B().moved = 0;
  constexpr uint8_t kLast = PhysicsActorFlags::kAsleepLastDrive, kBefore = PhysicsActorFlags::kAsleepDriveBefore,
                    kActive = PhysicsActorFlags::kActive;
  const uint8_t kept = PhysicsActorFlags::kNoBodyVelocity;
  Rec(0).flags = kept;
  Drive();
  EXPECT_EQ(Rec(0).flags, kept | kActive);
  kit::KitActorPutToSleep(Actor(0));
  Drive();
  EXPECT_EQ(Rec(0).flags, kept | kLast);
  Drive();
  EXPECT_EQ(Rec(0).flags, kept | kLast | kBefore);
  kit::KitActorWakeUp(Actor(0), 1.0f);
  Drive();
  EXPECT_EQ(Rec(0).flags, kept | kBefore | kActive);
}

TEST_F(BodyPoseSyncTest, ANodeBoundShapeGetsItsNodesWorldMatrix) {
  MakeBody();
  // A model whose node 0 rests at (1, 2, 3), posed by the identity.
  const uint32_t table = NewZeroed(render::kNodeTableHeaderSize + uint32_t(sizeof(render::NodeRecord)));
  At<render::NodeTable>(table).node_count = 1;
  math::Matrix44& rest = At<render::NodeRecord>(render::NodeRecordAddress(table, 0)).bind_matrix;
  math::Store(rest, math::kIdentity);
  rest.m[3][0] = 1.0f;
  rest.m[3][1] = 2.0f;
  rest.m[3][2] = 3.0f;
  const uint32_t set = NewZeroed(render::kMeshSetHeaderSize);
  At<render::MeshSet>(set).node_table = table;
  const uint32_t pose = NewZeroed(sizeof(render::PoseRecord));
  At<render::PoseRecord>(pose).node_count = 1;
  At<render::PoseRecord>(pose).node_matrices = NewZeroed(render::kPoseMatrixSize);
  math::Store(At<math::Matrix44>(At<render::PoseRecord>(pose).node_matrices), math::kIdentity);
  const uint32_t model = NewZeroed(sizeof(render::RenderObject));
  At<render::RenderObject>(model).mesh_set = set;
  At<render::RenderObject>(model).pose = pose;
  Object(object_).render = model;
  Object(object_).type = Object(object_).type | objects::ObjectTypeBits::kRenderObject;
  const uint32_t shape = At<be<uint32_t>>(B().shape_slots);
  At<PhysicsShapeRecord>(shape).node_tag = 0;
  Rec(0).flags |= PhysicsActorFlags::kNotDriven;
  Rec(1).flags |= PhysicsActorFlags::kNotDriven;

  PhysicsCommandList& l = At<PhysicsCommandList>(list_);
  l.recording = 1;
  Drive();
  l.recording = 0;
  ASSERT_EQ(uint32_t(l.words.count), 1u + PhysicsCommandWords(Id::kShapeSetGlobalPose));
  EXPECT_EQ(uint32_t(At<be<uint32_t>>(l.words.data)), Id::kShapeSetGlobalPose);
  EXPECT_EQ(uint32_t(At<be<uint32_t>>(l.words.data + 4)), shape);
  // The node's world matrix: its rest position carried by the object's matrix at (0, 0, 10).
  const float want[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 13, 1};
  for (uint32_t k = 0; k < 16; ++k) EXPECT_FLOAT_EQ(float(At<be<float>>(l.words.data + 8 + 4 * k)), want[k]) << k;
  l.words.count = 0;
}

TEST_F(BodyPoseSyncTest, ANodeAttachedActorMovesItsCharactersNodeAtTheNextOrientationTick) {
  tarnbrumo_RegisterFunctions(&function_table());
  MakeBody();
  // Actor 0 now drives node 0 of an animated model; actor 1 is not read back.
  ActorEntry(0).flags = uint8_t((ActorEntry(0).flags & ~ActorDescriptorFlags::kAttachModeMask) | Mode(ActorAttachMode::kNode));
  ActorEntry(0).node = 0;
  ActorEntry(1).flags |= ActorDescriptorFlags::kNoReadBack;
  Rec(1).flags |= PhysicsActorFlags::kNoReadBack;
  const test::AnimatedModel model = test::GiveAnimatedModel(object_, [&](uint32_t n) { return NewZeroed(n); });
  const uint32_t orient_set = model.orient_set, skin = model.skin;
  ASSERT_NE(orient_set, 0u);

  Move(0, {1, 0, 0});
  ReadBack();
  // The object stays where it was; its node waits for the tick.
  ExpectNear(ObjectPosition(), {0, 0, 10});
  EXPECT_EQ(uint16_t(At<characters::NodeOrientSet>(orient_set).request_count), 2);
  characters::NodeOrientPass(orient_set, object_, 0);
  // The skinning matrix is stored transposed: the node's position is its column 3.
  const math::Matrix44& m = At<math::Matrix44>(skin);
  ExpectNear(math::Vec3f{m.m[0][3], m.m[1][3], m.m[2][3]}, {1, 0, 0});
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_TRUE(std::isfinite(float(m.m[r][c])));
  characters::NodeOrientSetFree(orient_set);
  *characters::g_node_orient_set = 0;
}

}  // namespace
}  // namespace tarn::physics
