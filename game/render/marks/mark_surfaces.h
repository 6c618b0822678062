// What the placement routines of the surface marks read of a marked game object: its physics
// shape slot, the part of its model that was hit with the kit mesh of that part, and the matrix
// that carries world space into the object's (or its physics shape's) local space.
#pragma once

#include <cstdint>

#include "game/core/shape_manager.h"
#include "game/math/types.h"
#include "game/render/marks/mark_edge_clip.h"

namespace tarn::render {

// The object's physics shape slot slot_index: its linked object when the type word has bit 0x80
// and the linked object is idle, and that object's shape slot when it has any; 0 otherwise.
uint32_t MarkObjectShapeSlot(uint32_t object, uint32_t slot_index);

// Part index of the object's model record (GameObject::owner), 0 when there is no record, no part
// list, no part there or the index is not below the part count.
uint32_t MarkModelPart(uint32_t object, uint32_t index);
// The kit mesh of the part's collision record; false when the part, its collision record, the
// record's kit shape or its mesh is missing.
bool MarkPartMesh(uint32_t part, MarkMeshView* out);

// The inverse of the object's transform: the general affine inverse when the record holds axis
// rows (type bit 0x2) that are scaled, else the rigid inverse. A record that holds only a position
// stands for identity axes at that position.
void MarkObjectWorldToLocal(uint32_t object, math::Matrix44* out);
// The world pose of a physics shape slot into pose (left the identity when the slot has no kit
// actor), and its rigid inverse into inverse.
void MarkShapeWorldToLocal(uint32_t slot, math::Matrix44* pose, math::Matrix44* inverse);

// The matrix that carries marks from their owner render object's local space into the space they
// are drawn in: its world matrix, identity axes at its position while it holds only a position,
// the identity when it has no transform.
math::Matrix44 MarkOwnerMatrix(uint32_t owner);

// Of a batch class: a non-zero frame mode gives each mark its own tangent frame and brightness;
// the brightness shift scales the colour's second byte.
inline uint32_t MarkClassFrameMode(const core::ShapeDrawEntry& batch) { return batch.frame_mode; }
inline uint8_t MarkClassBrightnessShift(const core::ShapeDrawEntry& batch) { return batch.brightness_shift; }

// p times m with the translation row.
math::Vec3f MarkTransformPoint(const math::Matrix44& m, math::Vec3f p);

}  // namespace tarn::render
