/*
 * Lays out a body, its definition and its slot arrays by hand and checks what the variant
 * accessors return from them. The body's variant number picks a record in the definition, that
 * record's counts bound the body's actor, shape and joint arrays, and the slots hold the addresses
 * returned. SetUp builds one complete body, then each test changes a piece of it and asks again.
 * Anything that cannot be reached must come back as a neutral answer: 0 for a slot or count,
 * kNoActorIndex for an actor index, the identity for a matrix.
 */
#include "game/physics/variant_accessors.h"

#include <gtest/gtest.h>

#include <functional>

#include "game/math/types.h"
#include "game/physics/body_definitions.h"
#include "game/physics/physics_body.h"
#include "game/physics/physics_shape_record.h"
#include "orvix/physics/kit.h"
#include "tests/support/game_object_fixture.h"
#include "tests/support/kit_scene.h"

namespace tarn::physics {
namespace {

namespace kit = orvix::physics;
using orvix::be;

// A body on variant 0 of a two-variant definition: three actors (slot 1 empty), three shapes whose
// entries belong to actors 2, 0 and 1 (shapes 1 and 2 share tag 7 and key 4) and two joints. The
// actor array has a fourth word past the count: a posed actor that no accessor may reach.
class VariantAccessorsTest : public test::GameObjectTest {
 protected:
  void SetUp() override {
    GameObjectTest::SetUp();
    // A fatal assertion in the base SetUp only leaves that function, so this one has to stop by
    // itself.
    if (HasFatalFailure()) return;
    kit::KitReset();
    scene_ = test::NewKitScene();
    definition_ = Entry20ArrayCreate(2);
    ASSERT_NE(definition_, 0u);
    // The counts are actors, shapes and joints. The second variant's differ, so switching variants
    // changes the answers.
    VariantRecordInit(Variant(0), 3, 3, 2);
    VariantRecordInit(Variant(1), 1, 0, 0);
    const uint8_t owners[] = {2, 0, 1};
    // Entries are 12 bytes apart: shape 2's owner is written in the entry at offset 24.
    for (uint32_t i = 0; i < 3; ++i) At<ShapeDescriptorEntry>(VariantRec(0).shape_entries + 12 * i).actor = owners[i];

    // The scene must exist by now, because each actor record adds a kit actor to scene_.
    actor0_ = NewActorRecord({4, 5, 6});
    actor2_ = NewActorRecord({0, 0, 0});
    hidden_actor_ = NewActorRecord({9, 9, 9});
    shapes_[0] = NewShapeRecord(0, 3, 9);
    shapes_[1] = NewShapeRecord(1, 7, 4);
    shapes_[2] = NewShapeRecord(2, 7, 4);
    joints_[0] = NewZeroed(84);
    joints_[1] = NewZeroed(84);

    body_ = NewZeroed(sizeof(PhysicsBody));
    PhysicsBody& b = Body();
    b.definition = definition_;
    // The fourth word is a usable record rather than 0, so reading past the count gives a visibly
    // wrong answer instead of one that looks like an empty slot.
    b.actor_slots = Words({actor0_, 0, actor2_, hidden_actor_});
    b.shape_slots = Words({shapes_[0], shapes_[1], shapes_[2]});
    b.joint_slots = Words({joints_[0], joints_[1]});
    out_ = NewZeroed(sizeof(math::Matrix44));
  }
  void TearDown() override {
    kit::KitReset();
    GameObjectTest::TearDown();
  }

  PhysicsBody& Body() { return At<PhysicsBody>(body_); }
  // Variant records are 20 bytes apart. The address comes from definition_, so it still finds
  // these records after a test points the body at another definition.
  uint32_t Variant(uint32_t i) { return At<BodyDefinition>(definition_).variants + 20 * i; }
  BodyVariant& VariantRec(uint32_t i) { return At<BodyVariant>(Variant(i)); }

  uint32_t Words(std::initializer_list<uint32_t> words) {
    const uint32_t block = NewZeroed(uint32_t(4 * words.size()));
    uint32_t i = 0;
    for (uint32_t w : words) At<be<uint32_t>>(block + 4 * i++) = w;
    return block;
  }
  // An actor record whose kit actor is dynamic and placed at position, turned a quarter about z.
  uint32_t NewActorRecord(kit::KitVec3 position) {
    const uint32_t actor = test::AddKitDynamicActor(scene_, 1.0f);
    // Only the x and y cells are written; the z axis keeps the pose's default, which the matrix
    // test expects to be unturned.
    kit::KitPose pose;
    pose.rotation[0][0] = 0;
    pose.rotation[0][1] = -1;
    pose.rotation[1][0] = 1;
    pose.rotation[1][1] = 0;
    pose.position = position;
    kit::KitActorSetGlobalPose(actor, pose);
    const uint32_t record = NewZeroed(sizeof(PhysicsActorRecord));
    At<PhysicsActorRecord>(record).actor = actor;
    return record;
  }
  uint32_t NewShapeRecord(uint8_t slot_index, uint8_t tag, uint8_t key) {
    const uint32_t record = NewZeroed(sizeof(PhysicsShapeRecord));
    At<PhysicsShapeRecord>(record).slot_index = slot_index;
    At<PhysicsShapeRecord>(record).list_entry = tag;
    At<PhysicsShapeRecord>(record).mesh_index = key;
    return record;
  }
  bool OutIsIdentity() {
    const math::Matrix44& m = At<math::Matrix44>(out_);
    for (int r = 0; r < 4; ++r) {
      for (int c = 0; c < 4; ++c) {
        if (float(m.m[r][c]) != (r == c ? 1.0f : 0.0f)) return false;
      }
    }
    return true;
  }
  // No cell of the identity is 3, so a cell the accessor fails to write makes OutIsIdentity false.
  void FillOut() {
    math::Matrix44& m = At<math::Matrix44>(out_);
    for (auto& row : m.m) {
      for (auto& v : row) v = 3.0f;
    }
  }

