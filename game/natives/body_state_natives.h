// The natives on the current body's state as a whole: its actor count, variant and mode, whether
// gravity acts on it, its mass and angular velocity as one object, whether it holds a static or
// kinematic actor, and the contacts its report list keeps, copied into a script array with
// filters. Variant and mode act on the body at once (their commands are posted); reads ask the
// kit at once. Without a body: counts, variant, mode and tests 0 (the static-or-kinematic test 1),
// the mass kZero, the angular velocity three kZero.
#pragma once

#include <cstdint>

namespace tarn::natives {

// The element size of a contact record in a script array.
inline constexpr uint16_t kContactElementBytes = 156;
// The filter value that lets any actor or shape pass, and the refusal result of a filter on an
// awake, colliding actor that does not report.
inline constexpr uint8_t kAnyContactPart = 255;
inline constexpr uint32_t kContactFilterRefused = 255;
// Bit of the collection flags: contacts between two parts of the same object are skipped.
inline constexpr uint32_t kContactSkipSelf = 0x1;

uint32_t NativeBodyGetActorCount();
uint32_t NativeBodyGetVariant();
// Switches the body to variant index (the low byte) when it has a definition.
void NativeBodySetVariant(uint32_t index);
uint32_t NativeBodyGetMode();
// The report mode: its lists made or freed, each actor's group posted (command 45).
void NativeBodySetMode(uint32_t mode);
uint32_t NativeBodyGetContactCount();
// Empties the script array of handle and pushes up to max (low byte) contacts of the body's list
// that pass the filters: bit 0 of flags skips self-contacts; actor and shape (low bytes, 255 for
// any) keep contacts of the current object's actor or shape of that index. An empty array is made
// an array of contact records; one with elements keeps its kind. The count pushed; 0 for max 0, an
// invalid handle or a string array with elements; 255 for a filter on an awake, colliding actor
// whose reporting bit (0x10) is clear.
uint32_t NativeBodyCollectContacts(uint32_t handle, uint32_t max, uint32_t flags, uint32_t actor, uint32_t shape);
uint32_t NativeBodyIsGravityEnabled();
// 1 without a body, definition or actor array, or when an actor is static or kinematic; else 0.
uint32_t NativeBodyHasStaticOrKinematicActor();
float NativeBodyGetMass();
void NativeBodyGetAngularVelocity(uint32_t out);
void NativeBodyGetAngularVelocityB(uint32_t out);
void NativeNoOpA();
void NativeNoOpB();

}  // namespace tarn::natives
