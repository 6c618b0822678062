// The view frustum: creation, set-up against a single-precision reference and a double-precision
// one, the positive-vertex masks, and the inverse with identity fallback.
#include "game/render/view_frustum.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <limits>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/render/render_utilities.h"
#include "game/render/view_rect.h"
#include "orvix/console/virtual_memory.h"
#include "tests/support/heap_fixture.h"

namespace tarn::render {
namespace {

using Vec3 = math::Vec3f;
// Used for normals and for a matrix element, where each comparison with it is false.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Turns the plain host matrix into the stored form that the functions under test read and write.
math::Matrix44 Matrix(const math::Mat4f& m) {
  math::Matrix44 out;
  math::Store(out, m);
  return out;
}

constexpr math::Mat4f kIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

// World to view (a rotation about y and a translation) times a right-handed perspective with depth
// 0 to 1: the kind of matrix the views set up their frustums from.
math::Mat4f ViewProjection() {
  const float c = std::cos(0.5f), s = std::sin(0.5f);
  // Points are row vectors, so the translation stands in the fourth row. The -1 in the third row
  // of `proj` makes the clip w equal to -z, which is positive for points ahead.
  const math::Mat4f view = {{{c, 0, -s, 0}, {0, 1, 0, 0}, {s, 0, c, 0}, {-3, -2, -40, 1}}};
  const float n = 0.5f, f = 500.0f, xs = 1.2f, ys = 1.6f;
  const math::Mat4f proj = {{{xs, 0, 0, 0}, {0, ys, 0, 0}, {0, 0, f / (n - f), -1}, {0, 0, n * f / (n - f), 0}}};
  math::Mat4f out{};
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      float sum = 0;
      // The rounding of these sums does not matter to the tests, since the code and both
      // references start from the finished product.
      for (int k = 0; k < 4; ++k) sum += view[i][k] * proj[k][j];
      out[i][j] = sum;
    }
  }
  return out;
}

// What the set-up is expected to store: the six planes, the mean of the eight corners and that
// mean turned by the centre matrix.
struct Reference {
  std::array<std::array<float, 4>, 6> planes;
  Vec3 centre, rotated;
};

// The set-up written out plainly in single precision, fused where the set-up fuses.
Reference SingleReference(const math::Mat4f& m, const math::Mat4f& rows) {
  math::Matrix44 in = Matrix(m), inv;
  // The reference uses the same inverse as the code, so it follows the identity fallback too. An
  // error in the inverse itself would not show here; `DoublePlanes` covers that with its own.
  Matrix44InverseOrIdentity(&inv, &in);
  const math::Mat4f i = math::Load(inv);
  const float L = -1, H = 1, Z = 0;
  // The order of the corners is part of the reference. The plane table refers to them by index,
  // and the sum depends on the order through its rounding.
  const Vec3 clip[8] = {{L, L, Z}, {H, H, H}, {H, L, Z}, {H, H, Z}, {L, H, Z}, {L, H, H}, {L, L, H}, {H, L, H}};
  Vec3 p[8];
  Vec3 sum{};
  for (int c = 0; c < 8; ++c) {
    p[c] = TransformPointProjective(i, clip[c]);
    // The first corner is copied and not added to zero, because 0.0 + -0.0 gives +0.0 and the
    // comparison is made on the bits.
    if (c == 0) {
      sum = p[c];
    } else {
      sum.x += p[c].x;
      sum.y += p[c].y;
      sum.z += p[c].z;
    }
  }
  Reference r;
  r.centre = {sum.x * 0.125f, sum.y * 0.125f, sum.z * 0.125f};
  const Vec3& C = r.centre;
  float* rotated[3] = {&r.rotated.x, &r.rotated.y, &r.rotated.z};
  // The x product is rounded first, then y and z are fused onto it. Any other nesting could change
  // the last bit. The fourth element of each row is not used.
  for (int k = 0; k < 3; ++k) *rotated[k] = std::fma(C.z, rows[k][2], std::fma(C.y, rows[k][1], C.x * rows[k][0]));
  // Each row names three corners of one plane; the third is the origin of the two edges. Plane 0
  // uses corners 3, 7 and 2, which all have x = 1. Its edges (0, 2, 0) and (0, 0, 1) have the
  // cross product (2, 0, 0), so the normal lies along x.
  const int table[6][3] = {{3, 7, 2}, {6, 4, 0}, {5, 3, 4}, {7, 6, 2}, {4, 2, 0}, {7, 5, 6}};
  // No plane depends on another, so the order of the loop changes no value.
  for (int k : {4, 5, 0, 1, 2, 3}) {
    const Vec3& q = p[table[k][2]];
    const Vec3 u{p[table[k][0]].x - q.x, p[table[k][0]].y - q.y, p[table[k][0]].z - q.z};
    const Vec3 v{p[table[k][1]].x - q.x, p[table[k][1]].y - q.y, p[table[k][1]].z - q.z};
    const float x = std::fma(u.y, v.z, -(u.z * v.y)), y = std::fma(u.z, v.x, -(u.x * v.z)),
                z = std::fma(u.x, v.y, -(u.y * v.x));
    // The scale is the root of the reciprocal, not the reciprocal of the root. The two can round
    // differently, which a bitwise comparison would notice.
    const float s = std::sqrt(1.0f / std::fma(z, z, std::fma(y, y, x * x)));
    const float nx = x * s, ny = y * s, nz = z * s;
    // The last term is chosen so that the corner q satisfies the plane equation: n · q + d = 0.
    r.planes[k] = {nx, ny, nz, -std::fma(nz, q.z, std::fma(ny, q.y, nx * q.x))};
  }
  return r;
}