  uint32_t scene_ = 0, definition_ = 0, body_ = 0, out_ = 0;
  uint32_t actor0_ = 0, actor2_ = 0, hidden_actor_ = 0;
  uint32_t shapes_[3] = {}, joints_[2] = {};
};

TEST_F(VariantAccessorsTest, EveryAccessorAnswersNeutrallyForWhatTheBodyLacks) {
  const uint32_t bare_definition = Entry20ArrayCreate(0);
  // A count of 1 lets variant index 0 pass the bound, so only the null record array is left to
  // stop the lookup.
  At<BodyDefinition>(bare_definition).variant_count = 1;
  At<BodyDefinition>(bare_definition).variants = 0;
  struct Case {
    const char* name;
    std::function<void(PhysicsBody&)> take_away;
    // The counts live in the definition, so losing it clears all four. A missing array clears just
    // the answers read from that array.
    bool actors, shapes, joints, variant;  // what is still there to answer from
  } cases[] = {
      {"complete", [](PhysicsBody&) {}, true, true, true, true},
      {"no definition", [](PhysicsBody& b) { b.definition = 0; }, false, false, false, false},
      {"no actor array", [](PhysicsBody& b) { b.actor_slots = 0; }, false, true, true, true},
      {"no shape array", [](PhysicsBody& b) { b.shape_slots = 0; }, true, false, true, true},
      {"no joint array", [](PhysicsBody& b) { b.joint_slots = 0; }, true, true, false, true},
      {"variant index at the count", [](PhysicsBody& b) { b.variant = 2; }, false, false, false, false},
      {"variant index far past", [](PhysicsBody& b) { b.variant = 200; }, false, false, false, false},
      {"definition without records", [&](PhysicsBody& b) { b.definition = bare_definition; }, false, false, false,
       false},
  };
  // Restored before each case, so one case's removal does not carry into the next.
  const PhysicsBody complete = Body();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Body() = complete;
    c.take_away(Body());
    EXPECT_EQ(GetVariantSlotA0(body_), c.actors ? 3u : 0u);
    EXPECT_EQ(GetVariantSlotA(body_, 2), c.actors ? actor2_ : 0u);
    EXPECT_EQ(GetVariantSlotCountB(body_), c.shapes ? 3u : 0u);
    EXPECT_EQ(GetVariantSlotB(body_, 1), c.shapes ? shapes_[1] : 0u);
    EXPECT_EQ(GetVariantSlotC(body_, 1), c.joints ? joints_[1] : 0u);
    EXPECT_EQ(FindVariantSlotBByTag(body_, 7), c.shapes ? shapes_[1] : 0u);
    EXPECT_EQ(FindVariantSlotBByKey(body_, 9), c.shapes ? shapes_[0] : 0u);
    // The actor index reads the variant's entries, not the body's arrays.
    EXPECT_EQ(ShapeSlotActorIndex(body_, shapes_[2]), c.variant ? 1u : kNoActorIndex);
    // Filled first, so the identity must be written by the call and cannot be left over from the
    // previous case.
    FillOut();
    PhysicsBodyActorMatrix(body_, 0, out_);
    // Actor 0 is turned and stands at (4, 5, 6), so a matrix that was really read cannot pass for
    // the identity.
    EXPECT_EQ(OutIsIdentity(), !c.actors);
  }
  EXPECT_EQ(GetVariantSlotA0(0) + GetVariantSlotCountB(0), 0u);
  EXPECT_EQ(ShapeSlotActorIndex(0, shapes_[0]), kNoActorIndex);
}

TEST_F(VariantAccessorsTest, TheVariantsCountsBoundTheIndexAndOnlyItsLowByteCounts) {
  EXPECT_EQ(GetVariantSlotA(body_, 3), 0u) << "the word past the count is not a slot";
  EXPECT_EQ(GetVariantSlotB(body_, 3), 0u);
  EXPECT_EQ(GetVariantSlotC(body_, 2), 0u);
  EXPECT_EQ(GetVariantSlotA(body_, 1), 0u) << "an empty slot is given as it is";
  uint32_t wide = 0x102;  // a caller's wider word
  // 0x102 is 258, past the count of 3, but its low byte is 2 and names the third slot.
  EXPECT_EQ(GetVariantSlotA(body_, wide), actor2_);
  Body().variant = 1;
  EXPECT_EQ(GetVariantSlotA0(body_), 1u) << "the current variant's count";
  // The array still holds actor2_ at slot 2, but the second variant's count of 1 hides it.
  EXPECT_EQ(GetVariantSlotA(body_, 2), 0u);

  // A variant of 255 actors: 254 is the last slot, 255 is past it.
  VariantRecordInit(Variant(1), 255, 0, 0);
  // One word more than the count, so slot 255 can be read and holds a marker that would show up if
  // the bound were off by one.
  const uint32_t slots = NewZeroed(4 * 256);
  At<be<uint32_t>>(slots + 4 * 254) = 0xAAAA;
  At<be<uint32_t>>(slots + 4 * 255) = 0xBBBB;
  At<be<uint32_t>>(slots + 4 * 5) = 0x5555;
  Body().actor_slots = slots;
  EXPECT_EQ(GetVariantSlotA(body_, 254), 0xAAAAu);
  EXPECT_EQ(GetVariantSlotA(body_, 255), 0u);
  // The low byte of 0x105 is 5. The whole word, 261, would fail even against a count of 255.
  uint32_t index = 0x105;
  EXPECT_EQ(GetVariantSlotA(body_, index), 0x5555u);
}

TEST_F(VariantAccessorsTest, TheSearchesTakeTheLowestNonEmptyMatch) {
  EXPECT_EQ(FindVariantSlotBByTag(body_, 7), shapes_[1]);
  EXPECT_EQ(FindVariantSlotBByKey(body_, 4), shapes_[1]);
  EXPECT_EQ(FindVariantSlotBByTag(body_, 4), 0u) << "a key is not a tag";
  EXPECT_EQ(FindVariantSlotBByKey(body_, 3), 0u) << "a tag is not a key";
  // Offset 4 is slot 1, the lower of the two matches.
  At<be<uint32_t>>(Body().shape_slots + 4) = 0;
  EXPECT_EQ(FindVariantSlotBByTag(body_, 7), shapes_[2]) << "empty slots are passed over";
  EXPECT_EQ(FindVariantSlotBByKey(body_, 4), shapes_[2]);
  // Slots 0 and 1 remain in range: the first has tag 3 and the second is empty, so the match in
  // slot 2 is out of reach.
  VariantRec(0).shape_count = 2;
  EXPECT_EQ(FindVariantSlotBByTag(body_, 7), 0u) << "the count bounds the search";
}

TEST_F(VariantAccessorsTest, ShapeSlotActorIndexReadsTheRecordsEntry) {
  EXPECT_EQ(ShapeSlotActorIndex(body_, shapes_[0]), 2u);
  EXPECT_EQ(ShapeSlotActorIndex(body_, shapes_[1]), 0u);
  EXPECT_EQ(ShapeSlotActorIndex(body_, 0), kNoActorIndex);
  // 3 equals the shape count, the first index that must be refused.
  At<PhysicsShapeRecord>(shapes_[1]).slot_index = 3;
  EXPECT_EQ(ShapeSlotActorIndex(body_, shapes_[1]), kNoActorIndex) << "an entry past the shape count";
  VariantRec(0).shape_entries = 0;
  EXPECT_EQ(ShapeSlotActorIndex(body_, shapes_[0]), kNoActorIndex) << "a variant without its entries";
}

TEST_F(VariantAccessorsTest, TheActorMatrixIsTheKitPoseInRowsOrTheIdentity) {
  PhysicsBodyActorMatrix(body_, 0, out_);
  const math::Matrix44& m = At<math::Matrix44>(out_);
  // The kit's quarter turn takes x to y: the game's row 0 is (0, 1, 0).
  EXPECT_NEAR(m.m[0][1], 1.0f, 1e-6f);
  // Kit columns become game rows: the -1 at the kit's row 0, column 1 lands in row 1, column 0.
  // The translation goes into row 3.
  EXPECT_NEAR(m.m[1][0], -1.0f, 1e-6f);
  EXPECT_NEAR(m.m[2][2], 1.0f, 1e-6f);
  EXPECT_EQ(float(m.m[3][0]), 4.0f);
  EXPECT_EQ(float(m.m[3][1]), 5.0f);
  EXPECT_EQ(float(m.m[3][2]), 6.0f);
  EXPECT_EQ(float(m.m[3][3]), 1.0f);
  for (uint8_t index : {uint8_t(1), uint8_t(3)}) {  // an empty slot; the posed word past the count
    SCOPED_TRACE(index);
    // Refilled on each pass, since the pass before leaves an identity in the buffer.
    FillOut();
    PhysicsBodyActorMatrix(body_, index, out_);
    EXPECT_TRUE(OutIsIdentity());
  }
}

}  // namespace
}  // namespace tarn::physics
