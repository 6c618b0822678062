// Contact switches between two actors, and the identity transform of a new game object.
#pragma once

#include <cstdint>

namespace tarn::physics {

// The handler of command 51: every pair of a shape of actor_a's kit actor with a shape of
// actor_b's (PhysicsActorRecords) ignores contact when enable is 0 and collides otherwise.
void ActorPairCollisionSet(uint32_t system, uint32_t actor_a, uint32_t actor_b, uint8_t enable);

// A full-transform object's matrix becomes the identity; a position-form object keeps its
// transform.
void ObjectTransformReset(uint32_t object);

}  // namespace tarn::physics
