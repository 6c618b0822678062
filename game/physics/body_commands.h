// Commands for a whole physics body: one posted command per actor or shape record of its current
// variant (recorded while the kit steps). Bodies without a definition, the walked array or a
// current variant post nothing; empty slots are skipped, and so are records without a kit actor
// where the command carries the kit actor. Vectors are Vec3 addresses.
#pragma once

#include <cstdint>

namespace tarn::physics {

// Linear (command 48) or angular (49) velocity for each actor that is dynamic, not kinematic and
// not kept out of body velocities. Then an active controller record takes the vector: as its
// target (target mode 0) for 48, as its angular rates for 49.
void ObjectActorsPostCommand48(uint32_t body, uint32_t vector);
void ObjectActorsPostCommand49(uint32_t body, uint32_t vector);
// Command 19 for every actor: its position.
void PhysicsBodySetPosition(uint32_t body, uint32_t vector);
// Command 29 for every actor: a world force.
void PhysicsBodyAddForce(uint32_t body, uint32_t vector);
// Every actor, then the extra actor: kinematic (41) and collision off (43).
void PhysicsBodyMakeKinematic(uint32_t body);
// Every actor's kinematic flag back to its actor entry's (41 or 42).
void PhysicsBodyResetKinematic(uint32_t body);
// Drives the body once (when its first actor has an owner), then makes actor index the one that
// collides and is awake (43 on, 39) and every other one not (43 off, 40). An index past the
// actors switches all of them off.
void PhysicsBodySelectActor(uint32_t body, uint8_t index);
// Moves shapes from the default group to the reporting group (flag set) or back (flag clear), by
// command 11; shapes in other groups stay.
void PhysicsBodySetShapeGroups(uint32_t body, uint8_t flag);
// 1 when some actor is dynamic with gravity on, else 0.
uint8_t PhysicsBodyHasGravityActor(uint32_t body);

}  // namespace tarn::physics
