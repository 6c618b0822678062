/*
 * Builds an identity matrix from two constants read out of title memory and rotates vectors in
 * place. The memory must be active before the identity is built, since both constants are read on
 * each call.
 */
#include "game/math/matrix_identity.h"

#include <cmath>

#include "orvix/memory/memory.h"

namespace tarn::math {
namespace {

constexpr uint32_t kTitleZero = 0x8209A474;
constexpr uint32_t kTitleOne = 0x8209A484;

float TitleFloat(uint32_t address) { return *orvix::memory::Memory::active()->At<orvix::be<float>>(address); }

}  // namespace

void Matrix44SetIdentity(Matrix44* m) {
  const float zero = TitleFloat(kTitleZero), one = TitleFloat(kTitleOne);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) m->m[r][c] = r == c ? one : zero;
}

void Vec3RotateByMatrix(Vec3* v, const Matrix44* m) {
  // The old components are kept because each result needs all three after v->x is overwritten.
  const float x = v->x, y = v->y, z = v->z;
  const auto e = [m](int r, int c) { return float(m->m[r][c]); };
  // The innermost product is y's here but x's in the next two lines; reordering would change the
  // rounding.
  v->x = std::fma(x, e(0, 0), std::fma(z, e(2, 0), y * e(1, 0)));
  v->y = std::fma(y, e(1, 1), std::fma(z, e(2, 1), x * e(0, 1)));
  v->z = std::fma(y, e(1, 2), std::fma(z, e(2, 2), x * e(0, 2)));
}

}  // namespace tarn::math
