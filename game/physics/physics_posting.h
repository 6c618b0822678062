// What game objects ask of the physics side: scene queries, putting a body to rest, moving a
// body's controller, setting and reading its actors' velocity.
#pragma once

#include <cstdint>

namespace tarn::physics {

// A ray from a to b (Vec3 addresses) through the scene of state: the number of hits; 0 without a
// state, or for a segment too short or too long to cast.
uint32_t CommandTargetUpdate(uint32_t state, uint32_t a, uint32_t b, uint32_t mask_high, uint32_t mask,
                             uint32_t filter_a, uint32_t filter_b, uint32_t kind, uint8_t filter_byte);
inline constexpr float kRayMinLength = 1.0e-4f;      // shorter segments are not cast
inline constexpr float kRayCoordinateLimit = 1.0e6f;  // nor those reaching this far along an axis

// The nearest shape of the groups in mask (bit g for group g) that the segment from a to b (Vec3
// addresses) enters: 1 with its point and surface normal written to hit_point and hit_normal (Vec3
// addresses), else 0 with neither written. Segments too short or too long are not cast.
uint32_t PhysicsSceneRaycast(uint32_t a, uint32_t b, uint32_t unused, uint32_t mask, uint32_t hit_point,
                             uint32_t hit_normal);

// The shapes that a sphere around centre (a Vec3 address) overlaps; 0 without a state.
uint32_t PhysicsSceneSphereQuery(uint32_t state, uint32_t centre, float radius, uint32_t shape_kinds,
                                 uint32_t group, uint8_t duplicates);

// Turns the collision of every actor of the body's current variant, and of its extra actor, off
// (command 43 with {actor record, 0}).
void PhysicsObjectRest(uint32_t body);

// Moves controller index (below kControllerCount, of state's table) to position (a Vec3 address)
// plus the controller record's move offset (command 2), clearing its settled flag. An index past the
// table or a state without one is refused (logged).
void PhysicsPostCommand2(uint32_t state, uint32_t index, uint32_t position);

// Sets the linear velocity of each actor of the body's current variant that is dynamic, not
// kinematic and not kept out of whole-body velocities to vector (command 48); a body of 0 posts
// nothing.
void ObjectActorsPostCommand48(uint32_t body, uint32_t vector);

// out := the mass-weighted mean of the linear velocities of the body's actors; the zero vector for a
// body of 0, without actors or without mass.
void ObjectVirtualStateQuery(uint32_t body, uint32_t out, uint32_t object);

}  // namespace tarn::physics