// The same in double precision with an exact (Gauss-Jordan) inverse.
std::array<std::array<double, 4>, 6> DoublePlanes(const math::Mat4f& m) {
  // The left half holds the matrix and the right half starts as the identity. Once the left half
  // is reduced to the identity, columns 4 to 7 hold the inverse.
  double a[4][8];
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      a[i][j] = m[i][j];
      a[i][j + 4] = i == j;
    }
  }
  for (int c = 0; c < 4; ++c) {
    // Taking the largest remaining element of the column as pivot keeps the division accurate. A
    // singular matrix would still give a zero pivot, so this reference is used only for matrices
    // with an inverse.
    int pivot = c;
    for (int r = c + 1; r < 4; ++r) {
      if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) pivot = r;
    }
    for (int j = 0; j < 8; ++j) std::swap(a[c][j], a[pivot][j]);
    const double d = a[c][c];
    for (int j = 0; j < 8; ++j) a[c][j] /= d;
    for (int r = 0; r < 4; ++r) {
      if (r == c) continue;
      // The factor is copied first, because the loop below overwrites `a[r][c]` itself.
      const double f = a[r][c];
      for (int j = 0; j < 8; ++j) a[r][j] -= f * a[c][j];
    }
  }
  const double clip[8][3] = {{-1, -1, 0}, {1, 1, 1}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}, {-1, 1, 1}, {-1, -1, 1}, {1, -1, 1}};
  double p[8][3];
  for (int c = 0; c < 8; ++c) {
    double out[4];
    // Multiplies the row vector (x, y, z, 1) by the inverse; dividing by the fourth component then
    // gives the corner in space.
    for (int j = 0; j < 4; ++j) out[j] = clip[c][0] * a[0][j + 4] + clip[c][1] * a[1][j + 4] + clip[c][2] * a[2][j + 4] + a[3][j + 4];
    for (int j = 0; j < 3; ++j) p[c][j] = out[j] / out[3];
  }
  const int table[6][3] = {{3, 7, 2}, {6, 4, 0}, {5, 3, 4}, {7, 6, 2}, {4, 2, 0}, {7, 5, 6}};
  std::array<std::array<double, 4>, 6> planes;
  for (int k = 0; k < 6; ++k) {
    const double* q = p[table[k][2]];
    double u[3], v[3];
    for (int j = 0; j < 3; ++j) {
      u[j] = p[table[k][0]][j] - q[j];
      v[j] = p[table[k][1]][j] - q[j];
    }
    double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    for (double& e : n) e /= len;
    planes[k] = {n[0], n[1], n[2], -(n[0] * q[0] + n[1] * q[1] + n[2] * q[2])};
  }
  return planes;
}

class ViewFrustumTest : public test::GameHeapTest {
 protected:
  uint32_t NewMatrix(const math::Mat4f& m) {
    uint32_t a = 0;
    {
      // The inner block limits the lock to the allocation; the matrix is filled in after it is
      // released.
      core::HeapLockScope lock;
      a = core::HeapNew(sizeof(math::Matrix44));
    }
    At<math::Matrix44>(a) = Matrix(m);
    return a;
  }
  ViewFrustum& F(uint32_t frustum) { return At<ViewFrustum>(frustum); }
};

