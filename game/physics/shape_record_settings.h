// What the game reads of a shape record's kit shape (world placement, capsule size, a mesh holder's
// index count) and what it changes on it: the four mask words and a shape entry's surface (trigger
// flag, filter masks, physical material). Reads go to the kit at once; changes are posted, except
// the masks of a surface, which are set at once.
#pragma once

#include <cstdint>

namespace tarn::physics {

// ShapeEntry flag: the shapes made from the entry are triggers.
inline constexpr uint16_t kShapeEntryTrigger = 0x0020;
// Where a ShapeEntry's ids hold its physical material and its mask (filter) material.
inline constexpr uint32_t kShapeEntryMaterialId = 0;
inline constexpr uint32_t kShapeEntryMaskMaterialId = 1;
// The largest material index that command 6 carries whole: the payload keeps the low 8 bits.
inline constexpr uint32_t kShapeMaterialIndexLimit = 0xFF;

// out: three floats, the kit shape's world position; false, with nothing written, without a kit
// shape (a slot without an actor).
bool ShapeRecordGetPosition(uint32_t record, uint32_t out);
// out: a Matrix44 whose rows 0 to 2 (three floats each) take the kit shape's world rotation as
// axis rows. Nothing without a kit shape.
void ShapeRecordGetOrientation(uint32_t record, uint32_t out);
// The orientation and (with a kit shape) the position as row 3; the fourth column is (0, 0, 0, 1)
// always.
void ShapeRecordGetMatrix(uint32_t record, uint32_t out);
// Writes the capsule's radius and height when the kit shape is a capsule; otherwise neither.
void ShapeRecordGetCapsuleSize(uint32_t record, uint32_t radius_out, uint32_t height_out);
// 3 × the triangle count of the holder's kit mesh; 0 without a description or a kit mesh.
uint32_t MeshHolderIndexCount(uint32_t holder);

// word 1 := set1 | (word 1 & ~clear1), word 0 likewise; then command 12 with the record's four
// words as they now are. The record changes before the command runs.
void ShapeRecordChangeMaskLow(uint32_t record, uint32_t set1, uint32_t set0, uint32_t clear1, uint32_t clear0);
// The same for words 3 and 2.
void ShapeRecordChangeMaskHigh(uint32_t record, uint32_t set3, uint32_t set2, uint32_t clear3, uint32_t clear2);

// The surface of shape entry entry on the record: command 10 (trigger) for a trigger entry; the
// masks of its mask material when that is a filter material, else zeros (set at once); command 6
// with its material's kit index when that is a physical material.
void ShapeRecordApplySurface(uint32_t record, uint32_t entry);

}  // namespace tarn::physics
