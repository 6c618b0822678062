// The natives that fill, copy, read and write Matrix44 records named by guest address: the
// identity, a copy, an inverse, single rows, and rotations from an axis and angle, from a
// direction and from three angles, and the three angles of a rotation. Rows are copied as their
// three words; an address of 0 or outside guest memory writes nothing.
#pragma once

#include <cstdint>

namespace tarn::natives {

// The script entry of math::Matrix44SetIdentity.
void NativeMatrix44SetIdentity(uint32_t m);
// The 64 bytes of source into destination.
void NativeMatrix44Copy(uint32_t destination, uint32_t source);
// The inverse with the axis rows normalised first.
void NativeMatrix44Invert(uint32_t destination, uint32_t source);
void NativeMatrix44GetRow0(uint32_t out, uint32_t m);
void NativeMatrix44GetRow1(uint32_t out, uint32_t m);
void NativeMatrix44GetRow2(uint32_t out, uint32_t m);
void NativeMatrix44GetTranslation(uint32_t out, uint32_t m);
// Column 3 of the row stays.
void NativeMatrix44SetRow1(uint32_t m, uint32_t v);
void NativeMatrix44SetRow2(uint32_t m, uint32_t v);
void NativeMatrix44SetTranslation(uint32_t m, uint32_t v);
// All 16 elements: the rotation of the quaternion (axis·sin(angle/2), cos(angle/2)) with the axis
// as it is, a zero translation and column 3 (0, 0, 0, 1).
void NativeMatrix44FromAxisAngle(uint32_t m, uint32_t axis, float angle);
// Rows 0 to 2 a basis whose row 1 runs along the direction, with z as the height; the translation
// stays. A direction along z gives NaN rows.
void NativeMatrix44FromDirection(uint32_t m, uint32_t direction);
void NativeMatrix44FromEulerAngles(uint32_t m, uint32_t angles);
void NativeMatrix44ToEulerAngles(uint32_t angles, uint32_t m);

}  // namespace tarn::natives