TEST_F(ViewFrustumTest, ANewFrustumHoldsTheOppositeIndexTableAndIsAligned) {
  const uint32_t frustum = FrustumCreate();
  ASSERT_NE(frustum, 0u);
  EXPECT_EQ(frustum % 16, 0u) << "the box tests load the planes as aligned vectors";
  // Entry i is (i + 3) modulo 6, so 0 pairs with 3, 1 with 4 and 2 with 5, and looking up twice
  // leads back to the start.
  const uint32_t expected[6] = {3, 4, 5, 0, 1, 2};
  for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(uint32_t(F(frustum).opposite_index[i]), expected[i]) << i;
}

TEST_F(ViewFrustumTest, WithoutHeapRoomNothingIsWrittenAndTheResultIsZero) {
  // Blocks the free address space so that the heap cannot grow.
  ReserveFreeSpace(orvix::console::kUserRangeStart, orvix::console::kUserRangeEnd);
  uint32_t frustum = 0;
  // The heap may still have room in the memory it already holds, so frustums are created until one
  // call returns 0. The limit of 100000 ends the loop if that never happens.
  for (uint32_t i = 0; i < 100000 && (frustum = FrustumCreate()) != 0; ++i) {
  }
  // The space is given back before the check, so a failed expectation does not leave it blocked.
  UnblockFreeSpace();
  EXPECT_EQ(frustum, 0u);
}

TEST_F(ViewFrustumTest, PlanesMatchTheSingleReferenceBitForBitAndTheDoubleOneClosely) {
  // The 9s and the row 100, 200, 300 are decoys: the rotated centre must come from the upper three
  // by three elements alone.
  const math::Mat4f rows = {{{0.5f, 2, -1, 9}, {3, -0.25f, 4, 9}, {-2, 1, 0.75f, 9}, {100, 200, 300, 1}}};
  // The second row is twice the first, so the determinant is zero and no inverse exists.
  const math::Mat4f singular = {{{1, 2, 3, 4}, {2, 4, 6, 8}, {0, 1, 0, 0}, {0, 0, 1, 1}}};
  struct Case {
    const char* name;
    math::Mat4f m;
    bool compare_double;
  } cases[] = {
      {"identity", kIdentity, true},
      {"perspective view-projection", ViewProjection(), true},
      {"singular: the identity stands in", singular, false},
  };
  const uint32_t centre_matrix = NewMatrix(rows);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t frustum = FrustumCreate();
    const uint32_t matrix = NewMatrix(c.m);
    // The set-up reads the centre matrix, so its address has to be stored first.
    F(frustum).centre_matrix = centre_matrix;
    ViewSetupMath(frustum, matrix);
    const Reference r = SingleReference(c.m, rows);
    const ViewFrustum& f = F(frustum);
    for (int k = 0; k < 6; ++k) {
      const float got[4] = {f.planes[k].nx, f.planes[k].ny, f.planes[k].nz, f.planes[k].d};
      for (int j = 0; j < 4; ++j) {
        // Comparing the bits also tells -0.0 from 0.0, which a comparison of floats would not.
        EXPECT_EQ(std::bit_cast<uint32_t>(got[j]), std::bit_cast<uint32_t>(r.planes[k][j])) << "plane " << k << " " << j;
      }
    }
    // Despite its name, `corner_sum` is compared with the mean, the sum already multiplied by
    // 0.125.
    EXPECT_EQ(std::bit_cast<uint32_t>(float(f.corner_sum.x)), std::bit_cast<uint32_t>(r.centre.x));
    EXPECT_EQ(std::bit_cast<uint32_t>(float(f.corner_sum.z)), std::bit_cast<uint32_t>(r.centre.z));
    EXPECT_EQ(std::bit_cast<uint32_t>(float(f.rotated_centre.y)), std::bit_cast<uint32_t>(r.rotated.y));
    if (!c.compare_double) continue;
    const auto d = DoublePlanes(c.m);
    for (int k = 0; k < 6; ++k) {
      // The tolerance of d grows with its size, since single precision has a relative error. A
      // plane with d = 500 may differ by 0.05, one with d below 1 by 0.0001.
      const double scale = std::max(1.0, std::fabs(d[k][3]));
      EXPECT_NEAR(f.planes[k].nx, d[k][0], 1e-4) << k;
      EXPECT_NEAR(f.planes[k].ny, d[k][1], 1e-4) << k;
      EXPECT_NEAR(f.planes[k].nz, d[k][2], 1e-4) << k;
      EXPECT_NEAR(f.planes[k].d, d[k][3], 1e-4 * scale) << k;
    }
  }
}

