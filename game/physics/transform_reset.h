// The identity transform of a new game object. (The contact switch between two actors, command
// 51's work, is ActorPairSetCollision with the other actor commands.)
#pragma once

#include <cstdint>

namespace tarn::physics {

// A full-transform object's matrix becomes the identity; a position-form object keeps its
// transform.
void ObjectTransformReset(uint32_t object);

}  // namespace tarn::physics
