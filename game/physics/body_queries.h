// One velocity or mass for a whole physics body. An actor attached to the object as a whole
// answers for the body; when every actor is bound to a skeleton node the answer is the
// mass-weighted mean velocity or the mean mass. Bodies without a definition, actor array or
// current variant answer zero. out is a Vec3 address, object the body's GameObject.
#pragma once

#include <cstdint>

#include "game/physics/body_definitions.h"

namespace tarn::physics {

// The actor entry of actor index of the body's current variant, null when there is none.
const ActorDescriptor* BodyActorEntry(uint32_t body, uint8_t index);
// Whether the entry binds its actor to a skeleton node: through a node, or through a node-attached
// entry of the object's shape list (a missing entry binds nothing).
bool ActorEntryNodeBound(const ActorDescriptor& entry, uint32_t object);

void ObjectVirtualStateQuery(uint32_t body, uint32_t out, uint32_t object);  // linear velocity
void PhysicsBodyAngularVelocity(uint32_t body, uint32_t out, uint32_t object);
// The angular velocity of the first whole-object actor, else the zero vector.
void PhysicsBodyAngularVelocityDirect(uint32_t body, uint32_t out, uint32_t object);
// The mass of the first whole-object actor, else the mean mass of the actors.
float PhysicsBodyMass(uint32_t body, uint32_t object);

}  // namespace tarn::physics
