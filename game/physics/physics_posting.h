// What game objects ask of the physics side: putting a body to rest, moving a body's controller
// and the actor commands (whole-body velocities are body_commands.h and body_queries.h; scene
// queries scene_queries.h and scene_raycasts.h).
#pragma once

#include <cstdint>

namespace tarn::physics {

// Turns the collision of every actor of the body's current variant, and of its extra actor, off
// (command 43 with {actor record, 0}).
void PhysicsObjectRest(uint32_t body);

// Moves controller index to position (a Vec3 address) plus the controller record's move offset
// (command 2), clearing the record's settled flag first, also while the list records. The physics
// system is read from g_physics_system (state is not read). An index past kControllerCount or a
// system without a controller table is refused (logged).
void PhysicsPostCommand2(uint32_t state, uint32_t index, uint32_t position);

// The actor commands. Each takes an actor reference: the address of a word that holds a kit actor
// (the first field of a PhysicsActorRecord). The actor is read when posting and its value posted,
// so a recorded command keeps the actor it was posted for. Guarded routines post nothing for an
// actor word of 0; the others post it as it is. A reference of 0 names no word: nothing is posted
// (logged). Vectors are Vec3 addresses, matrices Matrix44 addresses (rotation in rows 0 to 2). A flag
// argument is a byte: only its low 8 bits are tested (0x100 is clear).

// Command 19 {actor, vector}: sets the actor's position.
void PhysicsPostPositionCommand(uint32_t actor_ref, uint32_t vector);
// Command 20 {actor, the rotation's 3 × 3 block by columns}: sets its orientation. Guarded.
void PhysicsPostOrientationCommand(uint32_t actor_ref, uint32_t matrix);
// Command 26 {actor, mass, mass × a, mass × b, mass × c}: sets its mass-space inertia (unless all
// three are 0) and mass. Guarded.
void PhysicsPostMassCommand(uint32_t actor_ref, float mass, float a, float b, float c);
// Command 29 {actor, force, force mode "force"}: adds a world force. Guarded.
void PhysicsPostVectorCommand(uint32_t actor_ref, uint32_t force);
// Command 31 {actor, force, position, force mode "force"}: a world force at a world position.
// Guarded.
void PhysicsPostForceAtPosCommand(uint32_t actor_ref, uint32_t force, uint32_t position);
// Commands 31 to 34 {actor, force, point, force mode "impulse"}: 31 + 2 when force_local, + 1 when
// point_local (world or actor-local force and point). Guarded.
void PhysicsPostForceAtPointCommand(uint32_t actor_ref, uint32_t force, uint32_t force_local, uint32_t point,
                                    uint32_t point_local);
// With torque not 0: command 35 (world) or 36 (local not 0) {actor, vector, force mode "impulse"},
// guarded. With torque 0: the vector as an impulse at kForceOrTorqueLocalPoint of the actor's own
// frame (PhysicsPostForceAtPointCommand with point_local set).
void PhysicsPostForceOrTorqueCommand(uint32_t actor_ref, uint32_t vector, uint32_t local, uint32_t torque);
// The point, in the actor's frame, at which PhysicsPostForceOrTorqueCommand applies a force: every
// component this value, the actor's centre of mass for the local-point commands.
inline constexpr float kForceOrTorqueLocalPoint = 0.0f;
// Command 35 {actor, vector, force mode "force"}: adds a world torque. Guarded.
void PhysicsPostTorqueCommand(uint32_t actor_ref, uint32_t vector);
// Command 39 (awake set) or 40 {actor}: wakes the actor or puts it to sleep.
void PhysicsPostWakeCommand(uint32_t actor_ref, uint32_t awake);
// Command 42 (gravity set: the disable-gravity body flag cleared) or 41 (raised) {actor, flag}.
void PhysicsPostGravityCommand(uint32_t actor_ref, uint32_t gravity);
// Command 41 (kinematic set: the kinematic body flag raised) or 42 (cleared) {actor, flag}.
void PhysicsPostKinematicCommand(uint32_t actor_ref, uint32_t kinematic);
// Command 45 {actor, group}: group 2 when flag is set, else 1.
void PhysicsPostGroupCommand(uint32_t actor_ref, uint32_t flag);
// Command 24 {actor}: the actor's mass frame and inertia follow from its shapes, its mass kept.
void PhysicsPostRecomputeMassCommand(uint32_t actor_ref);
// Command 43 {actor record, on}: switches the collision of the record's actor (the record is read
// when the command runs).
void PhysicsPostCollisionCommand(uint32_t actor_record, uint8_t on);
// Commands 48 and 49 {actor, vector}: set the linear and the angular velocity. Guarded.
void PhysicsPostVectorCommand48(uint32_t actor_ref, uint32_t vector);
void PhysicsPostVectorCommand49(uint32_t actor_ref, uint32_t vector);

}  // namespace tarn::physics
