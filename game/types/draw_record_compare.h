// The order of the scene's draw lists: the comparison that the draw-list sorts hand the runtime
// library's sort, and the view plane in an object's own space that it measures boxes against.
#pragma once

#include <cstdint>

namespace tarn::types {

// Writes at out the plane of the second column of the 4x4 matrix at matrix (16-byte rows) in the
// space of the render object: for a point p of that space, out.xyz · p + out.w is the plane's value
// at p's world position.
void ViewPlaneToObject(uint32_t object, uint32_t out, uint32_t matrix);

// The comparison of two DrawRecords: the higher sort priority of their render objects first; with
// equal priorities, the record that reaches farther along the renderer's view plane first, both
// objects measured on the box of a's part. Never 0: equal reaches and reaches that are not numbers
// give 1 both ways.
int32_t DrawRecordCompare(uint32_t a, uint32_t b);

// Sorts the count DrawRecords from base as the runtime library's qsort does with
// DrawRecordCompare, the same records ending in the same places, with each record measured once
// rather than at every comparison. A range that is not writable guest memory is refused.
void DrawRecordsSort(uint32_t base, uint32_t count);

}  // namespace tarn::types
