// A body of three sphere actors in a row joined by two spherical joints, from a one-variant
// definition, on an object with three shape entries; with the physics system of ShapeRecordTest.
#pragma once

#include "game/physics/body_definitions.h"
#include "game/physics/fixed_pool.h"
#include "game/physics/joint_records.h"
#include "game/physics/physics_body.h"
#include "game/physics/physics_rep.h"
#include "game/physics/physics_locks.h"
#include "orvix/console/critical_section.h"
#include "tests/game/physics/shape_record_fixture.h"

namespace tarn::physics::test {


// Sets up a jointed body for the tests derived from it: locks first, then the object with its
// shape entries, then a definition that ties shapes to actors and actors to joints, and last the
// body made from that definition. The order matters, since each step uses the addresses made
// before it. The accessors go through those addresses on each call instead of keeping references.
class BodyTest : public ShapeRecordTest {
 protected:
  void SetUp() override {
    ShapeRecordTest::SetUp();
    // A fatal failure in the base set-up only returns from that function, so it has to be checked
    // here before its system is used.
    if (HasFatalFailure()) return;
    for (uint32_t slot = 0; slot < kPhysicsThreadSlots; ++slot) {
      orvix::console::RtlInitializeCriticalSection(PhysicsLockRecordAddress(slot) +
                                                   uint32_t(offsetof(app::PhysicsLockRecord, lock)));
    }
    object_ = NewShapedObject({{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {1, 2, 3, 1}});
    // The entries stand one unit apart along x, at 0, 1 and 2.
    for (int i = 0; i < 3; ++i) AddEntry(object_, ShapeEntryKind::kSphere, {float(i), 0, 0, 0.25f});
    definition_ = Entry20ArrayCreate(1);
    ASSERT_NE(definition_, 0u);
    VariantRecordInit(At<BodyDefinition>(definition_).variants, 3, 3, 2);
    for (uint8_t i = 0; i < 3; ++i) {
      // Descriptor i names actor i and shape entry i, so each actor gets one sphere.
      ShapeDescriptorEntry& s = At<ShapeDescriptorEntry>(Variant().shape_entries + uint32_t(sizeof(ShapeDescriptorEntry)) * i);
      s.actor = i;
      s.argument = i;
    }
    // Joint k links actors k and k + 1: 0 with 1, then 1 with 2, which makes a chain.
    for (uint8_t k = 0; k < 2; ++k) {
      JointDescriptor& j = Joint(k);
      j.kind = JointDescriptorKind::kSpherical;
      j.first_actor = k;
      j.second_actor = uint8_t(k + 1);
    }
    const uint32_t description = NewZeroed(sizeof(PhysicsBody));
    // The definition is the one field filled in; the rest of the description stays zero.
    At<PhysicsBody>(description).definition = definition_;
    body_ = PhysicsRepCreate(description);
    ASSERT_NE(body_, 0u);
  }

  BodyVariant& Variant() { return At<BodyVariant>(At<BodyDefinition>(definition_).variants); }
  JointDescriptor& Joint(uint32_t k) {
    return At<JointDescriptor>(Variant().joint_entries + uint32_t(sizeof(JointDescriptor)) * k);
  }
  PhysicsBody& B() { return At<PhysicsBody>(body_); }
  // Slots are big-endian words, 4 bytes apart.
  uint32_t JointSlot(uint32_t k) { return At<be<uint32_t>>(B().joint_slots + 4 * k); }
  uint16_t FreeJointRecords() { return At<FixedPool>(At<PhysicsSystem>(system_).element_pool).free_count; }

  uint32_t object_ = 0, definition_ = 0, body_ = 0;
};

}  // namespace tarn::physics::test
