// The animated state of a driven body: matching the kind's elements with the body's shapes on
// entry, and moving the shapes (and their one-shape actors) with the bones every frame.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "game/objects/game_object.h"
#include "game/physics/controllers.h"
#include "game/physics/driven_body.h"
#include "game/physics/driven_body_joints.h"
#include "game/physics/physics_command_dispatch.h"
#include "game/physics/shape_list.h"
#include "tests/game/physics/driven_body_fixture.h"

namespace tarn::physics::test {
namespace {

// The two element ids of one joint of a kind. Their order counts: entry lists b before a, so {1,
// 2} gives the elements 2, 1.
struct Joint {
  uint8_t a, b;
};

// A test fills the kind with SetKind, links a body with GiveBody and then calls
// DrivenBodyEnterAnimated. The step works on what entry stored in the record, so entry has to
// succeed before DrivenBodyAnimatedStep is called.
class DrivenBodyAnimatedTest : public DrivenSkeletonTest {
 protected:
  void SetUp() override {
    DrivenSkeletonTest::SetUp();
    if (HasFatalFailure()) return;
    // Zeroed, so the kind has no joints and an empty enable mask until SetKind.
    kinds_ = NewZeroed(sizeof(ElementKindRecord));
    *g_element_kind_table = kinds_;
    GiveSkeleton({render::kNoNode, 0});
  }
  // Both tables are globals that outlive the fixture, so they are reset here, or the next test
  // could read this one's records.
  void TearDown() override {
    *g_element_kind_table = 0;
    *g_controller_table = 0;
    DrivenSkeletonTest::TearDown();
  }

  // Bit j of mask enables joints[j]: 0b011 enables joints 0 and 1. The record is overwritten in
  // place, and joint_count marks where the valid joints end after a shorter list replaces a longer
  // one.
  void SetKind(const std::vector<Joint>& joints, uint16_t mask) {
    ElementKindRecord& k = At<ElementKindRecord>(kinds_);
    k.joint_count = uint8_t(joints.size());
    k.enable_mask = mask;
    for (size_t j = 0; j < joints.size(); ++j) {
      k.joints[j].first_element_id = joints[j].a;
      k.joints[j].second_element_id = joints[j].b;
    }
  }

  // The object's body: one actor per entry of shape_ids, each with one kit shape (two when the id
  // is listed in two_shapes) whose holder names the shape-list entry of that element id.
  void GiveBody(const std::vector<uint8_t>& shape_ids, std::vector<BodyActor> actors = {}) {
    // Without explicit actors, each id gets a default one, so actor i, shape i and list entry i
    // belong together.
    if (actors.empty()) actors.resize(shape_ids.size());
    body_ = NewBody(actors);
    Object(object_).physics = body_;
    Object(object_).type = Object(object_).type | objects::ObjectTypeBits::kPhysicsRep |
                           objects::ObjectTypeBits::kPhysicsSide;
    const uint32_t list = NewZeroed(sizeof(ShapeList));
    // One spare word keeps the allocation above zero bytes even when shape_ids is empty.
    const uint32_t entries = NewZeroed(uint32_t(4 * shape_ids.size() + 4));
    At<ShapeList>(list).entry_count = uint8_t(shape_ids.size());
    At<ShapeList>(list).entries = entries;
    Extension(object_).physics_side = list;
    for (uint32_t i = 0; i < shape_ids.size(); ++i) {
      const uint32_t node = NewNode({ShapeEntryKind::kSphere, shape_ids[i], uint8_t(i % 2), {0, 0, 0.5f}});
      At<be<uint32_t>>(entries + 4 * i) = node;
      nodes_.push_back(node);
      const uint32_t record = Slot(body_, i);
      const uint32_t holder = NewZeroed(sizeof(PhysicsShapeRecord));
      At<PhysicsShapeRecord>(holder).actor_record = record;
      // The link from a shape to its element id: the shape's user data is the holder, list_entry i
      // picks entry i of the list, and that node carries shape_ids[i].
      At<PhysicsShapeRecord>(holder).list_entry = uint8_t(i);
      const uint32_t shape = kit::KitActorGetShapes(Rec(record).actor)[0];
      kit::KitShapeSetUserData(shape, holder);
      // These vectors are appended to, never cleared, so shapes_[i] stands for shape i only as
      // long as a test calls GiveBody once. Tests that call it in a loop must not index them.
      shapes_.push_back(shape);
      holders_.push_back(holder);
    }
  }
  // Gives actor i a second shape.
  void AddSecondShape(uint32_t i) {
    ASSERT_NE(kit::KitActorCreateShape(ActorOf(body_, i), Box()), 0u);
  }

