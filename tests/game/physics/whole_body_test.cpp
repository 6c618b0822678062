// Whole-body operations on a body of three actors (a shape each, the first two sharing actor 0
// for the pair test) and two joints on the stand-in: what each posts, the joints a detach
// releases at once, the node it resets, the joint query and the piece values behind shapes.
#include "game/physics/whole_body.h"

#include <gtest/gtest.h>

#include <bit>
#include <vector>

#include "game/characters/variant_records.h"
#include "game/objects/object_components.h"
#include "game/physics/body_definitions.h"
#include "game/physics/joint_records.h"
#include "game/physics/physics_body.h"
#include "game/physics/physics_rep.h"
#include "game/physics/physics_reports.h"
#include "game/render/pose_record.h"
#include "game/render/render_object.h"
#include "tests/game/physics/shape_record_fixture.h"

namespace tarn::physics {
namespace {

namespace kit = orvix::physics;
using Words = std::vector<uint32_t>;
using Id = PhysicsCommandId;

// Every test starts from a built body with one variant: shapes 0 and 1 belong to actor 0, shape 2
// to actor 1, and actor 2 has none. Joint k links actors k and k + 1, so actor 1 sits in both
// joints and actor 2 only in joint 1. The expected counts in the tests follow from this layout.
class WholeBodyTest : public test::ShapeRecordTest {
 protected:
  void SetUp() override {
    ShapeRecordTest::SetUp();
    // A fatal failure in the base set-up only returns from that function, so without this check
    // the lines below would run on a half-made fixture.
    if (HasFatalFailure()) return;
    object_ = NewShapedObject();
    for (int i = 0; i < 3; ++i) AddEntry(object_, ShapeEntryKind::kSphere, {float(i), 0, 0, 0.25f});
    definition_ = Entry20ArrayCreate(1);
    ASSERT_NE(definition_, 0u);
    // This has to come before the two loops, which write through the variant's entry arrays with
    // strides of 12, 16 and 100 bytes.
    VariantRecordInit(At<BodyDefinition>(definition_).variants, 3, 3, 2);
    const uint8_t shape_actor[3] = {0, 0, 1};
    for (uint8_t i = 0; i < 3; ++i) {
      ShapeDescriptorEntry& s = At<ShapeDescriptorEntry>(Variant().shape_entries + 12u * i);
      s.actor = shape_actor[i];
      s.argument = i;
      At<ActorDescriptor>(Variant().actor_entries + 16u * i).node = i;  // actor i places by piece i
    }
    for (uint8_t k = 0; k < 2; ++k) {
      JointDescriptor& j = At<JointDescriptor>(Variant().joint_entries + 100u * k);
      j.kind = JointDescriptorKind::kSpherical;
      j.first_actor = k;
      j.second_actor = uint8_t(k + 1);
    }
    const uint32_t description = NewZeroed(sizeof(PhysicsBody));
    At<PhysicsBody>(description).definition = definition_;
    body_ = PhysicsRepCreate(description);
    ASSERT_NE(body_, 0u);
    PhysicsBodyBuildVariant(body_ + kBodyVariantSlotsOffset, definition_, 0, object_);
    // Recording starts only after the build, and the list is emptied once, so the first Commands()
    // of a test holds nothing but what the test itself posted.
    At<PhysicsCommandList>(list_).recording = 1;
    Commands();
  }
  BodyVariant& Variant() { return At<BodyVariant>(At<BodyDefinition>(definition_).variants); }
  PhysicsBody& B() { return At<PhysicsBody>(body_); }
  // This is the address of the game's record, while Actor(i) is the kit actor stored in it. The
  // commands differ in which one they carry: collision posts name the record; mass, sleep and body
  // flag posts name the kit actor.
  uint32_t ActorRecord(uint32_t i) { return At<be<uint32_t>>(B().actor_slots + 4 * i); }
  uint32_t Actor(uint32_t i) { return At<PhysicsActorRecord>(ActorRecord(i)).actor; }
  uint32_t ShapeRecord(uint32_t i) { return At<be<uint32_t>>(B().shape_slots + 4 * i); }
  uint32_t JointRecord(uint32_t k) { return At<be<uint32_t>>(B().joint_slots + 4 * k); }
  // The recorded commands, each {id, payload words...}; the recording emptied.
  std::vector<Words> Commands() {
    core::U32Vector& v = At<PhysicsCommandList>(list_).words;
    std::vector<Words> out;
    // The list is one flat run of words without separators, so the payload length of each id is
    // what finds the next command. A kActorSetMass has five payload words, so the command after it
    // starts six words on.
    for (uint32_t i = 0; i < uint32_t(v.count);) {
      const uint32_t id = At<be<uint32_t>>(v.data + 4 * i);
      Words c{id};
      for (uint32_t w = 0; w < PhysicsCommandWords(id); ++w) c.push_back(At<be<uint32_t>>(v.data + 4 * (i + 1 + w)));
      out.push_back(c);
      i += 1 + PhysicsCommandWords(id);
    }
    v.count = 0;
    return out;
  }
  static uint32_t F(float f) { return std::bit_cast<uint32_t>(f); }