TEST_F(ViewFrustumTest, TheIdentityGivesTheClipBoxAndTheCentreUsesRowsNotTheTranslation) {
  const uint32_t frustum = FrustumCreate();
  // Only the first three elements of the first three rows count.
  F(frustum).centre_matrix = NewMatrix({{{1, 0, 2, 7}, {0, 3, 4, 7}, {5, 0, 6, 7}, {1000, 1000, 1000, 7}}});
  ViewSetupMath(frustum, NewMatrix(kIdentity));
  const ViewFrustum& f = F(frustum);
  EXPECT_EQ(float(f.planes[4].nx), 0.0f);
  // The absolute value leaves open which way the normal points; only its axis is checked.
  EXPECT_EQ(std::fabs(float(f.planes[4].nz)), 1.0f) << "near: along z through depth 0";
  EXPECT_EQ(float(f.planes[4].d), 0.0f);
  EXPECT_EQ(std::fabs(float(f.planes[5].nz)), 1.0f);
  // The plane lies at z = -d / nz. With nz equal to 1 or -1 the product d · nz is -1 exactly when
  // z is 1, whichever way the normal points. The x and y checks below work the same way.
  EXPECT_EQ(float(f.planes[5].d) * float(f.planes[5].nz), -1.0f) << "far: through depth 1";
  EXPECT_EQ(float(f.planes[0].nx) * -float(f.planes[0].d), 1.0f) << "x = 1";
  EXPECT_EQ(float(f.planes[3].ny) * -float(f.planes[3].d), -1.0f) << "y = -1";
  // Eight corners, z 0 four times and 1 four times: P1 is summed although no plane uses it.
  EXPECT_EQ(float(f.corner_sum.x), 0.0f);
  EXPECT_EQ(float(f.corner_sum.y), 0.0f);
  EXPECT_EQ(float(f.corner_sum.z), 0.5f);
  // The centre is (0, 0, 0.5), so only the third elements of the rows count: 2 · 0.5 = 1, 4 · 0.5
  // = 2 and 6 · 0.5 = 3. A 7 or a 1000 taken into the sum would show at once.
  EXPECT_EQ(float(f.rotated_centre.x), 1.0f);
  EXPECT_EQ(float(f.rotated_centre.y), 2.0f);
  EXPECT_EQ(float(f.rotated_centre.z), 3.0f);
}

TEST_F(ViewFrustumTest, MasksNameTheCornerFarthestAlongEachNormal) {
  struct Case {
    const char* name;
    float nx, ny, nz;
    // Three fields of three bits, for x, y and z from the low end. Values 0 to 2 pick the minimum
    // of x, y or z and 3 to 5 the maximum. The mixed case, with signs minus, plus, minus, is 0 + 4
    // · 8 + 2 · 64 = 160.
    uint16_t mask;
  } cases[] = {
      {"all positive: max x, y, z", 1, 1, 1, 3 | 4 << 3 | 5 << 6},
      {"all negative: min x, y, z", -1, -1, -1, 0 | 1 << 3 | 2 << 6},
      {"zeros take the max", 0, 0, 0, 3 | 4 << 3 | 5 << 6},
      {"negative zeros too", -0.0f, -0.0f, -0.0f, 3 | 4 << 3 | 5 << 6},
      {"NaN: min x, max y and z", kNaN, kNaN, kNaN, 0 | 4 << 3 | 5 << 6},
      {"mixed", -0.5f, 2, -3, 0 | 4 << 3 | 2 << 6},
  };
  const uint32_t frustum = FrustumCreate();
  for (uint32_t k = 0; k < 6; ++k) {
    const Case& c = cases[k];
    F(frustum).planes[k] = {c.nx, c.ny, c.nz, 1.0f};
  }
  // Filling one mask with ones shows that the build replaces the whole value and does not merge
  // new bits into old ones.
  F(frustum).vertex_masks[0] = 0xFFFF;
  FrustumVertexMasksBuild(frustum);
  for (uint32_t k = 0; k < 6; ++k) EXPECT_EQ(uint16_t(F(frustum).vertex_masks[k]), cases[k].mask) << cases[k].name;
  EXPECT_EQ(uint32_t(F(frustum).opposite_index[0]), 3u) << "the index table is not touched";
}

