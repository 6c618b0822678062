// Reads of a kit actor's state that game code needs at once: they call the kit directly, not
// through the command list, and take no lock. Each takes an actor reference: the address of a word
// that holds a kit actor, normally a PhysicsActorRecord (whose first word is its actor).
// Vectors are Vec3 addresses, matrices Matrix44 addresses (rotation in rows 0 to 2, position in
// row 3).
#pragma once

#include <cstdint>

namespace tarn::physics {

// What a vector query writes for an actor that cannot answer; and the fourth column of a full pose.
inline constexpr float kActorQueryFallback = 0.0f;
inline constexpr float kActorQueryUnit = 1.0f;

// The actor's first kit shape, 0 when it has none.
uint32_t ActorFirstShape(uint32_t actor_ref);
// The user data of the actor's shape index, 0 when the index is not below its shape count.
uint32_t ActorShapeUserData(uint32_t actor_ref, uint8_t index);
// 1 when the actor collides (its collision-off flag clear) and is awake, else 0.
uint8_t ActorIsAwakeAndColliding(uint32_t actor_ref);
// 1 for an actor that is not dynamic, else whether its kinematic flag is raised: forces do not move
// it when this is not 0.
uint32_t ActorIsStaticOrKinematic(uint32_t actor_ref);

// The global position of a dynamic actor (kinematic ones too); the fallback for a missing or
// static actor.
void ObjectVirtualFloatQuery(uint32_t actor_ref, uint32_t out);
// The linear velocity of a dynamic actor; the fallback for a missing or static actor.
void ObjectVirtualFloatQueryB(uint32_t actor_ref, uint32_t out);
// The angular velocity of any actor; the fallback for a missing one.
void ObjectVirtualScalarQuery(uint32_t actor_ref, uint32_t out);
// The actor's global orientation into x, y, z of rows 0 to 2; their fourth words and row 3 are not
// written.
void ObjectOrientationQuery(uint32_t actor_ref, uint32_t out);
// The full pose: the orientation, the position of ObjectVirtualFloatQuery in row 3, and 0, 0, 0, 1
// in the fourth column.
void ObjectVectorQuery(uint32_t actor_ref, uint32_t out);

}  // namespace tarn::physics
