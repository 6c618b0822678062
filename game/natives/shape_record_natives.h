// The natives that read the current object's saved position, axes, shape-record vectors, bounds
// sizes and children, and the one that sets its bounds box. Vector results go to an out Vec3 that
// the script provides; an object that lacks the record a native reads leaves out as it was and gives
// 0.
#pragma once

#include <cstdint>

namespace tarn::natives {

// The saved position; out stays as it was for an object without a saved half (type bit 0x4).
void NativeObjectGetSavedPosition(uint32_t out);
// The axis row scaled to unit length; a zero row gives non-finite components. An object without a
// full transform is not turned: its axes are the identity's.
void NativeObjectGetAxisX(uint32_t out);
void NativeObjectGetAxisY(uint32_t out);
void NativeObjectGetAxisZ(uint32_t out);

void NativeShapeGetMin(uint32_t out);
void NativeShapeGetMax(uint32_t out);
// The vectors past the boxes are held only by the oriented bounds record (its matrix rows and
// tail).
void NativeShapeGetVector48(uint32_t out);
void NativeShapeGetVector64(uint32_t out);
void NativeShapeGetVector80(uint32_t out);
void NativeShapeGetVector112(uint32_t out);
float NativeShapeGetX112();
float NativeShapeGetY112();
float NativeShapeGetZ112();
// The vector at +96, plus the object's position when it is placed.
void NativeShapeGetPoint96(uint32_t out);

float NativeBoundsSizeX();
float NativeBoundsSizeY();
float NativeBoundsSizeZ();
// Copies min and max into the bounds box of an object with type bit 0x200.
void NativeObjectSetBounds(uint32_t min, uint32_t max);

uint32_t NativeObjectGetChildCount();
// The child at index, 0 when index is outside the child list.
uint32_t NativeObjectGetChild(int32_t index);

}  // namespace tarn::natives
