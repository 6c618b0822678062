// Actor records: the game-side owner of every kit actor the game makes. A record is the element of
// a slot of the physics system's actor pool; its first word holds the kit actor (so the record's
// address is also an actor reference) and the actor's user data points back to it.
//
// Creation talks to the kit at once rather than through the command list, so it first waits out a
// running step when the list is busy. Release goes through the list (command 18): a replay may
// still name the actor.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/math/types.h"
#include "orvix/memory/byte_order.h"
#include "orvix/physics/kit.h"

namespace tarn::physics {

using orvix::be;

// Values of the game's data.
inline constexpr float kActorDensity = 1.0f;               // every actor description's density
inline constexpr float kBareActorPushLimit = 20.0f;        // a bare actor's push limit
inline constexpr float kBareActorSphereRadius = 1.0f;      // the sphere a bare actor is weighed as
// What the kit weighs that sphere at kActorDensity: its volume, and the inertia of the box of its
// bounds (sides of twice the radius), in the kit's own float steps.
inline constexpr float kBareActorMass =
    kActorDensity * orvix::physics::kKitDefaultDensity *
    (4.0f / 3.0f * 3.14159265358979f * kBareActorSphereRadius * kBareActorSphereRadius * kBareActorSphereRadius);
inline constexpr float kBareActorInertia =
    kBareActorMass / 12.0f *
    (2.0f * kBareActorSphereRadius * (2.0f * kBareActorSphereRadius) +
     2.0f * kBareActorSphereRadius * (2.0f * kBareActorSphereRadius));

// Not 0: a new dynamic actor is put to sleep at once. Nothing writes it; the game's data gives 0.
extern bridge::PlacedGuestGlobal<uint8_t> g_sleep_new_actors;

// A record of system's actor pool with a static kit actor holding the one shape (any shape
// kind), placed at pose (a Matrix44 address, rotation in rows 0 to 2; 0: the identity). 0 when the
// pool has no free slot. The kit may still refuse the actor: the record is returned with actor 0.
uint32_t PhysicsActorRecordCreate(uint32_t system, orvix::physics::KitShapeDesc& shape, uint32_t pose);
// A record of the global system's actor pool with a bare actor: dynamic, without shapes, kinematic
// and with collision off. The first argument is not read. 0 when the pool has no free slot.
uint32_t PhysicsActorRecordCreateBare(uint32_t ignored, uint32_t pose);

// Creates the record's kit actor in system's scene from the one shape and stores it in the record
// (0 when the kit refuses). The shape's visualisation flag is cleared. A dynamic actor (dynamic not
// 0, and the shape not a triangle mesh) starts kinematic and with collision off. The owner becomes
// 0 and the slot index and byte B 0xFF; the push fields are not written.
void PhysicsActorInit(uint32_t record, uint32_t system, orvix::physics::KitShapeDesc& shape, uint8_t dynamic,
                      uint32_t pose);
// A dynamic actor without shapes, as PhysicsActorInit with a sphere of kBareActorSphereRadius then
// the sphere released would leave it (weighed as the sphere, kinematic, collision off). Sets the push limit to kBareActorPushLimit and the push frame to 0 first.
void PhysicsActorInitBare(uint32_t record, uint32_t system, uint32_t pose);

// Posts the release of the record's kit actor (command 18, when it has one), clears its actor and
// owner and returns its slot to the global system's actor pool; an owner with a touch record has
// the touch cleared. A null record does nothing; a record that is not a used slot of the pool is
// cleared but not returned (logged).
void PhysicsActorRecordFree(uint32_t ignored, uint32_t record);

// Collector step: the record's owner and its kit actor's user data relocated.
void GcRelocateActorRecord(uint32_t record);

// The game's contact report collects 156-byte records in a ByteArray (at most 255).
inline constexpr uint32_t kContactRecordBytes = 156;
inline constexpr uint32_t kContactMaterialIds = 8;

// One contact point as a body's contact list holds it; the unwritten bytes keep what the list's
// storage held.
struct ContactRecord {
  math::Vec3 point;  // world
  math::Vec3 normal;  // of the point's patch
  be<float> separation;  // always negative
  uint8_t unwritten28[4];
  be<uint16_t> materials[2][kContactMaterialIds];  // entry 0 the shape's material id, the rest kNoMaterialId
  uint8_t shape_entries[2];  // the shape records' entry indices, kNoShapeEntry without a record
  uint8_t actor_tags[2];     // the actor records' slot indices
  uint8_t unwritten68[8];
  be<uint32_t> objects[2];  // the pair's game objects, in the pair's order for both sides
  uint8_t unwritten84[48];
  math::Vec3 velocities[2];  // of each actor at the point
};
static_assert(offsetof(ContactRecord, normal) == 12 && offsetof(ContactRecord, separation) == 24);
static_assert(offsetof(ContactRecord, materials) == 32 && offsetof(ContactRecord, shape_entries) == 64);
static_assert(offsetof(ContactRecord, actor_tags) == 66 && offsetof(ContactRecord, objects) == 76);
static_assert(offsetof(ContactRecord, velocities) == 132 && sizeof(ContactRecord) == kContactRecordBytes);

// Appends one record to the ByteArray at array, growing it (from 0 to 1, then doubling, past 128
// to 255): the new element's address, its contents not set. 0 when 255 are held or the heap has
// no room; the array is then unchanged.
uint32_t ContactRecordAppend(uint32_t array);

}  // namespace tarn::physics
