// Actor and shape records from a variant's entries: the commands an actor entry posts, in order,
// the record flags it sets, and the actor a shape entry lands on.
#include "game/physics/variant_entry_creation.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <vector>

#include "game/math/matrix_product.h"
#include "game/math/ufloat16.h"
#include "game/objects/object_components.h"
#include "game/physics/actor_queries.h"
#include "game/physics/body_definitions.h"
#include "game/physics/physics_actor_records.h"
#include "game/physics/physics_command_dispatch.h"
#include "tests/game/physics/shape_record_fixture.h"

namespace tarn::physics {
namespace {

namespace kit = orvix::physics;
using objects::ObjectTypeBits;
using test::F;

using Id = PhysicsCommandId;

// Builds entries and slot blocks for ActorEntryCreateActor and VariantShapeCreate. Tests of posted
// commands call Record() before the creation, walk the words from Recorded() with Payload, and,
// when they loop, replay the list and switch recording off before the next case.
class VariantEntryCreationTest : public test::ShapeRecordTest {
 protected:
  // Fields a test does not set stay zero, including the damping, the velocities and the mass
  // entry's index.
  uint32_t NewActorEntry(uint8_t flags) {
    const uint32_t entry = NewZeroed(sizeof(ActorDescriptor));
    At<ActorDescriptor>(entry).flags = flags;
    return entry;
  }
  ActorDescriptor& Actor(uint32_t entry) { return At<ActorDescriptor>(entry); }
  PhysicsActorRecord& A(uint32_t record) { return At<PhysicsActorRecord>(record); }

