// The physics representation of an object as its activation rebuilds it: a description record,
// its shape entries, the build and the destruction. They are hooks until the physics interface
// builds representations: the builders answer 0 (no description, no entry, no representation) and
// every call is recorded (game/core/least_form_calls.h).
#pragma once

#include <cstdint>

namespace tarn::physics {

uint32_t PhysicsRepBuild(uint32_t description, uint32_t object);
// A new representation of the source's kind for owner (the clone's).
uint32_t PhysicsRepCreate(uint32_t source, uint32_t owner);
void PhysicsRepDestroy(uint32_t representation);

// Moves each actor of a kind-0 representation's current variant to position (a Vec3), command 19;
// a representation of another kind has no actors.
void PhysicsRepPostPosition(uint32_t representation, uint32_t position);

// A kind-0 representation gives its body back when its object leaves the world; the marks by kind
// visit the representation's block.
void PhysicsBodyRelease(uint32_t representation);
void GcMarkPhysicsRepKind0(uint32_t representation);
void GcMarkPhysicsRepKind1(uint32_t representation);

}  // namespace tarn::physics