// Matrix44InverseOrIdentity.
TEST(Matrix44InverseOrIdentityTest, Cases) {
  // The determinant is a itself, 1 + 2^-21. The expected result is the bare adjugate with diagonal
  // 1, a, a, a; dividing by the determinant would give 1 / a in the first place.
  const float a = 1.0f + 0x1p-21f;  // det within the tolerance of one
  const float c = std::cos(0.7f), s = std::sin(0.7f);
  const math::Mat4f rigid = {{{c, s, 0, 0}, {-s, c, 0, 0}, {0, 0, 1, 0}, {5, -7, 3, 1}}};
  // The rotation part is transposed and the translation is the negated old one, turned by that
  // transpose.
  const math::Mat4f rigid_inverse = {{{c, -s, 0, 0}, {s, c, 0, 0}, {0, 0, 1, 0}, {-(5 * c - 7 * s), 5 * s + 7 * c, -3, 1}}};
  struct Case {
    const char* name;
    math::Mat4f in;
    math::Mat4f expected;
    // The matrix scaled by 2 shows the exact path: its determinant is 16 and each diagonal
    // cofactor is 8, so the result is 8 / 16 = 0.5 without rounding.
    float tolerance;  // 0: bit for bit
  } cases[] = {
      {"identity", kIdentity, kIdentity, 0},
      {"scaled by 2: divided by 16", {{{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, {0, 0, 0, 2}}},
       {{{0.5f, 0, 0, 0}, {0, 0.5f, 0, 0}, {0, 0, 0.5f, 0}, {0, 0, 0, 0.5f}}}, 0},
      {"negative determinant", {{{-2, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}},
       {{{-0.5f, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}}, 0},
      {"near one: the adjugate stands undivided", {{{a, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}},
       {{{1, 0, 0, 0}, {0, a, 0, 0}, {0, 0, a, 0}, {0, 0, 0, a}}}, 0},
      {"rotation and translation", rigid, rigid_inverse, 2e-6f},
      {"all zero: the identity", {}, kIdentity, 0},
      {"|det| below the bound: the identity", {{{1e-8f, 0, 0, 0}, {0, 1e-8f, 0, 0}, {0, 0, 1e-8f, 0}, {0, 0, 0, 1e-8f}}},
       kIdentity, 0},
      {"|det| at the bound is inverted", {{{kSingularDeterminant, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}},
       {{{1.0f / kSingularDeterminant, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}}, 1e-6f},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    math::Matrix44 in = Matrix(t.in), out;
    // No expected matrix contains a 9, so an element that was not written stands out.
    math::Store(out, {{{9, 9, 9, 9}, {9, 9, 9, 9}, {9, 9, 9, 9}, {9, 9, 9, 9}}});
    Matrix44InverseOrIdentity(&out, &in);
    const math::Mat4f got = math::Load(out);
    for (int i = 0; i < 4; ++i) {
      for (int j = 0; j < 4; ++j) {
        if (t.tolerance == 0) {
          // This comparison of floats treats -0.0 and 0.0 as equal, so the sign of a zero element
          // is not tested.
          EXPECT_EQ(got[i][j], t.expected[i][j]) << i << j;
        } else {
          // The tolerance is relative for elements above 1, which the inverse of the bound needs
          // because its first element is very large.
          EXPECT_NEAR(got[i][j], t.expected[i][j], t.tolerance * std::max(1.0f, std::fabs(t.expected[i][j]))) << i << j;
        }
      }
    }
  }
}

TEST(Matrix44InverseOrIdentityTest, ANaNDeterminantTakesTheGeneralPath) {
  math::Matrix44 in = Matrix({{{kNaN, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}}), out;
  Matrix44InverseOrIdentity(&out, &in);
  // Each comparison with a NaN determinant is false, so neither the singular nor the near-one
  // shortcut applies and the division spreads the NaN. In the identity this element would be 1.
  EXPECT_TRUE(std::isnan(float(out.m[1][1]))) << "not the identity";
}

}  // namespace
}  // namespace tarn::render