  // A VariantSlots block whose actor array holds actors.
  uint32_t NewSlots(const std::vector<uint32_t>& actors) {
    const uint32_t slots = NewZeroed(sizeof(VariantSlots));
    // The extra word gives an empty actor list an array too, so the case without actors depends on
    // the count and not on a null pointer.
    const uint32_t array = NewZeroed(uint32_t(4 * actors.size() + 4));
    for (size_t i = 0; i < actors.size(); ++i) At<be<uint32_t>>(array + 4 * uint32_t(i)) = actors[i];
    At<VariantSlots>(slots).actor_slots = array;
    return slots;
  }
  // The default reference has all bits set; a mesh shape takes its node tag from the low byte.
  uint32_t NewShapeEntry(uint8_t actor, uint8_t flags, uint8_t argument, uint32_t reference = 0xFFFFFFFF) {
    const uint32_t entry = NewZeroed(sizeof(ShapeDescriptorEntry));
    ShapeDescriptorEntry& e = At<ShapeDescriptorEntry>(entry);
    e.actor = actor;
    e.flags = flags;
    e.argument = argument;
    e.reference = reference;
    return entry;
  }
  uint32_t NewBareActor(math::Vec3f at) {
    // Row-vector layout: the rows are the axes and row 3 is the position, so the actor stands
    // unturned at the given point.
    const uint32_t pose = NewMatrix({{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {at.x, at.y, at.z, 1}});
    return PhysicsActorRecordCreateBare(0, pose);
  }
  // The object's single collision mesh.
  void GiveMesh(uint32_t object) {
    const uint32_t set = NewZeroed(sizeof(objects::RefSlot));
    const uint32_t list = NewZeroed(sizeof(objects::OwnerElementList));
    At<objects::RefSlot>(set).selected = NewMeshSource();
    At<objects::RefSlot>(set).held = list;
    At<objects::OwnerElementList>(list).count = 1;
    Object(object).owner = set;
    // The bit is added to the type rather than replacing it, so a position-form object keeps
    // kPlaced and is still read as a bare position.
    Object(object).type = Object(object).type | ObjectTypeBits::kOwnerLink;
  }
};

// The recorded words of one command after id at position i; its payload words.
std::vector<uint32_t> Payload(const std::vector<uint32_t>& words, size_t& i) {
  const uint32_t id = words.at(i++);
  // The count covers the payload without the id, so i ends on the next command's id.
  const uint32_t n = PhysicsCommandWords(id);
  std::vector<uint32_t> p(words.begin() + long(i), words.begin() + long(i + n));
  i += n;
  return p;
}

// The mass goes out twice: first as a constant with the other settings, then from the mass entry,
// after the pose.
TEST_F(VariantEntryCreationTest, AnActorEntryPostsItsSettingsInOrder) {
  const uint32_t object = NewShapedObject({{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {4, 5, 6, 1}});
  const uint8_t mass_entry = AddEntry(object, ShapeEntryKind::kSphere, {0, 0, 0, 1});
  struct Case {
    const char* name;
    uint8_t flags, linear, angular;
    uint16_t max_angular, sleep_linear, sleep_angular;
    // The kit's flag disables gravity, so the entry bit that asks for gravity, 0x02, clears it,
    // and an entry without that bit raises it. Flag 2 works the direct way: entry bit 0x40 raises
    // it.
    uint32_t gravity_id, flag2_id;
    float expected_max_angular, expected_sleep_linear;
  } cases[] = {
      // A stored 0 is the zero constant, not the format's smallest value.
      {"zeros", 0x00, 0, 0, 0, 0, 0, Id::kActorRaiseBodyFlag, Id::kActorClearBodyFlag, kPhysicsZero, kPhysicsZero},
      // 0x7C00: exponent field 31 + 96 = 127, so 1; 0x7E00 adds half of the mantissa.
      {"gravity and flag 2", 0x42, 255, 51, 0x7C00, 0x7E00, 0x8000, Id::kActorClearBodyFlag, Id::kActorRaiseBodyFlag,
       1.0f, 1.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t entry = NewActorEntry(c.flags);
    ActorDescriptor& e = Actor(entry);
    e.linear_damping = c.linear;
    e.angular_damping = c.angular;
    e.max_angular_velocity.bits = c.max_angular;
    e.sleep_linear_velocity.bits = c.sleep_linear;
    e.sleep_angular_velocity.bits = c.sleep_angular;
    e.mass_entry = mass_entry;
    Record();
    // Words already in the list are skipped, so the comparison begins at this creation's first
    // command.
    const size_t start = Recorded().size();
    const uint32_t record = ActorEntryCreateActor(0, entry, object);
    ASSERT_NE(record, 0u);
    const uint32_t actor = A(record).actor;
    ASSERT_NE(actor, 0u);
    EXPECT_EQ(uint32_t(A(record).owner), object);

    const std::vector<uint32_t> words = Recorded();
    size_t i = start;
    // Payload takes its length from the id actually found, so after an unexpected command the
    // later comparisons still start on a command boundary. The assertion inside leaves only the
    // lambda, not the test.
    const auto expect = [&](uint32_t id, std::vector<uint32_t> payload) {
      ASSERT_LT(i, words.size());
      EXPECT_EQ(words[i], id);
      EXPECT_EQ(Payload(words, i), payload) << "command " << id;
    };
    expect(c.gravity_id, {actor, kit::KitBodyFlag::kDisableGravity});
    // The stored byte is scaled linearly: 51 gives a fifth of what 255 gives.
    expect(Id::kActorSetLinearDamping, {actor, F(kActorDampingScale * float(c.linear))});
    expect(Id::kActorSetAngularDamping, {actor, F(kActorDampingScale * float(c.angular))});
    const uint32_t m = F(kActorMassConstant);
    expect(Id::kActorSetMass, {actor, m, m, m, m});
    expect(Id::kActorSetMaxAngularVelocity, {actor, F(c.expected_max_angular)});
    expect(Id::kActorSetSleepLinearVelocity, {actor, F(c.expected_sleep_linear)});
    // The format has no sign bit, so 0x8000 is a plain value: exponent field 32 + 96 = 128, which
    // makes 2.
    expect(Id::kActorSetSleepAngularVelocity,
           {actor, F(c.sleep_angular == 0 ? kPhysicsZero : math::UFloat16ToFloat(c.sleep_angular))});
    expect(c.flag2_id, {actor, kit::KitBodyFlag::kFrozenPosX});
    ASSERT_LT(i, words.size());
    EXPECT_EQ(words[i], Id::kActorSetPose);
    const std::vector<uint32_t> pose = Payload(words, i);
    // The object stands at (4, 5, 6); its x and z are payload words 10 and 12.
    EXPECT_EQ(pose.at(10), F(4.0f));
    EXPECT_EQ(pose.at(12), F(6.0f));
    ASSERT_LT(i, words.size());
    EXPECT_EQ(words[i], Id::kActorSetMass) << "the mass entry's mass";
    // Called only to step over the command. The mass values are not compared, and the next check
    // shows that nothing follows.
    Payload(words, i);
    EXPECT_EQ(i, words.size());
    // The posted commands are carried out before recording is switched off, so the next case
    // starts with none pending.
    PhysicsCommandReplay(0);
    At<PhysicsCommandList>(list_).recording = 0;
  }
}

TEST_F(VariantEntryCreationTest, RecordFlagsFromTheEntry) {
  const uint32_t object = NewShapedObject();
  struct Case {
    // Stale is what the slot holds before creation. From 0xFF, bits 0, 1 and 4 (0x13) survive,
    // while kNotDriven follows entry bit 4 and kNoReadBack entry bit 7.
    uint8_t entry_flags, stale, expected;
  } cases[] = {
      {0x50, 0x00, PhysicsActorFlags::kNotDriven},                  // bit 4 on, bit 7 off
      {0x50, 0xFF, 0x13 | PhysicsActorFlags::kNotDriven},           // 0x40 cleared, 0x20/0x08/0x04 too
      {0x80, 0xFF, 0x13 | PhysicsActorFlags::kNoReadBack},
      {0x00, 0x00, 0x00},
  };
  for (const Case& c : cases) {
    // Packs both inputs into one number: 0x50 with 0xFF is traced as 20735.
    SCOPED_TRACE(int(c.entry_flags) * 256 + c.stale);
    // A slot keeps what its last user left: give the next record stale flags.
    const uint32_t old = NewBareActor({0, 0, 0});
    ASSERT_NE(old, 0u);
    A(old).flags = c.stale;
    PhysicsActorRecordFree(0, old);
    Record();
    const uint32_t record = ActorEntryCreateActor(0, NewActorEntry(c.entry_flags), object);
    // If the pool gave another slot, the stale flags would not be under test at all.
    ASSERT_EQ(record, old) << "the slot is reused";
    EXPECT_EQ(A(record).flags, c.expected);
    // Entry bit 6 clear: flag 2 cleared.
    const std::vector<uint32_t> w = Recorded();
    bool cleared = false, raised = false;
    // The loop has no step of its own, because Payload moves i past each command.
    for (size_t i = 0; i < w.size();) {
      const uint32_t id = w[i];
      const std::vector<uint32_t> p = Payload(w, i);
      // Gravity and damping commands also carry two words, so the second word has to name the flag
      // before the id is looked at.
      if (p.size() == 2 && p[1] == kit::KitBodyFlag::kFrozenPosX) (id == Id::kActorRaiseBodyFlag ? raised : cleared) = true;
    }
    EXPECT_EQ(raised, (c.entry_flags & 0x40) != 0);
    EXPECT_EQ(cleared, (c.entry_flags & 0x40) == 0);
    PhysicsCommandReplay(0);
    At<PhysicsCommandList>(list_).recording = 0;
    PhysicsActorRecordFree(0, record);
    PhysicsCommandReplay(0);
  }
}

// The bare actor is placed by the object's world matrix: a position-form transform record is 12
// bytes, not a matrix.
TEST_F(VariantEntryCreationTest, APositionFormObjectPlacesTheActorAtItsPosition) {
  const uint32_t object = NewObject(ObjectTypeBits::kPlaced);
  // Three floats are all this object has for a transform; reading it as a matrix would run past
  // them.
  At<math::Vec3>(Object(object).transform) = {3.0f, -2.0f, 7.0f};
  Record();
  const uint32_t record = ActorEntryCreateActor(0, NewActorEntry(0), object);
  ASSERT_NE(record, 0u);
  // Read before any replay, so this is the pose given at creation, not the one in the posted pose
  // command.
  const kit::KitPose p = kit::KitActorGetGlobalPose(A(record).actor);
  EXPECT_EQ(p.position, (kit::KitVec3{3.0f, -2.0f, 7.0f}));
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) EXPECT_EQ(p.rotation[r][c], r == c ? 1.0f : 0.0f);
  }
}

TEST_F(VariantEntryCreationTest, AFullActorPoolGivesNoRecordAndPostsNothing) {
  const uint32_t object = NewShapedObject();
  // Takes slots until the pool returns 0, which leaves none for the record.
  while (PoolAlloc24(At<PhysicsSystem>(system_).actor_pool) != 0) {
  }
  Record();
  // Every flag is set, so the empty list cannot be put down to an entry that asked for nothing.
  EXPECT_EQ(ActorEntryCreateActor(0, NewActorEntry(0xFF), object), 0u);
  EXPECT_TRUE(Recorded().empty());
}

// Only the pose goes out for a record the kit gave no actor: its flags are still set.
TEST_F(VariantEntryCreationTest, ARecordWithoutAKitActorGetsNoSettings) {
  const uint32_t object = NewShapedObject();
  const uint8_t mass_entry = AddEntry(object, ShapeEntryKind::kSphere, {0, 0, 0, 1});
  const uint32_t entry = NewActorEntry(0xFF);
  // With a mass entry present, a mass command would show up here if the missing actor did not hold
  // it back.
  Actor(entry).mass_entry = mass_entry;
  At<PhysicsSystem>(system_).scene = 0;  // the kit refuses the actor
  Record();
  const uint32_t record = ActorEntryCreateActor(0, entry, object);
  // Put back before the assertions, because a failing one returns at once and would leave the
  // system without its scene.
  At<PhysicsSystem>(system_).scene = scene_;
  ASSERT_NE(record, 0u);
  ASSERT_EQ(A(record).actor, 0u);
  EXPECT_EQ(uint32_t(A(record).owner), object);
  // These two flags live in the record, not in the kit, so they can be set without an actor.
  EXPECT_EQ(A(record).flags & (PhysicsActorFlags::kNoReadBack | PhysicsActorFlags::kNotDriven),
            PhysicsActorFlags::kNoReadBack | PhysicsActorFlags::kNotDriven);
  const std::vector<uint32_t> words = Recorded();
  ASSERT_FALSE(words.empty());
  EXPECT_EQ(words[0], Id::kActorSetPose);
  // One id and one pose payload: exactly one command went out.
  EXPECT_EQ(words.size(), 1 + size_t(PhysicsCommandWords(Id::kActorSetPose)));
}

TEST_F(VariantEntryCreationTest, AShapeEntryLandsOnItsActor) {
  const uint32_t object = NewShapedObject();
  const uint8_t sphere = AddEntry(object, ShapeEntryKind::kSphere, {0, 0, 0, 1});
  const std::vector<uint32_t> actors = {NewBareActor({0, 0, 0}), NewBareActor({1, 0, 0}), NewBareActor({2, 0, 0})};
  const uint32_t slots = NewSlots(actors);
  struct Case {
    const char* name;
    // The count is passed separately from the array. The last case has three actors in the array
    // and a count of 0, so none of them may be used.
    uint8_t index, count;
    uint32_t expected_actor;  // 0: a new static actor
    uint8_t stored_index;
  } cases[] = {
      {"its own", 2, 3, actors[2], 2},
      {"past the count: actor 0, and the entry repaired", 9, 3, actors[0], 0},
      {"no actors: a static actor, the entry left alone", 9, 0, 0, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t entry = NewShapeEntry(c.index, 0, sphere);
    const uint32_t shape = VariantShapeCreate(slots, entry, object, c.count);
    ASSERT_NE(shape, 0u);
    // Creation can write to the entry: index 9 against a count of 3 is stored back as 0, but with
    // a count of 0 it stays 9.
    EXPECT_EQ(At<ShapeDescriptorEntry>(entry).actor, c.stored_index);
    if (c.expected_actor != 0) {
      EXPECT_EQ(uint32_t(R(shape).actor_record), c.expected_actor);
    } else {
      const uint32_t owner = R(shape).actor_record;
      // A static actor brings its own record, so the shape's owner must match none of the three in
      // the array.
      for (uint32_t a : actors) EXPECT_NE(owner, a);
      EXPECT_FALSE(kit::KitActorIsDynamic(kit::KitShapeGetActor(R(shape).kit_shape)));
    }
  }
}

TEST_F(VariantEntryCreationTest, TheExcludedFlagFollowsTheEntry) {
  const uint32_t object = NewShapedObject();
  const uint8_t sphere = AddEntry(object, ShapeEntryKind::kSphere, {0, 0, 0, 1});
  const uint32_t slots = NewSlots({NewBareActor({0, 0, 0})});
  // kField is tried alone to show that another entry flag does not set the record's excluded flag.
  for (uint8_t flags : {uint8_t(0), ShapeDescriptorFlags::kExcluded, ShapeDescriptorFlags::kField}) {
    SCOPED_TRACE(int(flags));
    const uint32_t shape = VariantShapeCreate(slots, NewShapeEntry(0, flags, sphere), object, 1);
    ASSERT_NE(shape, 0u);
    EXPECT_EQ((R(shape).flags & ShapeRecordFlags::kExcluded) != 0, (flags & ShapeDescriptorFlags::kExcluded) != 0);
  }
  EXPECT_EQ(VariantShapeCreate(slots, NewShapeEntry(0, 0, 40), object, 1), 0u) << "no such list entry";
}

// The mesh form stores the object's frame relative to its actor: placement × actor pose is the
// object's world matrix.
TEST_F(VariantEntryCreationTest, AMeshShapeStoresItsPlacementOnAnActorOnly) {
  // Turned a quarter as well as moved, so a placement that dropped the rotation would fail.
  const uint32_t object = NewShapedObject({{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {5, 6, 7, 1}});
  GiveMesh(object);
  const uint32_t actor = NewBareActor({1, 2, 3});
  const uint32_t slots = NewSlots({actor});

  const uint32_t entry = NewShapeEntry(0, ShapeDescriptorFlags::kMesh, 0, 0xFFFFFF04);
  const uint32_t shape = VariantShapeCreate(slots, entry, object, 1);
  ASSERT_NE(shape, 0u);
  EXPECT_EQ(R(shape).node_tag, 4u) << "the reference's low byte";
  EXPECT_EQ(uint32_t(R(shape).actor_record), actor);
  const uint32_t actor_pose = NewZeroed(sizeof(math::Matrix44));
  ObjectVectorQuery(actor, actor_pose);
  math::Matrix44 back;
  // Row-vector order, placement first. The actor is unturned at (1, 2, 3), so the placement's
  // position must be (4, 4, 4) to give back the object's (5, 6, 7).
  math::Matrix44Multiply(&back, &R(shape).matrix, &At<math::Matrix44>(actor_pose));
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(back.m[r][c], Matrix(object).m[r][c], 1e-5f) << r << c;
  }

  // A position-form object: its transform record is a position, and the placement moves by it.
  const uint32_t placed = NewObject(ObjectTypeBits::kPlaced);
  // Relative to the actor at (1, 2, 3) this is (1, 0, 0), the only difference from the identity
  // expected below.
  At<math::Vec3>(Object(placed).transform) = {2.0f, 2.0f, 3.0f};
  GiveMesh(placed);
  const uint32_t moved = VariantShapeCreate(slots, NewShapeEntry(0, ShapeDescriptorFlags::kMesh, 0), placed, 1);
  ASSERT_NE(moved, 0u);
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      const float identity = r == c ? 1.0f : 0.0f;
      // The actor stands at (1, 2, 3) unturned.
      const float expected = r == 3 && c < 3 ? (c == 0 ? 1.0f : 0.0f) : identity;
      EXPECT_NEAR(R(moved).matrix.m[r][c], expected, 1e-6f) << r << c;
    }
  }

  // The object is turned and far from the origin, so an exact identity shows that its world matrix
  // was not stored.
  const uint32_t alone = VariantShapeCreate(NewSlots({}), NewShapeEntry(0, ShapeDescriptorFlags::kMesh, 0), object, 0);
  ASSERT_NE(alone, 0u);
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) EXPECT_EQ(R(alone).matrix.m[r][c], r == c ? 1.0f : 0.0f) << "no actor: the identity";
  }
}

}  // namespace
}  // namespace tarn::physics
