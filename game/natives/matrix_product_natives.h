// The natives that combine two Matrix44 records (row-vector convention, translation in row 3)
// into a third: the affine product, the product with a rigid inverse, and a blend whose rotation
// is interpolated between unit quaternions. Each element's sum is one product followed by fused
// multiply-adds in column order; an address of 0 or outside guest memory writes nothing.
#pragma once

#include <cstdint>

namespace tarn::natives {

// Whether the 64 bytes of a Matrix44 at address may be read, or written.
bool Matrix44Readable(uint32_t address);
bool Matrix44Writable(uint32_t address);

// O = B·A: out holds B's words first, then each element is written in row order, reading A and B
// as they stand, so out may be A or B.
void NativeMatrix44MulAffine(uint32_t out, uint32_t a, uint32_t b);
// O = B·A⁻¹ for a rigid A (A's rotation transposed, its translation taken off first).
void NativeMatrix44MulInverseRigid(uint32_t out, uint32_t a, uint32_t b);
// The rotations of A and B blended at t, the shorter way with shortest set, the longer without;
// the translations blended linearly.
void NativeMatrix44Interpolate(uint32_t out, uint32_t a, uint32_t b, float t, uint8_t shortest);

}  // namespace tarn::natives
