// The natives on one physics shape named by its index in the physics state's shape pool (the low 16
// bits of the index argument): its world position, its world and local orientation, its material by
// id and its capsule size. Changes are posted with the record (0 for an index past the pool or of a
// free slot: the command then does nothing); reads ask the kit shape at once and write nothing
// without one. Script vectors that cannot be read post nothing; outputs that cannot be written are
// left alone.
#pragma once

#include <cstdint>

namespace tarn::natives {

void NativeShapeSetPosition(uint32_t index, uint32_t v);
void NativeShapeGetPosition(uint32_t out, uint32_t index);
// The orientations whose rows are the three vectors, in the world or relative to the actor.
void NativeShapeSetOrientation(uint32_t index, uint32_t row0, uint32_t row1, uint32_t row2);
void NativeShapeSetLocalOrientation(uint32_t index, uint32_t row0, uint32_t row1, uint32_t row2);
void NativeShapeGetOrientation(uint32_t index, uint32_t row0, uint32_t row1, uint32_t row2);
void NativeShapeGetLocalOrientation(uint32_t index, uint32_t row0, uint32_t row1, uint32_t row2);
// The kit material of the physical material with the id (the low byte): its place among the world's
// physical materials from 1, 0 without a list.
void NativeShapeSetMaterialById(uint32_t index, uint32_t id);
void NativeShapeSetCapsuleSize(uint32_t index, float radius, float height);
// kZero without a record, kit shape or capsule.
float NativeShapeGetCapsuleRadius(uint32_t index);
float NativeShapeGetCapsuleHeight(uint32_t index);

}  // namespace tarn::natives
