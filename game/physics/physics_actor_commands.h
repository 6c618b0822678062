// The work of the actor commands that take more than one kit call: an actor's collision on or off
// (43), its shapes' continuous collision (44), the mass of a shape entry added to it (56), the
// collision between the shapes of two actors (51), and the posting of an actor's mass (26).
//
// An actor reference is the address of a word that holds a kit actor (the first field of a
// PhysicsActorRecord); each operation reads the actor when it runs, so a command recorded before
// the actor was released does nothing. A reference of 0, or one whose word is 0, does nothing.
#pragma once

#include <cstdint>

namespace tarn::physics {

// enable 0: the actor's collision-disabled flag raised and every shape's ray casting off; otherwise
// the flag cleared and ray casting on.
void ActorSetCollision(uint32_t actor_ref, uint8_t enable);
// Releases every shape's collision skeleton; with enable, a shape whose groups mask word 2 asks for
// continuous collision (bit 0x1 or 0x2) gets a new one-point skeleton at the actor's centre of mass,
// relative to the shape's local position (the shape's local rotation is not applied).
void ActorSetContinuousCollision(uint32_t actor_ref, uint8_t enable);
// Posts command 26 for the actor with its current mass plus the mass of entry entry_index of the
// object's ShapeList; nothing without the list or the entry.
void ActorAddShapeEntryMass(uint32_t actor_ref, uint32_t object, uint8_t entry_index);

// Every pair of a shape of A and a shape of B ignores the other when flag is 0 and collides again
// otherwise, on the scene of system.
void ActorPairSetCollision(uint32_t system, uint32_t actor_ref_a, uint32_t actor_ref_b, uint8_t flag);
// Posts command 26 {actor, mass, mass × a, mass × b, mass × c} when the record holds a kit actor.
void ActorPostSetMass(uint32_t actor_record, float mass, float a, float b, float c);
// The same for a kit actor in hand (0: nothing posted), for a caller that has read its record.
void ActorPostSetMassOf(uint32_t actor, float mass, float a, float b, float c);

}  // namespace tarn::physics
