/*
 * Combines two matrices in guest memory into a third. Each native first checks all three
 * addresses, and a failed check leaves out untouched. The two products begin by copying B whole
 * and then overwrite columns 0 to 2, so out's column 3 is B's. The blend takes the rotation
 * through normalised quaternions and handles the translation apart.
 */
#include "game/natives/matrix_product_natives.h"

#include <cmath>

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/math/float_util.h"
#include "game/math/matrix_point.h"
#include "game/math/quat.h"
#include "game/math/quat_interp.h"
#include "game/math/types.h"
#include "orvix/memory/memory.h"

namespace tarn::natives {

namespace {

using math::Matrix44;
using Word = orvix::be<uint32_t>;

inline constexpr uint32_t kMatrixBytes = sizeof(Matrix44);

Matrix44& M(uint32_t address) { return core::GuestRef<Matrix44>(address); }
float E(uint32_t m, int r, int c) { return M(m).m[r][c]; }

// Copied as integers, so the bits of a float, a NaN included, arrive unchanged.
void CopyWords(uint32_t out, uint32_t from) {
  for (uint32_t i = 0; i < kMatrixBytes / 4; ++i) {
    core::GuestRef<Word>(out + 4 * i) = uint32_t(core::GuestRef<Word>(from + 4 * i));
  }
}

bool Usable(uint32_t out, uint32_t a, uint32_t b) {
  return Matrix44Writable(out) && Matrix44Readable(a) && Matrix44Readable(b);
}

// q scaled by its refined reciprocal square root; a zero quaternion stays zero.
void Normalize(math::Quat& q) {
  const math::Vec4f v = math::Load(q);
  float s = v[0] * v[0];
  for (int i = 1; i < 4; ++i) s = std::fma(v[i], v[i], s);
  // A zero length has no finite reciprocal root, and scaling by it would turn the zeros into NaN.
  if (s == 0.0f) return;
  const float y = math::ReciprocalSqrtRefined(s);
  math::Store(q, {v[0] * y, v[1] * y, v[2] * y, v[3] * y});
}

}  // namespace

bool Matrix44Readable(uint32_t address) {
  return core::GuestReadable(address, kMatrixBytes);
}
bool Matrix44Writable(uint32_t address) {
  return core::GuestWritable(address, kMatrixBytes);
}

void NativeMatrix44MulAffine(uint32_t out, uint32_t a, uint32_t b) {
  if (!Usable(out, a, b)) return;
  CopyWords(out, b);
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      float s = E(b, r, 0) * E(a, 0, c);
      s = std::fma(E(b, r, 1), E(a, 1, c), s);
      M(out).m[r][c] = std::fma(E(b, r, 2), E(a, 2, c), s);
    }
  }
  for (int c = 0; c < 3; ++c) {
    // A's translation is the starting addend, as if B's row 3 ended in 1. With identity axes in A,
    // x translations of 5 in A and 1 in B give 6.
    float s = std::fma(E(b, 3, 0), E(a, 0, c), E(a, 3, c));
    s = std::fma(E(b, 3, 1), E(a, 1, c), s);
    M(out).m[3][c] = std::fma(E(b, 3, 2), E(a, 2, c), s);
  }
}
TARN_GUEST_FUNCTION(NativeMatrix44MulAffine);

void NativeMatrix44MulInverseRigid(uint32_t out, uint32_t a, uint32_t b) {
  if (!Usable(out, a, b)) return;
  CopyWords(out, b);
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      // Indexing A as [c][k] multiplies by its transpose, which equals the inverse only while A's
      // axis rows are orthonormal.
      float s = E(b, r, 0) * E(a, c, 0);
      s = std::fma(E(b, r, 1), E(a, c, 1), s);
      M(out).m[r][c] = std::fma(E(b, r, 2), E(a, c, 2), s);
    }
  }
  for (int c = 0; c < 3; ++c) {
    const float d0 = E(b, 3, 0) - E(a, 3, 0), d1 = E(b, 3, 1) - E(a, 3, 1), d2 = E(b, 3, 2) - E(a, 3, 2);
    float s = d0 * E(a, c, 0);
    s = std::fma(d1, E(a, c, 1), s);
    M(out).m[3][c] = std::fma(d2, E(a, c, 2), s);
  }
}
TARN_GUEST_FUNCTION(NativeMatrix44MulInverseRigid);

void NativeMatrix44Interpolate(uint32_t out, uint32_t a, uint32_t b, float t, uint8_t shortest) {
  if (!Usable(out, a, b)) return;
  math::Quat qa, qb, q;
  math::MatrixToQuat(&qa, &M(a));
  math::MatrixToQuat(&qb, &M(b));
  Normalize(qa);
  Normalize(qb);
  if (shortest != 0) {
    math::QuatSlerpShortArc(&q, &qa, &qb, t);
  } else {
    math::QuatSlerpLongArc(&q, &qa, &qb, t);
  }
  // Both translations are taken before QuatToMatrix writes to out, so that out may be a or b.
  const float translation[3] = {E(a, 3, 0), E(a, 3, 1), E(a, 3, 2)};
  const float target[3] = {E(b, 3, 0), E(b, 3, 1), E(b, 3, 2)};
  math::QuatToMatrix(&q, &M(out), 0);
  // t is not clamped here: from 2 to 10, a t of 0.25 gives 4 and 1.5 gives 14.
  for (int c = 0; c < 3; ++c) M(out).m[3][c] = std::fma(target[c] - translation[c], t, translation[c]);
}
TARN_GUEST_FUNCTION_POSITIONAL(NativeMatrix44Interpolate);

}  // namespace tarn::natives
