// The natives that scale the current object, uniformly or per axis, and read the lengths of its
// axis rows (its largest one is NativeObjectGetMaxScale, scale_level_natives.h). The setters hand
// every scale to GameObjectSetScale unchanged; without a current object nothing happens and the
// readers give 0.
#pragma once

#include <cstdint>

namespace tarn::natives {

// Scales all three axes to s unless the largest axis is within kVectorTolerance of s already.
void NativeObjectSetUniformScale(float s);
// One axis to the scale, the other two to kOne.
void NativeObjectSetScaleX(float x);
void NativeObjectSetScaleY(float y);
void NativeObjectSetScaleZ(float z);
void NativeObjectSetScale(float x, float y, float z);
// The length of one axis row; kOne without a full transform.
float NativeObjectGetScaleX();
float NativeObjectGetScaleY();
float NativeObjectGetScaleZ();

}  // namespace tarn::natives
