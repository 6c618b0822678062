/*
 * Builds camera matrices by filling in a projection that looks along +z and multiplying it by a
 * y/z swap in front. The three builders differ in their scales and depth terms and share
 * SwapYZTimes for the last step.
 */
#include "game/math/projection.h"

#include "game/math/matrix_product.h"
#include "game/math/trig.h"

namespace tarn::math {
namespace {

// Exchanges y and z of a view-space point.
constexpr Mat4f kSwapYZ = {{{1, 0, 0, 0}, {0, 0, 1, 0}, {0, 1, 0, 0}, {0, 0, 0, 1}}};

// out = S × p.
void SwapYZTimes(Matrix44* out, const Mat4f& p) {
  Matrix44 swap, projection;
  Store(swap, kSwapYZ);
  Store(projection, p);
  Matrix44Multiply(out, &swap, &projection);
}

}  // namespace

void BuildPerspectiveMatrixFov(Matrix44* out, float fov, float aspect, float near, float far) {
  const float ys = 1.0f / VecTan4({fov * kFieldOfViewFactor, 0, 0, 0})[0];
  const float xs = ys / aspect;
  // Depth at forward distance y is (q·y + d) / y. With near = 1 and far = 5, q = 1.25 and d =
  // −1.25, so y = 1 yields 0 and y = 5 yields 5/5 = 1.
  const float q = far / (far - near);
  const float d = -(q * near);
  const Mat4f p = {{{xs, 0, 0, 0}, {0, ys, 0, 0}, {0, 0, q, 1}, {0, 0, d, 0}}};
  SwapYZTimes(out, p);
}

void BuildPerspectiveMatrix(Matrix44* out, float width, float height, float near, float far) {
  const float xs = 2.0f * near / width;
  const float ys = 2.0f * near / height;
  const float q = far / (far - near);
  const float d = -(q * near);
  const Mat4f p = {{{xs, 0, 0, 0}, {0, ys, 0, 0}, {0, 0, q, 1}, {0, 0, d, 0}}};
  SwapYZTimes(out, p);
}

void BuildOrthographicMatrix(Matrix44* out, float width, float height, float near, float far) {
  const float sx = 2.0f / width;
  const float sy = 2.0f / height;
  // w stays 1 here, so depth is linear in y: near = 1 and far = 5 give q = 0.25 and d = −0.25,
  // hence 1 at y = 5.
  const float q = 1.0f / (far - near);
  const float d = -(q * near);
  const Mat4f p = {{{sx, 0, 0, 0}, {0, sy, 0, 0}, {0, 0, q, 0}, {0, 0, d, 1}}};
  SwapYZTimes(out, p);
}

}  // namespace tarn::math
