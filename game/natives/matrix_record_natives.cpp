/*
 * Fills, copies, inverts and takes apart matrices that the script names by guest address. Each
 * native checks its addresses first and does nothing when one fails. Row access goes through
 * GetRow and SetRow, which move raw words, while rotations and the inverse are left to the math
 * functions. The natives that hand those functions an input first take it into a local, so it may
 * overlap the output.
 */
#include "game/natives/matrix_record_natives.h"

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/math/matrix_identity.h"
#include "game/math/matrix_inverse.h"
#include "game/math/matrix_point.h"
#include "game/math/rotation.h"
#include "game/math/types.h"
#include "game/natives/current_object.h"
#include "game/natives/matrix_product_natives.h"
#include "game/natives/vec3_arithmetic_natives.h"

namespace tarn::natives {

namespace {

using math::Matrix44;
using Word = orvix::be<uint32_t>;

inline constexpr float kZero = 0.0f;
inline constexpr uint32_t kRowBytes = 16;
inline constexpr uint32_t kTranslationRow = 3;

Matrix44& M(uint32_t address) { return core::GuestRef<Matrix44>(address); }

// Words move in ascending order and are not read as floats, so their bit patterns are kept.
void CopyWords(uint32_t to, uint32_t from, uint32_t words) {
  for (uint32_t i = 0; i < words; ++i) core::GuestRef<Word>(to + 4 * i) = uint32_t(core::GuestRef<Word>(from + 4 * i));
}

// Rows are 16 bytes apart, so row 3 starts at byte 48. Three words are taken, so out needs room
// for 12 bytes.
void GetRow(uint32_t out, uint32_t m, uint32_t row) {
  if (Vec3Writable(out) && Matrix44Readable(m)) CopyWords(out, m + kRowBytes * row, 3);
}
// The whole matrix must be writable, even though only 12 bytes of it change.
void SetRow(uint32_t m, uint32_t v, uint32_t row) {
  if (Matrix44Writable(m) && Vec3Readable(v)) CopyWords(m + kRowBytes * row, v, 3);
}

// Column 3 of the axis rows 0, the last element 1.
void AffineColumn(Matrix44& m) {
  for (int r = 0; r < 3; ++r) m.m[r][3] = kZero;
  m.m[3][3] = kOne;
}

}  // namespace

void NativeMatrix44SetIdentity(uint32_t m) {
  if (Matrix44Writable(m)) math::Matrix44SetIdentity(&M(m));
}
TARN_GUEST_FUNCTION(NativeMatrix44SetIdentity);

void NativeMatrix44Copy(uint32_t destination, uint32_t source) {
  if (Matrix44Writable(destination) && Matrix44Readable(source)) CopyWords(destination, source, 16);
}
TARN_GUEST_FUNCTION(NativeMatrix44Copy);

void NativeMatrix44Invert(uint32_t destination, uint32_t source) {
  if (!Matrix44Writable(destination) || !Matrix44Readable(source)) return;
  // The inverse is computed from this copy, so destination may be the source itself without its
  // elements changing while they are still needed.
  const Matrix44 in = M(source);
  math::Matrix44InvertNormalized(&M(destination), &in);
}
TARN_GUEST_FUNCTION(NativeMatrix44Invert);

void NativeMatrix44GetRow0(uint32_t out, uint32_t m) { GetRow(out, m, 0); }
TARN_GUEST_FUNCTION(NativeMatrix44GetRow0);
void NativeMatrix44GetRow1(uint32_t out, uint32_t m) { GetRow(out, m, 1); }
TARN_GUEST_FUNCTION(NativeMatrix44GetRow1);
void NativeMatrix44GetRow2(uint32_t out, uint32_t m) { GetRow(out, m, 2); }
TARN_GUEST_FUNCTION(NativeMatrix44GetRow2);
void NativeMatrix44GetTranslation(uint32_t out, uint32_t m) { GetRow(out, m, kTranslationRow); }
TARN_GUEST_FUNCTION(NativeMatrix44GetTranslation);
void NativeMatrix44SetRow1(uint32_t m, uint32_t v) { SetRow(m, v, 1); }
TARN_GUEST_FUNCTION(NativeMatrix44SetRow1);
void NativeMatrix44SetRow2(uint32_t m, uint32_t v) { SetRow(m, v, 2); }
TARN_GUEST_FUNCTION(NativeMatrix44SetRow2);
void NativeMatrix44SetTranslation(uint32_t m, uint32_t v) { SetRow(m, v, kTranslationRow); }
TARN_GUEST_FUNCTION(NativeMatrix44SetTranslation);

void NativeMatrix44FromAxisAngle(uint32_t m, uint32_t axis, float angle) {
  if (!Matrix44Writable(m) || !Vec3Readable(axis)) return;
  const math::Vec3 a = VecAt(axis);
  Matrix44& out = M(m);
  math::Matrix44FromAxisAngle(&out, &a, angle);
  // Set after the rotation call, so that neither old contents nor anything that call left in the
  // translation survives.
  for (int c = 0; c < 3; ++c) out.m[kTranslationRow][c] = kZero;
  AffineColumn(out);
}
TARN_GUEST_FUNCTION(NativeMatrix44FromAxisAngle);

void NativeMatrix44FromDirection(uint32_t m, uint32_t direction) {
  if (!Matrix44Writable(m) || !Vec3Readable(direction)) return;
  const math::Vec3 d = VecAt(direction);
  math::Vec3 up;
  math::Store(up, {kZero, kZero, kOne});
  Matrix44& out = M(m);
  math::Matrix44BasisFromDirection(&out, &d, &up);
  // This also writes element [3][3], so the record ends in 1 even if it was never filled before.
  AffineColumn(out);
}
TARN_GUEST_FUNCTION(NativeMatrix44FromDirection);

void NativeMatrix44FromEulerAngles(uint32_t m, uint32_t angles) {
  if (!Matrix44Writable(m) || !Vec3Readable(angles)) return;
  // The three angles are handed on in x, y, z order without any conversion of units.
  const math::Vec3f a = math::Load(VecAt(angles));
  math::Matrix44FromEulerAngles(&M(m), a.x, a.y, a.z);
}
TARN_GUEST_FUNCTION(NativeMatrix44FromEulerAngles);

void NativeMatrix44ToEulerAngles(uint32_t angles, uint32_t m) {
  if (!Vec3Writable(angles) || !Matrix44Readable(m)) return;
  // The angles may be written into the same record, so the matrix is read from a copy.
  const Matrix44 in = M(m);
  math::Matrix44ToEulerAngles(&in, &VecAt(angles));
}
TARN_GUEST_FUNCTION(NativeMatrix44ToEulerAngles);

}  // namespace tarn::natives