  uint32_t object_ = 0, definition_ = 0, body_ = 0;
};

TEST_F(WholeBodyTest, MassCollisionAndFrozenRotationArePostedPerActor) {
  const uint32_t bare = NewZeroed(sizeof(PhysicsActorRecord));  // a record without a kit actor
  // Byte 8 is slot 2, so the record built for actor 2 is replaced and slots 0 and 1 stay as they
  // were.
  At<be<uint32_t>>(B().actor_slots + 8) = bare;
  BodySetTotalMass(body_, 7.5f);
  // 7.5 / 3 = 2.5: the record without a kit actor still counts in the divisor. Sharing among the
  // two actors that get a post would give 3.75.
  const uint32_t m = F(2.5f);
  EXPECT_EQ(Commands(), (std::vector<Words>{{Id::kActorSetMass, Actor(0), m, m, m, m},
                                            {Id::kActorSetMass, Actor(1), m, m, m, m}}))
      << "a third of the total; none for the record without a kit actor";

  const uint32_t extra = NewZeroed(sizeof(PhysicsActorRecord));
  B().extra_actor = extra;
  At<be<uint32_t>>(B().actor_slots + 4) = 0;  // an empty slot
  BodySetCollision(body_, 1);
  std::vector<Words> posted = Commands();
  // The slots now hold record 0, null and the bare record. The bare one is posted here although
  // the mass call passed it over, because this command needs only the record. The extra record
  // comes last.
  ASSERT_EQ(posted.size(), 3u) << "the two non-null slots and the extra record";
  EXPECT_EQ(posted[0][1], ActorRecord(0));
  EXPECT_EQ(posted[1][1], bare);
  EXPECT_EQ(posted[2][1], extra);
  for (const Words& c : posted) EXPECT_EQ(c[0], Id::kActorSetCollision);

  BodyFreezeRotation(body_, 0);
  // Slot 1 is empty, and neither the bare nor the extra record has a kit actor, so actor 0 alone
  // is named, with a separate post for each flag.
  EXPECT_EQ(Commands(), (std::vector<Words>{{Id::kActorClearBodyFlag, Actor(0), 0x10}, {Id::kActorClearBodyFlag, Actor(0), 0x20}}));
  B().extra_actor = 0;
}

// Actor 1 held by both joints: both are released at once through the scene, the other posts
// wait in the recording, and the node of its piece is reset to its rest rotation.
TEST_F(WholeBodyTest, DetachingAnActorReleasesItsJointsAndResetsItsNode) {
  Object(object_).type = Object(object_).type | objects::ObjectTypeBits::kRenderObject;
  const uint32_t render = NewZeroed(sizeof(render::RenderObject));
  const uint32_t pose = NewZeroed(sizeof(render::PoseRecord));
  const uint32_t matrices = NewZeroed(3 * render::kPoseMatrixSize);
  // The node is found by going from the object to its render object, then the pose, then the
  // matrix array, so each link is filled in by hand.
  Object(object_).render = render;
  At<render::RenderObject>(render).pose = pose;
  At<render::PoseRecord>(pose).node_count = 3;
  At<render::PoseRecord>(pose).node_matrices = matrices;
  // Actor 1 names piece 1, and the piece names node 2. The two indices differ, so a reset that
  // used the piece index as the node would touch the wrong matrix.
  ShapeEntry& piece = Entry(object_, 1);
  piece.flags = uint16_t(piece.flags | ShapeEntryFlags::kNodeAttached);
  piece.node = 2;
  math::Matrix44& node = At<math::Matrix44>(matrices + 2 * render::kPoseMatrixSize);
  // The elements become 10 to 25, all different and none zero, so any element that is reset or
  // kept can be told apart afterwards.
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) node.m[r][c] = float(10 + 4 * r + c);
  const uint32_t joint0 = At<PhysicsHandle>(JointRecord(0)).joint;
  ASSERT_NE(joint0, 0u);
  const uint32_t joints_before = kit::KitLiveObjectCount(kit::KitObjectKind::kJoint);

