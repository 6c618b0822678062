// A whole body through the physics system: a variant of three actors, a shape on each and two
// joints built from its entries, as the stand-in holds it; released and rebuilt.
#include <gtest/gtest.h>

#include <vector>

#include "game/physics/body_definitions.h"
#include "game/physics/fixed_pool.h"
#include "game/physics/joint_records.h"
#include "game/physics/physics_body.h"
#include "game/physics/physics_rep.h"
#include "tests/game/physics/shape_record_fixture.h"

namespace tarn::physics {
namespace {

namespace kit = orvix::physics;
using Words = std::vector<uint32_t>;
using Id = PhysicsCommandId;

// Sets up a body whose definition has one variant with three actors, three shapes and two joints,
// but does not build it. A test calls Build first; ExpectBuilt then compares the kit with the
// values SetUp wrote.
class PhysicsBodyVariantTest : public test::ShapeRecordTest {
 protected:
  void SetUp() override {
    ShapeRecordTest::SetUp();
    // A fatal failure in the base SetUp returns from that function alone, so without this check
    // the code below would go on with missing state.
    if (HasFatalFailure()) return;
    object_ = NewShapedObject({{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {1, 2, 3, 1}});
    for (int i = 0; i < 3; ++i) AddEntry(object_, ShapeEntryKind::kSphere, {float(i), 0, 0, 0.25f});
    definition_ = Entry20ArrayCreate(1);
    ASSERT_NE(definition_, 0u);
    VariantRecordInit(At<BodyDefinition>(definition_).variants, 3, 3, 2);
    // Entry 0 alone is marked, so ExpectBuilt wants the kinematic flag true for actor 0 and false
    // for actors 1 and 2.
    At<ActorDescriptor>(Variant().actor_entries).flags |= ActorDescriptorFlags::kKinematic;
    for (uint8_t i = 0; i < 3; ++i) {
      ShapeDescriptorEntry& s = At<ShapeDescriptorEntry>(Variant().shape_entries + uint32_t(sizeof(ShapeDescriptorEntry)) * i);
      // Pairing shape i with actor i gives each actor the single shape that ExpectBuilt counts.
      s.actor = i;
      s.argument = i;
    }
    const uint8_t kinds[2] = {JointDescriptorKind::kRevolute, JointDescriptorKind::kSpherical};
    for (uint8_t k = 0; k < 2; ++k) {
      JointDescriptor& j = At<JointDescriptor>(Variant().joint_entries + uint32_t(sizeof(JointDescriptor)) * k);
      j.kind = kinds[k];
      // The joints form a chain: joint 0 links actors 0 and 1, joint 1 links actors 1 and 2, so
      // actor 1 is in both.
      j.first_actor = k;
      j.second_actor = uint8_t(k + 1);
    }
    const uint32_t description = NewZeroed(sizeof(PhysicsBody));
    At<PhysicsBody>(description).definition = definition_;
    body_ = PhysicsRepCreate(description);
    ASSERT_NE(body_, 0u);
  }

  BodyVariant& Variant() { return At<BodyVariant>(At<BodyDefinition>(definition_).variants); }
  PhysicsBody& B() { return At<PhysicsBody>(body_); }
  // The array is packed 4-byte big-endian words, so slot 2 is read at array + 8. The index is not
  // checked.
  uint32_t Slot(uint32_t array, uint32_t i) { return At<be<uint32_t>>(array + 4 * i); }
  uint16_t Free(be<uint32_t> PhysicsSystem::*pool) { return At<FixedPool>(At<PhysicsSystem>(system_).*pool).free_count; }
  void Build() { PhysicsBodyBuildVariant(body_ + kBodyVariantSlotsOffset, definition_, 0, object_); }
  Words Recorded() {
    core::U32Vector& v = At<PhysicsCommandList>(list_).words;
    Words out;
    for (uint32_t i = 0; i < uint32_t(v.count); ++i) out.push_back(At<be<uint32_t>>(v.data + 4 * i));
    // Emptying the list here means that the next call returns just what was posted after this one.
    v.count = 0;
    return out;
  }

  // The stand-in holds what the build posted: a kit actor per actor entry with its shape, the
  // first kinematic, and a joint per joint entry between the entries' actors.
  void ExpectBuilt() {
    // An ASSERT leaves this helper but not the test that called it, so the caller's later checks
    // still run after a failure.
    ASSERT_NE(B().actor_slots, 0u);
    Words actors;
    for (uint32_t i = 0; i < 3; ++i) {
      const uint32_t record = Slot(B().actor_slots, i);
      ASSERT_NE(record, 0u) << i;
      const uint32_t actor = At<PhysicsActorRecord>(record).actor;
      ASSERT_NE(actor, 0u) << i;
      actors.push_back(actor);
      EXPECT_EQ(kit::KitActorGetUserData(actor), record);
      EXPECT_EQ(kit::KitActorReadBodyFlag(actor, kit::KitBodyFlag::kKinematic), i == 0) << i;
      EXPECT_FALSE(kit::KitActorReadActorFlag(actor, kit::KitActorFlag::kDisableCollision)) << i;
      EXPECT_EQ(kit::KitActorGetNbShapes(actor), 1u) << i;
      const uint32_t shape = Slot(B().shape_slots, i);
      ASSERT_NE(shape, 0u) << i;
      EXPECT_EQ(At<PhysicsShapeRecord>(shape).actor_record, record);
      EXPECT_EQ(At<PhysicsShapeRecord>(shape).slot_index, i);
    }
    const uint32_t types[2] = {kit::KitJointType::kRevolute, kit::KitJointType::kSpherical};
    for (uint32_t k = 0; k < 2; ++k) {
      const uint32_t record = Slot(B().joint_slots, k);
      ASSERT_NE(record, 0u) << k;
      EXPECT_EQ(At<PhysicsHandle>(record).owner_index, k);
      const uint32_t joint = At<PhysicsHandle>(record).joint;
      ASSERT_NE(joint, 0u) << k;
      EXPECT_EQ(kit::KitJointGetType(joint), types[k]);
      uint32_t a = 0, b = 0;
      kit::KitJointGetActors(joint, &a, &b);
      // The order counts: joint 1 must hold actors 1 and 2 as first and second, and swapped ends
      // would fail.
      EXPECT_EQ(a, actors[k]);
      EXPECT_EQ(b, actors[k + 1]);
    }
  }

  uint32_t object_ = 0, definition_ = 0, body_ = 0;
};

TEST_F(PhysicsBodyVariantTest, ThreeActorsAndTwoJointsAreBuiltReleasedAndRebuilt) {
  // The free counts are taken before the build, so the checks below compare differences and do not
  // depend on how large the pools are.
  const uint16_t actors = Free(&PhysicsSystem::actor_pool), shapes = Free(&PhysicsSystem::shape_pool),
                 joints = Free(&PhysicsSystem::element_pool);
  Build();
  ExpectBuilt();
  EXPECT_EQ(Free(&PhysicsSystem::actor_pool), actors - 3);
  EXPECT_EQ(Free(&PhysicsSystem::shape_pool), shapes - 3);
  EXPECT_EQ(Free(&PhysicsSystem::element_pool), joints - 2);

  // Released with a controller record: command 1, then command 18 per actor when replayed.
  const uint32_t controller = NewZeroed(sizeof(ControllerRecord));
  At<ControllerRecord>(controller).index = 5;
  B().controller = controller;
  Words kit_actors;
  for (uint32_t i = 0; i < 3; ++i) kit_actors.push_back(At<PhysicsActorRecord>(Slot(B().actor_slots, i)).actor);
  At<PhysicsCommandList>(list_).recording = 1;
  PhysicsBodyRelease(body_);
  // Read before recording is switched off, and emptied with it, so the posted commands are
  // inspected here but not run.
  const Words posted = Recorded();
  Words ids;
  // A command is its id followed by its payload words. The releases carry one payload word each,
  // so the ids stand at positions 0, 2, 4 and 6.
  for (size_t i = 0; i < posted.size(); i += 1 + PhysicsCommandWords(posted[i])) ids.push_back(posted[i]);
  EXPECT_EQ(ids, (Words{Id::kActorRelease, Id::kActorRelease, Id::kActorRelease, Id::kControllerRelease}));
  At<PhysicsCommandList>(list_).recording = 0;
  // The pool records come back during PhysicsBodyRelease itself, without waiting for the recorded
  // kit commands to run.
  EXPECT_EQ(Free(&PhysicsSystem::actor_pool), actors);
  EXPECT_EQ(Free(&PhysicsSystem::shape_pool), shapes);
  EXPECT_EQ(Free(&PhysicsSystem::element_pool), joints);
  EXPECT_EQ(B().flags & PhysicsBodyFlags::kRebuild, PhysicsBodyFlags::kRebuild);

  // The rebuild remakes it.
  Build();
  ExpectBuilt();
}

}  // namespace
}  // namespace tarn::physics
