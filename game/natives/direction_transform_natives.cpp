/*
 * Turns three-component directions by the 3x3 block of a matrix, with the sum behind each output
 * component laid out as data. A native picks one of four order tables and one of three matrix
 * sources; the helper for that source checks guest addresses, settles the cases without an object
 * or record, and hands the matrix address to Turn, which runs the table. A table fixes both the
 * direction of the product (v·m or m·v) and the order of accumulation, which can decide the last
 * bits of the result.
 */
#include "game/natives/direction_transform_natives.h"

#include <array>
#include <cmath>

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/math/types.h"
#include "game/natives/current_object.h"
#include "game/natives/guest_range.h"
#include "game/natives/matrix_product_natives.h"
#include "game/natives/vec3_arithmetic_natives.h"
#include "game/objects/game_object.h"

namespace tarn::natives {

namespace {

using Word = orvix::be<uint32_t>;

// One product m[row][column]·v[component].
struct Term {
  uint8_t row;
  uint8_t column;
  uint8_t component;
};
// Per output component, the first (rounded) product, then the two fused ones.
using Order = std::array<std::array<Term, 3>, 3>;

// The row varies within each sum, so this is v·m. For x with v = (1, 2, 3), 2·m[1][0] is rounded
// first, then 3·m[2][0] and 1·m[0][0] are fused on. Another order is equal on paper but can give a
// different float.
constexpr Order kMulMatrix = {{{{{1, 0, 1}, {2, 0, 2}, {0, 0, 0}}},
                               {{{0, 1, 0}, {2, 1, 2}, {1, 1, 1}}},
                               {{{0, 2, 0}, {2, 2, 2}, {1, 2, 1}}}}};
constexpr Order kMulTransposed = {{{{{0, 1, 1}, {0, 2, 2}, {0, 0, 0}}},
                                   {{{1, 0, 0}, {1, 2, 2}, {1, 1, 1}}},
                                   {{{2, 0, 0}, {2, 2, 2}, {2, 1, 1}}}}};
// The same v·m as kMulMatrix, but x starts from the z product instead of the y product, so merging
// the two tables could change results.
constexpr Order kToWorld = {{{{{2, 0, 2}, {1, 0, 1}, {0, 0, 0}}},
                             {{{0, 1, 0}, {1, 1, 1}, {2, 1, 2}}},
                             {{{0, 2, 0}, {1, 2, 1}, {2, 2, 2}}}}};
// m·v, which undoes kToWorld up to rounding when the three axis rows are orthonormal; rows with
// scale do not lead back to the start.
constexpr Order kToLocal = {{{{{0, 2, 2}, {0, 1, 1}, {0, 0, 0}}},
                             {{{1, 0, 0}, {1, 1, 1}, {1, 2, 2}}},
                             {{{2, 0, 0}, {2, 1, 1}, {2, 2, 2}}}}};

float Component(uint32_t v, int i) {
  const math::Vec3& r = VecAt(v);
  return i == 0 ? float(r.x) : (i == 1 ? float(r.y) : float(r.z));
}
orvix::be<float>& ComponentRef(uint32_t v, int i) {
  math::Vec3& r = VecAt(v);
  return i == 0 ? r.x : (i == 1 ? r.y : r.z);
}

void Turn(uint32_t out, uint32_t m, uint32_t v, const Order& order) {
  const math::Matrix44& matrix = core::GuestRef<math::Matrix44>(m);
  for (int i = 0; i < 3; ++i) {
    const auto& t = order[i];
    float s = float(matrix.m[t[0].row][t[0].column]) * Component(v, t[0].component);
    // fma rounds once, after adding the exact product; a separate multiply and add would round
    // twice.
    s = std::fma(float(matrix.m[t[1].row][t[1].column]), Component(v, t[1].component), s);
    ComponentRef(out, i) = std::fma(float(matrix.m[t[2].row][t[2].column]), Component(v, t[2].component), s);
  }
}

void Zero(uint32_t out) { math::Store(VecAt(out), {0.0f, 0.0f, 0.0f}); }

// The current object's axis rows (its transform), or the copy of v without them.
void TurnByObject(uint32_t out, uint32_t v, const Order& order) {
  if (!Vec3Writable(out) || !Vec3Readable(v)) return;
  const uint32_t object = CurrentObject();
  if (object == 0 || Object(object).transform == 0) return Zero(out);
  // Without this bit the direction passes through unturned. It moves as raw words, so the bit
  // pattern survives even for a NaN.
  if (!(Object(object).type & objects::ObjectTypeBits::kFullTransform)) {
    for (uint32_t i = 0; i < 3; ++i) core::GuestRef<Word>(out + 4 * i) = uint32_t(core::GuestRef<Word>(v + 4 * i));
    return;
  }
  Turn(out, Object(object).transform, v, order);
}

// The matrix of the current object's bounds record (+48).
void TurnByBounds(uint32_t out, uint32_t v, const Order& order) {
  if (!Vec3Writable(out) || !Vec3Readable(v)) return;
  const uint32_t object = CurrentObject();
  const uint32_t bounds = object != 0 ? uint32_t(Object(object).bounds) : 0u;
  // bounds is 0 whenever object is 0, so testing it first keeps Object(object) from being reached
  // without an object.
  if (bounds == 0 || !(Object(object).type & objects::ObjectTypeBits::kOrientedBounds)) return Zero(out);
  const objects::ObjectBounds& b = core::GuestRef<objects::ObjectBounds>(bounds);
  // Turn takes guest addresses, so the matrix is passed as the record's address plus the field's
  // offset, not as a host reference.
  Turn(out, core::GuestFieldAddress<objects::ObjectBounds>(bounds, b.matrix), v, order);
}

void TurnByScriptMatrix(uint32_t out, uint32_t m, uint32_t v, const Order& order) {
  if (Vec3Writable(out) && Vec3Readable(v) && Matrix44Readable(m)) Turn(out, m, v, order);
}

}  // namespace

void NativeVec3MulMatrix(uint32_t out, uint32_t m, uint32_t v) { TurnByScriptMatrix(out, m, v, kMulMatrix); }
TARN_GUEST_FUNCTION(NativeVec3MulMatrix);
void NativeVec3MulMatrixTransposed(uint32_t out, uint32_t m, uint32_t v) {
  TurnByScriptMatrix(out, m, v, kMulTransposed);
}
TARN_GUEST_FUNCTION(NativeVec3MulMatrixTransposed);
void NativeCurrentObjectDirToWorld(uint32_t out, uint32_t v) { TurnByObject(out, v, kToWorld); }
TARN_GUEST_FUNCTION(NativeCurrentObjectDirToWorld);
void NativeCurrentObjectDirToLocal(uint32_t out, uint32_t v) { TurnByObject(out, v, kToLocal); }
TARN_GUEST_FUNCTION(NativeCurrentObjectDirToLocal);
void NativeCurrentObjectAuxDirToWorld(uint32_t out, uint32_t v) { TurnByBounds(out, v, kToWorld); }
TARN_GUEST_FUNCTION(NativeCurrentObjectAuxDirToWorld);
void NativeCurrentObjectAuxDirToLocal(uint32_t out, uint32_t v) { TurnByBounds(out, v, kToLocal); }
TARN_GUEST_FUNCTION(NativeCurrentObjectAuxDirToLocal);

}  // namespace tarn::natives