  uint32_t kinds_ = 0;
  uint32_t body_ = 0;
  std::vector<uint32_t> nodes_, shapes_, holders_;
};

TEST_F(DrivenBodyAnimatedTest, EntryMatchesTheEnabledJointsElementsInOrder) {
  // Joint 2 is not enabled: its ids 5 and 6 are not elements.
  SetKind({{1, 2}, {2, 3}, {5, 6}}, 0b011);
  // The body's order differs from the element order, and id 6 belongs to a shape that must stay
  // unmatched, so copying the shapes in body order would fail.
  GiveBody({3, 6, 1, 2});
  ASSERT_EQ(DrivenBodyEnterAnimated(record_, object_), 1);
  const DrivenBodyRecord& r = Record();
  ASSERT_EQ(r.element_count, 3);
  // Shape i carries id {3, 6, 1, 2}[i]; the element order is 2, 1, 3.
  const uint32_t want_shape[3] = {3, 2, 0};
  // Joint {1, 2} adds 2 and then 1. Joint {2, 3} adds 3 only, because 2 is already listed: an id
  // shared by two joints is one element.
  const uint8_t want_id[3] = {2, 1, 3};
  for (uint32_t e = 0; e < 3; ++e) {
    SCOPED_TRACE(e);
    EXPECT_EQ(r.element_ids[e], want_id[e]);
    EXPECT_EQ(r.kit_shapes[e], shapes_[want_shape[e]]);
    EXPECT_EQ(r.shape_holders[e], holders_[want_shape[e]]);
    EXPECT_EQ(r.nodes[e], nodes_[want_shape[e]]);
  }
  // Entry only refers to shapes the body already has. The element's own actor slot stays zero
  // here; DrivenBodyBuildActors is what fills it.
  EXPECT_EQ(r.actors[0], 0u);
}

TEST_F(DrivenBodyAnimatedTest, EntryFailsWithoutABodyOrAShapeForEveryElement) {
  enum Spoil { kNoRepresentationBit, kNotABody, kNoPhysicsLink, kIdWithoutShape, kNoKindTable };
  const std::pair<Spoil, const char*> cases[] = {{kNoRepresentationBit, "no linked representation"},
                                                 {kNotABody, "representation not a body"},
                                                 {kNoPhysicsLink, "no physics link"},
                                                 {kIdWithoutShape, "an element id no shape carries"},
                                                 {kNoKindTable, "no kind table"}};
  for (const auto& [spoil, name] : cases) {
    SCOPED_TRACE(name);
    // Each spoil edits shared state, so kind, body and table are set up afresh in every turn and
    // just one thing is wrong at a time.
    SetKind({{1, 2}}, 0b1);
    GiveBody({1, 2});
    Record().element_count = 0;
    Record().pending_carrier_id = 1;
    *g_element_kind_table = kinds_;
    switch (spoil) {
      case kNoRepresentationBit:
        Object(object_).type = Object(object_).type & ~objects::ObjectTypeBits::kPhysicsRep;
        break;
      case kNotABody:
        At<PhysicsBody>(body_).kind = 1;
        break;
      case kNoPhysicsLink:
        Object(object_).physics = 0;
        break;
      case kIdWithoutShape:
        // Elements 2 and 1 have shapes but 4 has none. A partial match counts as failure and must
        // leave element_count at 0.
        SetKind({{1, 2}, {2, 4}}, 0b11);
        break;
      case kNoKindTable:
        *g_element_kind_table = 0;
        break;
    }
    EXPECT_EQ(DrivenBodyEnterAnimated(record_, object_), 0);
    EXPECT_EQ(Record().element_count, 0);
    // The request is tried again next frame: the pending carrier waits for it.
    EXPECT_EQ(Record().pending_carrier_id, 1);
  }
}

TEST_F(DrivenBodyAnimatedTest, NoEnabledJointMeansNoElementsAndAQuietStep) {
  SetKind({{1, 2}}, 0);
  GiveBody({1, 2});
  // Having no elements is a success, unlike an id without a shape, which returns 0.
  ASSERT_EQ(DrivenBodyEnterAnimated(record_, object_), 1);
  EXPECT_EQ(Record().element_count, 0);
  EXPECT_TRUE(PostedBy([&] { DrivenBodyAnimatedStep(record_, object_); }).empty());
}

TEST_F(DrivenBodyAnimatedTest, EntryResolvesThePendingCarrierAndAlwaysClearsIt) {
  struct Case {
    uint8_t pending;
    uint8_t carrier;
  };
  // The carrier is an element index, not an id. The elements are 2, 1, so id 1 resolves to index 1
  // and id 2 to index 0. Id 9 matches nothing, which gives kDrivenNone but does not fail the
  // entry.
  for (const Case& k : {Case{1, 1}, Case{2, 0}, Case{9, kDrivenNone}}) {
    SCOPED_TRACE(int(k.pending));
    SetKind({{1, 2}}, 0b1);
    GiveBody({1, 2});
    Record().carrier = kDrivenNone;
    Record().pending_carrier_id = k.pending;
    ASSERT_EQ(DrivenBodyEnterAnimated(record_, object_), 1);
    EXPECT_EQ(Record().carrier, k.carrier);
    EXPECT_EQ(Record().pending_carrier_id, kDrivenNone);
  }
}

TEST_F(DrivenBodyAnimatedTest, EntryKeepsTheGroupsKitObjectOffEveryElementShape) {
  *g_controller_table = NewZeroed(sizeof(ControllerTable));
  const uint32_t position = NewVec({0, 0, 0});
  ControllerCreate(3, scene_, position, NewVec({1, 1, 1}), ControllerKind::kBox, 0.5f, 0.7f);
  const uint32_t controller = ControllerTableEntry(3);
  ASSERT_NE(controller, 0u);
  const uint32_t controller_shape = kit::KitActorGetShapes(kit::KitControllerGetActor(controller))[0];
  SetKind({{1, 2}}, 0b1);
  GiveBody({1, 2, 3});
  // The body names its controller indirectly: its controller field points to this record, whose
  // index 3 selects the table entry created above.
  const uint32_t group = NewZeroed(sizeof(ControllerRecord));
  At<ControllerRecord>(group).index = 3;
  At<PhysicsBody>(body_).controller = group;
  ASSERT_EQ(DrivenBodyEnterAnimated(record_, object_), 1);
  for (uint32_t i = 0; i < 2; ++i)
    EXPECT_EQ(kit::KitSceneGetShapePairFlags(scene_, controller_shape, shapes_[i]), kit::KitContactPairFlag::kIgnorePair);
  EXPECT_EQ(kit::KitSceneGetShapePairFlags(scene_, controller_shape, shapes_[2]), 0u) << "not an element";
}

TEST_F(DrivenBodyAnimatedTest, StepMovesEachShapeAndAOneShapeActorWithItsBone) {
  // Element order 2, 1, 4, 3: element 0 a dynamic actor of one shape, element 1 one of two shapes,
  // element 2 a holder without an actor record, element 3 a kinematic actor of one shape.
  SetKind({{1, 2}, {3, 4}}, 0b11);
  BodyActor kinematic;
  kinematic.kinematic = true;
  GiveBody({2, 1, 4, 3}, {BodyActor{}, BodyActor{}, BodyActor{}, kinematic});
  AddSecondShape(1);
  // Without an actor record there is no actor to move, so this element should post its shape pose
  // alone.
  At<PhysicsShapeRecord>(holders_[2]).actor_record = 0;
  ASSERT_EQ(DrivenBodyEnterAnimated(record_, object_), 1);
  ASSERT_EQ(Record().element_count, 4);
  SetTransform(Rotation(2, 0.4f, {1, 2, 3}));
  SetPose(0, Rotation(0, 0.3f, {0, 1, 0}));
  SetPose(1, Rotation(1, 0.6f, {2, 0, 1}));
  Matrix44 bones[4], poses[4];
  // The expected poses are worked out after SetTransform and SetPose and before the step, from the
  // same bones the step will see.
  DrivenBodyBoneMatrices(record_, object_, bones, 4);
  for (uint32_t e = 0; e < 4; ++e) ElementPoseFromBone(&poses[e], bones[e], Record().nodes[e]);

  const std::vector<Posted> posted = PostedBy([&] { DrivenBodyAnimatedStep(record_, object_); });
  std::vector<uint32_t> ids;
  for (const Posted& p : posted) ids.push_back(p.id);
  using Id = PhysicsCommandId;
  // Element 0 posts four commands, elements 1 and 2 one each, and element 3 two, eight in all. An
  // actor's pose comes before its shape's.
  EXPECT_EQ(ids, (std::vector<uint32_t>{Id::kActorSetPose, Id::kActorSetLinearVelocity, Id::kActorSetAngularVelocity,
                                        Id::kShapeSetGlobalPose, Id::kShapeSetGlobalPose, Id::kShapeSetGlobalPose,
                                        Id::kActorSetPose, Id::kShapeSetGlobalPose}));
  ASSERT_EQ(posted.size(), 8u);
  EXPECT_EQ(posted[0].words[0], ActorOf(body_, 0));
  for (uint32_t k = 1; k <= 3; ++k) {
    EXPECT_EQ(posted[1].words[k], Bits(0.0f));
    EXPECT_EQ(posted[2].words[k], Bits(0.0f));
  }
  // The kinematic actor is moved, but its velocities are not the step's to clear.
  EXPECT_EQ(posted[6].words[0], ActorOf(body_, 3));
  // Position in posted of each element's shape command, which is the last one that element posts.
  const uint32_t shape_moves[4] = {3, 4, 5, 7};
  for (uint32_t e = 0; e < 4; ++e) {
    SCOPED_TRACE(e);
    const Posted& p = posted[shape_moves[e]];
    // Shape commands name the holder in word 0, whereas the actor commands above name the kit
    // actor itself.
    EXPECT_EQ(p.words[0], Record().shape_holders[e]);
    // The matrix follows row by row from word 1, so the translation in row 3 starts at word 1 + 4
    // * 3 = 13.
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) EXPECT_EQ(p.words[1 + 4 * r + c], Bits(poses[e].m[r][c]));
    // The step must store the position it just posted: DrivenBodyBuildActors later derives an
    // element's starting velocity from the distance to it.
    EXPECT_EQ(float(Record().previous_positions[e].x), float(poses[e].m[3][0]));
    EXPECT_EQ(float(Record().previous_positions[e].y), float(poses[e].m[3][1]));
    EXPECT_EQ(float(Record().previous_positions[e].z), float(poses[e].m[3][2]));
  }
}

TEST_F(DrivenBodyAnimatedTest, APoseThatIsNotFiniteNeverReachesTheKit) {
  SetKind({{1, 2}}, 0b1);
  GiveBody({2, 1});
  ASSERT_EQ(DrivenBodyEnterAnimated(record_, object_), 1);
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  // One bone gets a bad rotation and the other a bad position, so both parts of a pose are
  // covered.
  math::Mat4f bad_rotation = Rotation(0, 0.3f, {1, 2, 3});
  bad_rotation[1][2] = nan;
  SetPose(0, bad_rotation);
  SetPose(1, Rotation(1, 0.2f, {inf, 0, 0}));
  const std::vector<Posted> posted = PostedBy([&] { DrivenBodyAnimatedStep(record_, object_); });
  // The step still posts commands for bad poses. Without this check, an empty list would pass the
  // loop unnoticed.
  ASSERT_FALSE(posted.empty());
  for (const Posted& p : posted) {
    SCOPED_TRACE(p.id);
    if (p.id != PhysicsCommandId::kShapeSetGlobalPose && p.id != PhysicsCommandId::kActorSetPose) continue;
    // Word 0 is a handle, whose bits mean nothing as a float, so the check starts at word 1.
    for (size_t k = 1; k < p.words.size(); ++k) EXPECT_TRUE(std::isfinite(std::bit_cast<float>(p.words[k]))) << k;
  }
}

}  // namespace
}  // namespace tarn::physics::test
