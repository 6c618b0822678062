// Shape records: the creation of a kit shape on a PhysicsShapeRecord (one core and one builder per
// shape kind), the creators that take a record from the physics system's shape pool, and the
// record's step in the collector's relocation pass.
//
// Records, objects, actor records, poses and parameters are guest addresses; a pose is a Matrix44
// (row vectors, translation in row 3) or 0 for none. A shape without an actor record goes onto a
// new static actor placed at the object's world matrix.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/physics/kit.h"

namespace tarn::physics {

// The title's configuration byte: not 0 makes shapes without an actor record share one actor per
// linked physics body (the body's extra actor record). Nothing in the game writes it.
extern bridge::PlacedGuestGlobal<uint8_t> g_shape_shared_actor;

// The title's unit constant: the three dimensions of ShapeRecordCreateUnitBox.
inline constexpr float kShapeUnitBoxSize = 1.0f;
// What the three tag bytes of a finished record hold until a creator names them.
inline constexpr uint8_t kShapeRecordNoTag = 0xFF;

// A shape description with the kit's defaults, the visualisation flag on, and the kind type.
orvix::physics::KitShapeDesc ShapeDescForKind(uint32_t type);

// Creates the kit shape desc describes (posed by pose when given) on actor_record's kit actor, or,
// without an actor record, on a new static actor (the linked body's shared one in the shared-actor
// mode), then finishes record (ShapeRecordInit) with its actor record and object. Every new kit
// shape has its visualisation flag off. A shape the kit refuses leaves the record's kit shape 0.
void ShapeRecordCreateShape(uint32_t record, uint32_t object, uint32_t system, uint32_t actor_record,
                            const orvix::physics::KitShapeDesc& desc, uint32_t pose);
// The kit shape's user data := record (when it has one), the three tag bytes kShapeRecordNoTag,
// the matrix the identity.
void ShapeRecordInit(uint32_t record);

// The builders. Those that take a system do nothing when it is 0; all but the mesh builder clear
// the record's mesh holder afterwards.
void ShapeRecordCreateSphere(uint32_t record, uint32_t system, uint32_t pose, uint32_t object, uint32_t actor_record,
                             float radius);
// dimensions: three floats, the box's half extents.
void ShapeRecordCreateBox(uint32_t record, uint32_t system, uint32_t pose, uint32_t dimensions, uint32_t object,
                          uint32_t actor_record);
// A box of kShapeUnitBoxSize on a new actor; system is passed on even when it is 0.
void ShapeRecordCreateUnitBox(uint32_t record, uint32_t system, uint32_t object);
void ShapeRecordCreateCapsule(uint32_t record, uint32_t system, uint32_t pose, uint32_t object,
                              uint32_t actor_record, float radius, float height);
// A capsule with the kit's swept-shape capsule flag.
void ShapeRecordCreateSweptCapsule(uint32_t record, uint32_t system, uint32_t pose, uint32_t object,
                                   uint32_t actor_record, float radius, float height);
// params: a PhysicsMeshSource. Its mesh holder's description is the shape's: its material index and
// double-sided flag are set from params in the holder's description itself (shared by every shape
// of the holder). The record takes the source's mesh holder first; a holder without a kit mesh then
// creates nothing.
void ShapeRecordCreateMesh(uint32_t record, uint32_t system, uint32_t object, uint32_t actor_record, uint32_t params);

// A record from the physics system's shape pool with a shape on it; 0 when there is no system or
// the pool is full (nothing is created).
uint32_t PhysicsSphereShapeNew(uint32_t object, uint32_t actor_record, uint32_t pose, float radius);
uint32_t PhysicsCapsuleShapeNew(uint32_t object, uint32_t actor_record, uint32_t pose, float radius, float height);
// The mesh shape of params, whose four mask words then go to the record at once (not posted).
uint32_t PhysicsMeshShapeNew(uint32_t system, uint32_t object, uint32_t actor_record, uint32_t params);

// Relocates the record's game object, its kit shape's user data, its mesh holder and its actor
// record, in that order; words below the collector's plain-number limit stay as they are.
void GcRelocatePhysicsRecord(uint32_t record);

}  // namespace tarn::physics
