// Paths through points for scripts: SplinePaths kept in the curve slot table (256 slots, a script
// names a path by its slot), built through the positions of game objects, moved, measured and
// evaluated, and released from the table. A slot past the table or an empty one gives the
// native's failure value; so does a table that core start-up could not make.
#pragma once

#include <cstdint>

#include "game/math/types.h"

namespace tarn::natives {

inline constexpr uint32_t kPathSlotCount = 256;
inline constexpr uint16_t kNoPathSlot = 0xFFFF;
inline constexpr float kPathParameterEnd = 1.0f;  // kOne, the end of a segment's parameter

// The SplinePath in slot (its low 16 bits), or 0.
uint32_t PathRecordAt(uint32_t slot);
// The number of points of the array that the path's position mode selects.
uint16_t PathPointCount(uint32_t path);
// A new path in the first free slot: inline positions, computed tangents, one reference. The slot,
// or kNoPathSlot when the table is full or the heap has no room.
uint16_t PathRecordAlloc();
// Replaces the path's points by the count points whose addresses lie at points, then its tangents,
// lengths and total length. A point that cannot be read is left out.
void PathRecordBuild(uint32_t slot, uint16_t count, uint32_t points);
// The point at parameter t (clamped to 0..1) of segment seg of the path in slot; past the last
// segment the path's end. A path of one point gives that point, a negative segment the start of
// segment 0, a path of no points or a free slot GlobalZeroVec3.
math::Vec3f PathEvaluate(uint32_t slot, int32_t seg, float t);

// The slot of a path through the positions of the count objects listed at objects, or -1.
int32_t NativePathCreate(uint32_t count, uint32_t objects, uint32_t steps, uint32_t tangents_computed);
void NativePathTranslate(uint32_t slot, uint32_t offset);
float NativePathSegmentLength(uint32_t slot, int32_t seg);
void NativePathPoint(uint32_t out, uint32_t slot, int32_t seg, float t);
// 1 when the slot held a path (which loses the table's reference), else 0.
uint32_t NativePathRelease(uint32_t slot);

}  // namespace tarn::natives
