// The physics representation of a game object (GameObject::physics), by its first byte: kind 0 a
// PhysicsBody (physics_body.h), kind 1 a PhysicsControllerRep that ties the object to a counted
// controller-side record. Creation from a description of either kind, destruction, the collector's
// marks; the activation's build of a representation builds none yet (0).
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::physics {

using orvix::be;

struct PhysicsRepKind {
  static constexpr uint8_t kBody = 0;
  static constexpr uint8_t kController = 1;
};

// 12 bytes: the kind-1 representation.
struct PhysicsControllerRep {
  uint8_t kind;  // PhysicsRepKind::kController
  uint8_t padding1[3];
  be<float> value;      // the zero constant at creation and when the object leaves the world
  be<uint32_t> source;  // ControllerLinkRecord (physics_side_record.h), counted
};
static_assert(offsetof(PhysicsControllerRep, value) == 4 && offsetof(PhysicsControllerRep, source) == 8);
static_assert(sizeof(PhysicsControllerRep) == 12);

uint32_t PhysicsRepBuild(uint32_t description, uint32_t object);

// A new representation of the description's kind (a record laid out as a representation: kind 0
// names its definition at +40, kind 1 its controller-side record at +8, each counted once more). 0
// for another kind, a null description or no room.
uint32_t PhysicsRepCreate(uint32_t description);
// Frees a representation of kind 0 or 1 with all it owns and holds; other kinds are left alone.
void PhysicsRepDestroy(uint32_t representation);

// Moves each actor of a kind-0 representation's current variant to position (a Vec3), command 19;
// a representation of another kind has no actors.
void PhysicsRepPostPosition(uint32_t representation, uint32_t position);

// Collector mark of a body: its block marked once, its vector, definition, variant state, driven
// part and controller record followed. Kind 1's is GcMarkControllerRep (link_records.h).
void GcMarkPhysicsRepKind0(uint32_t representation);

}  // namespace tarn::physics
