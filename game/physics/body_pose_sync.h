// Poses between a game object and its body's kit actors: the drive pushes the object's attachment
// frames (and its skeleton nodes' matrices) to the actors, the read-back pulls the awake dynamic
// actors' poses back into the object after a step.
#pragma once

#include <cstdint>

namespace tarn::physics {

// Updates each actor record's sleep and active bits; while the body's drive flag is set, the
// driven actors follow their attachment frames (command 22) or are put to sleep when the object
// does not move them (command 40), and node-bound shape records get their node's world matrix
// (command 17). variant_state is the body's VariantSlots; the controller record is not read.
void PhysicsBodyDrive(uint32_t variant_state, uint32_t object, uint32_t definition, uint32_t controller_record);

// Writes the pose of every awake dynamic actor of the body back through its attachment, first
// re-posing an actor that a live fixed joint ties to a partner.
void PhysicsBodyReadBack(uint32_t variant_state, uint32_t object, uint32_t definition);

}  // namespace tarn::physics
