// The natives that rotate a Vec3 about a coordinate axis, about any axis (with an offset added),
// or about one of the current object's axes, by a rotation matrix that a math library builder
// makes. Components are stored x, y, z in turn, each reading the input again (so out may be the
// input). Without a current object (or its transform) out becomes three zeros; an object without
// axis rows, or with a row of no length, rotates about the plain axis. An address of 0 or outside
// guest memory writes nothing.
#pragma once

#include <cstdint>

namespace tarn::natives {

void NativeVec3RotateX(uint32_t out, uint32_t in, float angle);
void NativeVec3RotateY(uint32_t out, uint32_t in, float angle);
void NativeVec3RotateZ(uint32_t out, uint32_t in, float angle);
// The axis is used as it is: one not of unit length scales and skews.
void NativeVec3RotateAxisAngle(uint32_t out, uint32_t in, uint32_t axis, float angle);
void NativeVec3RotateAxisAngleOffset(uint32_t out, uint32_t in, uint32_t offset, uint32_t axis, float angle);
// About the current object's normalised axis row 0, 1 or 2.
void NativeVec3RotateAboutObjectX(uint32_t out, uint32_t in, float angle);
void NativeVec3RotateAboutObjectY(uint32_t out, uint32_t in, float angle);
void NativeVec3RotateAboutObjectZ(uint32_t out, uint32_t in, float angle);

}  // namespace tarn::natives
