/*
 * Multiplies and inverts small square matrices that live in big-endian guest memory. Both entries
 * check the order first, resolve the guest addresses through one helper, work in host-order local
 * arrays and write to the guest at the very end. Until that last copy the caller's matrices are
 * unchanged, so an early return leaves them intact and the product may overlay a factor. No state
 * is kept between calls.
 */
#include "game/sound/api_a/sound_matrix.h"

#include <array>
#include <cmath>
#include <utility>

#include "game/core/guest_ref.h"
#include "orvix/log.h"
#include "orvix/memory/byte_order.h"
#include "orvix/registration/guest_function.h"

namespace tarn::sound {

namespace {

using orvix::be;
constexpr int32_t kMax = kSoundMatrixMaxOrder;
using Square = be<float>[kMax * kMax];

// The (at most) 3 x 3 floats at address, or null when they do not lie in guest memory.
be<float>* Floats(uint32_t address) {
  Square* square = core::GuestRecordOrNull<Square>(address);
  return square == nullptr ? nullptr : *square;
}

}  // namespace

void SoundMatrixMultiply(uint32_t left, uint32_t right, uint32_t product, int32_t n) {
  if (n <= 0) return;
  if (n > kMax) {
    ORVIX_LOG_ERROR(orvix::log::core(), "sound matrices: order {} is above {}; nothing multiplied", n, kMax);
    return;
  }
  const be<float>* l = Floats(left);
  const be<float>* r = Floats(right);
  be<float>* p = Floats(product);
  if (l == nullptr || r == nullptr || p == nullptr) return;
  // Summed in a local array because product may be the same address as left or right; writing p
  // directly would change factors still to be read. For n = 2, out[2] = l[2] * r[0] + l[3] * r[2].
  std::array<float, kMax * kMax> out{};
  for (int32_t i = 0; i < n; ++i) {
    for (int32_t j = 0; j < n; ++j) {
      for (int32_t k = 0; k < n; ++k) out[i * n + j] = std::fma(float(l[i * n + k]), float(r[k * n + j]), out[i * n + j]);
    }
  }
  for (int32_t i = 0; i < n * n; ++i) p[i] = out[i];
}

uint32_t SoundMatrixGaussJordan(uint32_t a_address, int32_t n, uint32_t b_address, int32_t m) {
  if (n <= 0) return 1;
  if (n > kMax || m > kMax) {
    ORVIX_LOG_ERROR(orvix::log::core(), "sound matrices: a {} x {} system is above {} x {}; not solved", n, m, kMax,
                    kMax);
    return 0;
  }
  be<float>* a_guest = Floats(a_address);
  // With m of 0 or less the call is a plain inversion: b is not resolved, and the loops over m and
  // n * m do not run.
  be<float>* b_guest = m > 0 ? Floats(b_address) : nullptr;
  if (a_guest == nullptr || (m > 0 && b_guest == nullptr)) return 0;
  // Worked on copies, so a singular system leaves the caller's matrices as they were.
  std::array<float, kMax * kMax> a{};
  std::array<float, kMax * kMax> b{};
  for (int32_t i = 0; i < n * n; ++i) a[i] = a_guest[i];
  for (int32_t i = 0; i < n * m; ++i) b[i] = b_guest[i];
  // With n = 3, A(0, 1) is a[3], which a row-major caller calls row 1, column 0. The elimination
  // therefore sees the transpose, and since the inverse of a transpose is the transpose of the
  // inverse, the caller reads the result back in its own layout.
  auto A = [&](int32_t r, int32_t c) -> float& { return a[c * n + r]; };
  auto B = [&](int32_t r, int32_t c) -> float& { return b[c * m + r]; };
  std::array<int32_t, kMax> used{};
  std::array<int32_t, kMax> pivot_row{};
  std::array<int32_t, kMax> pivot_col{};
  for (int32_t i = 0; i < n; ++i) {
    float big = 0.0f;
    int32_t row = 0;
    int32_t col = 0;
    for (int32_t r = 0; r < n; ++r) {
      if (used[r] == 1) continue;
      for (int32_t c = 0; c < n; ++c) {
        // The comparison with >= takes the last of equally large candidates. A NaN fails it, so
        // big stays 0 when the open cells hold nothing but zeros and NaNs.
        if (used[c] == 0 && std::fabs(A(r, c)) >= big) {
          big = std::fabs(A(r, c));
          row = r;
          col = c;
        }
      }
    }
    // A zero (or not-a-number) pivot: no inverse to divide towards.
    if (!(big > 0.0f)) {
      ORVIX_LOG_WARN(orvix::log::core(), "sound matrices: the {} x {} matrix is singular; left unsolved", n, n);
      return 0;
    }
    ++used[col];
    // The row swap brings the pivot onto the diagonal; b must follow so that its rows still belong
    // to the same equations.
    if (row != col) {
      for (int32_t c = 0; c < n; ++c) std::swap(A(row, c), A(col, c));
      for (int32_t c = 0; c < m; ++c) std::swap(B(row, c), B(col, c));
    }
    pivot_row[i] = row;
    pivot_col[i] = col;
    const float pivinv = float(1.0 / double(A(col, col)));
    // The inverse is built in place: the pivot cell becomes 1 before its row is scaled, so it ends
    // as the reciprocal. A pivot of 4 leaves 1 * 0.25 = 0.25 here.
    A(col, col) = 1.0f;
    for (int32_t c = 0; c < n; ++c) A(col, c) = A(col, c) * pivinv;
    for (int32_t c = 0; c < m; ++c) B(col, c) = B(col, c) * pivinv;
    for (int32_t r = 0; r < n; ++r) {
      if (r == col) continue;
      const float dum = A(r, col);
      // Cleared before the subtraction, so the cell ends as -dum times the reciprocal, the
      // inverse's entry, instead of the eliminated 0.
      A(r, col) = 0.0f;
      for (int32_t c = 0; c < n; ++c) A(r, c) = A(r, c) - dum * A(col, c);
      for (int32_t c = 0; c < m; ++c) B(r, c) = B(r, c) - dum * B(col, c);
    }
  }
  // The row swaps made on the way down come back as column swaps of the inverse, undone last to
  // first because later swaps were made on top of earlier ones. b needs no such step.
  for (int32_t l = n - 1; l >= 0; --l) {
    if (pivot_row[l] == pivot_col[l]) continue;
    for (int32_t r = 0; r < n; ++r) std::swap(A(r, pivot_row[l]), A(r, pivot_col[l]));
  }
  for (int32_t i = 0; i < n * n; ++i) a_guest[i] = a[i];
  for (int32_t i = 0; i < n * m; ++i) b_guest[i] = b[i];
  return 1;
}

TARN_GUEST_FUNCTION(SoundMatrixMultiply, 82371318);
TARN_GUEST_FUNCTION(SoundMatrixGaussJordan, 82371910);

}  // namespace tarn::sound
