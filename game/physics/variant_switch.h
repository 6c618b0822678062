// The variant switch: a body moves from its current variant to another one of its definition; the
// new actors are built, take over the motion of the old ones and the old variant is released.
#pragma once

#include <cstdint>

namespace tarn::physics {

// The most actors of a variant that takes part in a merge: the working tables hold this many.
inline constexpr uint32_t kVariantMergeActorLimit = 64;

// Switches the VariantSlots at slots (body + 8) to variant new_variant of definition. An empty
// block is built straight into the new variant. To a later variant each new actor takes the linear
// and angular velocity of its ancestor in the old one; to an earlier variant the old actors are
// merged level by level into their parents (mass-weighted mean velocities, mean masses). Commands
// 48 and 49 carry the velocities. A switch whose parent chains leave a variant's actors, or whose
// merge passes a variant of more than kVariantMergeActorLimit actors, is refused (logged): the body
// stays as it was.
void PhysicsBodySwitchVariant(uint32_t slots, uint32_t definition, uint8_t new_variant, uint32_t object);

}  // namespace tarn::physics