  BodyDetachActor(body_, object_, 1, 0);
  EXPECT_EQ(kit::KitLiveObjectCount(kit::KitObjectKind::kJoint), joints_before - 2);
  for (uint32_t k = 0; k < 2; ++k) {
    EXPECT_EQ(At<PhysicsHandle>(JointRecord(k)).released, 1) << k;
    EXPECT_EQ(At<PhysicsHandle>(JointRecord(k)).joint, 0u) << k;
  }
  // The whole list is compared, so this also shows that no joint release went through the
  // recording.
  EXPECT_EQ(Commands(), (std::vector<Words>{{Id::kActorSetCollision, ActorRecord(1), 0},
                                            {Id::kActorSleep, Actor(1)},
                                            {Id::kActorRaiseBodyFlag, Actor(1), 0x80}}));
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(float(node.m[r][c]), r == c ? kDetachNodeDiagonal : 0.0f) << r << c;
  // Row 3 was filled with 10 + 4 * 3 + c, which is 22, 23 and 24 for the translation.
  for (int c = 0; c < 3; ++c) EXPECT_EQ(float(node.m[3][c]), float(22 + c)) << "the translation stays";
  EXPECT_EQ(float(node.m[3][3]), kDetachNodeCorner);
  EXPECT_EQ(At<PhysicsActorRecord>(ActorRecord(1)).flags & PhysicsActorFlags::kNoReadBack, PhysicsActorFlags::kNoReadBack);

