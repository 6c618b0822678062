// Double-precision references of the pose code: 4 × 4 products in the row-vector convention,
// quaternion products and rotations, affine inverses, and the skin palette of a skeleton whose
// bones take their channels from a frame or their rest pose.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace tarn::test {

using D4 = std::array<std::array<double, 4>, 4>;
using DQ = std::array<double, 4>;

inline D4 Widen(const std::array<std::array<float, 4>, 4>& m) {
  D4 d;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) d[r][c] = m[r][c];
  return d;
}
inline std::array<std::array<float, 4>, 4> Narrow(const D4& d) {
  std::array<std::array<float, 4>, 4> m;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) m[r][c] = float(d[r][c]);
  return m;
}
inline D4 Product(const D4& a, const D4& b) {
  D4 p{};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      for (int k = 0; k < 4; ++k) p[r][c] += a[r][k] * b[k][c];
  return p;
}
inline D4 Transpose(const D4& m) {
  D4 t;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) t[r][c] = m[c][r];
  return t;
}
inline DQ QProduct(const DQ& a, const DQ& b) {
  return {a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1], a[3] * b[1] + a[1] * b[3] + a[2] * b[0] - a[0] * b[2],
          a[3] * b[2] + a[2] * b[3] + a[0] * b[1] - a[1] * b[0], a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2]};
}
inline DQ Wide(const std::array<float, 4>& q) { return {q[0], q[1], q[2], q[3]}; }
// The rotation block of q in the row-vector convention, translation t.
inline D4 FromRotationAt(const DQ& q, const std::array<double, 3>& t) {
  const double x = q[0], y = q[1], z = q[2], w = q[3];
  return {{{1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w), 0},
           {2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w), 0},
           {2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y), 0},
           {t[0], t[1], t[2], 1}}};
}
inline D4 FromRotation(const DQ& q, const std::array<float, 3>& t) { return FromRotationAt(q, {t[0], t[1], t[2]}); }
inline D4 Inverse(const D4& m) {  // of an affine matrix
  const double a = m[0][0], b = m[0][1], c = m[0][2], d = m[1][0], e = m[1][1], f = m[1][2], g = m[2][0],
               h = m[2][1], k = m[2][2];
  const double det = a * (e * k - f * h) - b * (d * k - f * g) + c * (d * h - e * g);
  D4 r{};
  r[0] = {(e * k - f * h) / det, (c * h - b * k) / det, (b * f - c * e) / det, 0};
  r[1] = {(f * g - d * k) / det, (a * k - c * g) / det, (c * d - a * f) / det, 0};
  r[2] = {(d * h - e * g) / det, (b * g - a * h) / det, (a * e - b * d) / det, 0};
  for (int j = 0; j < 3; ++j) r[3][j] = -(m[3][0] * r[0][j] + m[3][1] * r[1][j] + m[3][2] * r[2][j]);
  r[3][3] = 1;
  return r;
}

// One bone of the palette: its parent (an earlier bone, else it hangs off the inverse root), its
// two fixed rotations around the frame's, its local translation and rotation, an optional scale
// and its inverse bind matrix.
struct PaletteBone {
  size_t parent;
  DQ first, rotation, second;
  std::array<double, 3> translation;
  std::optional<std::array<double, 3>> scale;
  D4 inverse_bind;
};

// The palette entries, each the transpose of inverse bind × model.
inline std::vector<D4> ReferencePaletteOf(const std::vector<PaletteBone>& bones, const D4& inverse_root) {
  std::vector<D4> model(bones.size());
  for (size_t i = 0; i < bones.size(); ++i) {
    const PaletteBone& b = bones[i];
    const D4 local = FromRotationAt(QProduct(b.first, QProduct(b.rotation, b.second)), b.translation);
    model[i] = Product(local, b.parent < i ? model[b.parent] : inverse_root);
  }
  std::vector<D4> palette(bones.size());
  for (size_t i = 0; i < bones.size(); ++i) {
    D4 m = model[i];
    if (bones[i].scale)
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m[r][c] *= (*bones[i].scale)[r];
    palette[i] = Transpose(Product(bones[i].inverse_bind, m));
  }
  return palette;
}

}  // namespace tarn::test
