// The natives that read, copy or replace the current object's transform as a whole, and the one
// that updates a bounds-box object at once.
#pragma once

#include <cstdint>

namespace tarn::natives {

// The source's full transform onto a full transform, or its position onto a placed object; the
// linked record is marked either way.
void NativeObjectCopyTransformFrom(uint32_t source);
// Updates an object with type bit 0x200 at once, with the update request raised around it unless
// it is pending already.
void NativeObjectUpdateNow();
// out := the 16 words of a full transform; a position-only object gives the identity rows with its
// position as row 3.
void NativeObjectGetMatrix(uint32_t out);
// The children follow the motion to matrix; a full transform takes matrix; the linked record is
// marked and a bounds-box object refreshed.
void NativeObjectSetMatrix(uint32_t matrix);
// As NativeObjectSetMatrix, then the linked body's controller moves to the matrix's translation.
void NativeObjectSetMatrixWithBody(uint32_t matrix);
// The children move by the change of position, the object is placed at position and refreshed, and
// the linked body's controller follows.
void NativeObjectSetPositionWithBody(uint32_t position);

}  // namespace tarn::natives