  // The first detach left kNoReadBack set, so finding it clear now means that a last argument of 1
  // removes the flag and does not merely skip setting it.
  BodyDetachActor(body_, object_, 1, 1);
  EXPECT_EQ(At<PhysicsActorRecord>(ActorRecord(1)).flags & PhysicsActorFlags::kNoReadBack, 0) << "kept";
  // The posts of the second detach are dropped here; otherwise the check for an empty list below
  // would see them.
  Commands();
  BodyDetachActor(body_, object_, 3, 0);
  EXPECT_TRUE(Commands().empty()) << "an index past the actors is left alone";
  piece.node = 3;  // past the pose's nodes
  // The reset left 0 in this element. The 5 would be lost if the out-of-range node 3 were brought
  // back to node 2, the last one the pose has.
  node.m[0][1] = 5.0f;
  BodyDetachActor(body_, object_, 1, 0);
  EXPECT_EQ(float(node.m[0][1]), 5.0f);
}

TEST_F(WholeBodyTest, PairCollisionPostsEveryOrderedPairOfTheActorsShapes) {
  BodySetPairCollision(body_, object_, 0, 0, 1);
  const uint32_t system = system_;
  // A shape is not paired with itself, which leaves (0, 1) and (1, 0). The flag is the first byte
  // of its big-endian word, so 1 reads as 0x01000000.
  EXPECT_EQ(Commands(), (std::vector<Words>{{Id::kShapePairSetCollision, system, ShapeRecord(0), ShapeRecord(1), 0x01000000},
                                            {Id::kShapePairSetCollision, system, ShapeRecord(1), ShapeRecord(0), 0x01000000}}));
  BodySetPairCollision(body_, object_, 0, 1, 0);
  // Two shapes times one gives 2 posts. Posting the reverse order as well would give 4.
  EXPECT_EQ(Commands().size(), 2u) << "shapes 0 and 1 of actor 0 against shape 2 of actor 1";
}

TEST_F(WholeBodyTest, JointQueryGivesTheStateAndTheJoinedSlots) {
  const uint32_t out = NewZeroed(sizeof(math::Vec3));
  BodyJointQuery(body_, 1, out);
  // This reference looks straight into the output record, so it shows the result of each later
  // query too.
  const math::Vec3& v = At<math::Vec3>(out);
  EXPECT_EQ(float(v.x), float(kit::KitJointState::kSimulating));
  EXPECT_EQ(float(v.y), 1.0f);
  EXPECT_EQ(float(v.z), 2.0f);
  // Actor 2 is held by joint 1 alone, so this releases just the joint being queried. The output
  // still holds 1 and 2 from before, so a zero sum means the fallback was written over them.
  BodyDetachActor(body_, object_, 2, 1);
  BodyJointQuery(body_, 1, out);
  EXPECT_EQ(float(v.x) + float(v.y) + float(v.z), 0.0f) << "a released joint answers the fallback";
  BodyJointQuery(body_, 9, out);
  EXPECT_EQ(float(v.x) + float(v.y) + float(v.z), 0.0f);
}

// Tagged shapes read their piece's values; untagged ones the owner element's variant record.
TEST_F(WholeBodyTest, PieceValuesComeFromThePieceOrTheOwnersVariantRecord) {
  ShapeEntry& piece = Entry(object_, 0);
  // The eight ids become 100 to 107, so a result tells which element was read.
  for (uint16_t i = 0; i < 8; ++i) piece.ids[i] = uint16_t(100 + i);
  EXPECT_EQ(ShapeSlotPieceValue(body_, 0, 3, 0), 103u);
  EXPECT_EQ(ShapeSlotPieceValue(body_, 0, 9, 0), 107u) << "element 9 reads 7";
  EXPECT_EQ(ShapeSlotPieceValue(body_, 7, 0, 0), kNoPieceValue) << "no slot";

  // Rows {r * 10 + c}; the map sends index 0 to row 1 and index 1 past the rows.
  const uint32_t rows = NewZeroed(2 * 16);
  for (uint16_t r = 0; r < 2; ++r)
    for (uint16_t c = 0; c < 8; ++c) At<be<uint16_t>>(rows + 16 * r + 2 * c) = uint16_t(10 * r + c);
  // The lookup for an untagged shape runs from the object's owner slot to the held list, the
  // element chosen by the shape's mesh_index, its variant record, the index map, and at last a row
  // and column of this table.
  const uint32_t table = NewZeroed(sizeof(characters::VariantRowTable));
  At<characters::VariantRowTable>(table).rows = rows;
  At<characters::VariantRowTable>(table).row_count = 2;
  const uint32_t map = NewZeroed(4);
  At<be<uint16_t>>(map) = 1;
  At<be<uint16_t>>(map + 2) = 9;
  const uint32_t record = NewZeroed(sizeof(characters::VariantRecord));
  At<characters::VariantRecord>(record).index_map = map;
  At<characters::VariantRecord>(record).entry_count = 2;
  At<characters::VariantRecord>(record).row_table = table;
  const uint32_t elements = NewZeroed(8);
  // Element 0 stays null and element 1 holds the record, which gives mesh_index 0, 1 and 2 three
  // different outcomes.
  At<be<uint32_t>>(elements + 4) = record;
  const uint32_t list = NewZeroed(sizeof(objects::OwnerElementList));
  At<objects::OwnerElementList>(list).count = 2;
  At<objects::OwnerElementList>(list).elements = elements;
  const uint32_t slot = NewZeroed(sizeof(objects::RefSlot));
  At<objects::RefSlot>(slot).held = list;
  Object(object_).owner = slot;
  PhysicsShapeRecord& s = R(ShapeRecord(2));
  // Clearing the tag sends shape 2 to the owner's record instead of its piece.
  s.list_entry = kShapeTagUnset;
  s.mesh_index = 1;
  struct Case {
    const char* name;
    uint16_t record_index;
    uint32_t element;
    uint32_t want;
  };
  // For the third case, record index 1 maps to row 9; the table has two rows, so row 1 is read,
  // and element 2 gives 10 * 1 + 2 = 12. In the last case index 2 equals entry_count and has no
  // map entry.
  const Case cases[] = {
      {"row 1, element 4", 0, 4, 14},
      {"element 9 reads 7", 0, 9, 17},
      {"a row past the table reads the last", 1, 2, 12},
      {"an index past the map", 2, 0, kNoPieceValue},
  };
  for (const Case& c : cases) EXPECT_EQ(ShapeSlotPieceValue(body_, 2, c.element, c.record_index), c.want) << c.name;
  s.mesh_index = 2;
  EXPECT_EQ(ShapeSlotPieceValue(body_, 2, 0, 0), kNoPieceValue) << "a key past the owner's elements";
  s.mesh_index = 0;
  EXPECT_EQ(ShapeSlotPieceValue(body_, 2, 0, 0), kNoPieceValue) << "an empty element";
}

}  // namespace
}  // namespace tarn::physics
