// The natives that build, combine, measure and rescale Vec3 records named by guest address. A
// vector result goes to the record at out; every step is rounded to single precision, the fused
// steps once. An address of 0 or outside guest memory gives the native's failure value (0, or no
// write) without touching memory.
#pragma once

#include <cstdint>

namespace tarn::natives {

// Whether the 12 bytes of a Vec3 at address may be read, or written.
bool Vec3Readable(uint32_t address);
bool Vec3Writable(uint32_t address);
// y·y, then x·x and z·z by multiply-adds; the dot product y first, then z, then x.
float FusedLengthSquared(float x, float y, float z);

void NativeVec3Set(uint32_t out, float x, float y, float z);
// Out may be a or b.
void NativeVec3Cross(uint32_t out, uint32_t a, uint32_t b);
float NativeVec3Dot(uint32_t a, uint32_t b);
float NativeVec3LengthSquared(uint32_t v);
float NativeVec3Length(uint32_t v);
float NativeVec3Distance(uint32_t a, uint32_t b);
float NativeVec3DistanceSquared(uint32_t a, uint32_t b);
// Copies of a or b by squared length; b on a tie or a NaN.
void NativeVec3Shorter(uint32_t out, uint32_t a, uint32_t b);
void NativeVec3Longer(uint32_t out, uint32_t a, uint32_t b);
void NativeVec3Negate(uint32_t out, uint32_t v);
void NativeVec3Abs(uint32_t out, uint32_t v);
void NativeVec3Scale(uint32_t out, uint32_t v, float s);
void NativeVec3Midpoint(uint32_t out, uint32_t a, uint32_t b);
void NativeVec3Lerp(uint32_t out, uint32_t a, uint32_t b, float t);
void NativeVec3Reciprocal(uint32_t out, uint32_t v);
void NativeVec3RoundToStep(uint32_t out, uint32_t v, float step);
// No guard: a zero vector gives NaN.
void NativeVec3Normalize(uint32_t out, uint32_t v);
// A length whose magnitude lies below kVectorTolerance gives the zero vector.
void NativeVec3SetLength(uint32_t out, uint32_t v, float length);
// Out is written only when v's length lies outside [|lo|, |hi|].
void NativeVec3ClampLength(uint32_t out, uint32_t v, uint32_t lo, uint32_t hi);
uint32_t NativeVec3IsNearZero(uint32_t v, float tol);
uint32_t NativeVec3IsParallel(uint32_t a, uint32_t b, float tol);

}  // namespace tarn::natives
