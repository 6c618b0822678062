// Kit shapes from a game object's data: a shape of an entry of its ShapeList or of one of its
// collision meshes, on a given actor record or a new static one, and the mass an entry gives its
// actor.
#pragma once

#include <cstdint>

namespace tarn::physics {

// The game data's constants.
inline constexpr float kShapeHalfFactor = 0.5f;       // box corners to half extents
inline constexpr float kShapeDensityFactor = 1.0f;    // density × volume to mass
inline constexpr float kShapeDefaultMass = 1.0f;      // when density and volume give none

// A record for entry entry of the object's ShapeList (sphere, box by corners or by half extents,
// capsule or swept capsule) with the entry's surface, its list entry tag = entry. With an actor
// record the shape is posed relative to the actor; without, a new actor is placed from the object.
// 0 when the entry is missing, its kind has no shape or the pool is full.
uint32_t ShapeEntryCreateShape(uint32_t actor_record, uint32_t object, uint8_t entry);
// A record for collision mesh mesh of the object's collision mesh set (its owner link: the slot's
// selected element when the list holds one mesh, whatever mesh says; else element mesh of the
// list), its mesh index tag = mesh and its node tag = tag; 0 when there is none.
uint32_t MeshEntryCreateShape(uint32_t actor_record, uint32_t object, uint8_t mesh, uint8_t tag);
// Posts the kit actor's mass from entry entry: its stored mass, else density × volume, both scaled
// by the object's largest scale, else kShapeDefaultMass; inertia (mass, mass, mass). Nothing for an
// actor of 0.
void ShapeEntryApplyMass(uint32_t actor, uint32_t object, uint8_t entry);

}  // namespace tarn::physics
