// The natives that measure the angle between two Vec3 records (its clamped cosine, its signed sine
// and the signed angle about a reference axis) and convert between Cartesian and spherical
// {radius, azimuth from +x toward +y, polar angle from +z} triples. An address of 0 or outside
// guest memory gives 0, or writes nothing.
#pragma once

#include <cstdint>

namespace tarn::natives {

float NativeVec3AngleCos(uint32_t a, uint32_t b);
float NativeVec3SignedSine(uint32_t a, uint32_t b, uint32_t n);
float NativeVec3SignedAngle(uint32_t a, uint32_t b, uint32_t n);
// Each component is stored before the next one reads v again.
void NativeVec3ToSpherical(uint32_t out, uint32_t v);
void NativeVec3FromSpherical(uint32_t out, uint32_t s);

}  // namespace tarn::natives
