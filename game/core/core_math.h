// The shared math data of the game, written once at core start-up and read-only afterwards: the
// constant vectors and matrices that code in many areas passes as operands, the table of random
// floats that the effects and the render-side animation draw from, and the curve slot table in
// which the script natives keep their curve objects. The same step registers the curve loader.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/math/ptr_array.h"
#include "game/math/types.h"
#include "orvix/memory/byte_order.h"

namespace tarn::core {

// The constants, contiguous and in this order; the two matrices are 16-byte aligned.
struct CoreMathConstants {
  math::Vec3 zero;      // GlobalZero
  math::Vec3 vector_z;  // GlobalVectorZ
  math::Vec3 axes[3];   // GlobalAxes: rows X, Y, Z
  uint8_t unused[4];
  math::Matrix44 identity;      // GlobalIdentity
  math::Matrix44 bezier_basis;  // GlobalBezierBasis: the cubic Bezier basis
};
static_assert(offsetof(CoreMathConstants, vector_z) == 12);
static_assert(offsetof(CoreMathConstants, axes) == 24);
static_assert(offsetof(CoreMathConstants, identity) == 64);
static_assert(offsetof(CoreMathConstants, bezier_basis) == 128);
static_assert(sizeof(CoreMathConstants) == 192);

inline constexpr uint32_t kCurveSlotCount = 256;

// CurveSlotTable: a PtrArray16 of exactly kCurveSlotCount slots.
struct CurveSlotTable {
  math::PtrArray16 header;
  orvix::be<uint32_t> slots[kCurveSlotCount];  // curve objects, 0 = free
};
static_assert(offsetof(CurveSlotTable, slots) == sizeof(math::PtrArray16));
static_assert(sizeof(CurveSlotTable) == 1028);

inline constexpr uint32_t kRandomFloatCount = 2048;

struct RandomFloatTable {
  orvix::be<float> entries[kRandomFloatCount];
};
static_assert(sizeof(RandomFloatTable) == 8192);

// Values of the game's read-only data.
inline constexpr float kGeomZero = 0.0f;
inline constexpr float kGeomOne = 1.0f;
inline constexpr float kGeomMinusOne = -1.0f;
inline constexpr float kGeomVectorZLength = 1.0f;
inline constexpr float kGeomBasisB = 3.0f;
inline constexpr float kGeomBasisC = -3.0f;
inline constexpr float kGeomBasisD = -6.0f;
inline constexpr float kGeomRandScale = 1.0f / 32767.0f;  // table entries uniform over 0..1

extern bridge::PlacedGuestGlobal<CoreMathConstants> g_core_math_constants;
inline constexpr bridge::GuestGlobal<RandomFloatTable> g_random_float_table{0x826587D0};  // RandomFloatTable, EffectRandomTable
extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_curve_slot_table;  // the math root

inline uint32_t GlobalZeroAddress() { return g_core_math_constants.address() + offsetof(CoreMathConstants, zero); }
inline uint32_t GlobalAxesAddress() { return g_core_math_constants.address() + offsetof(CoreMathConstants, axes); }
inline uint32_t GlobalIdentityAddress() {
  return g_core_math_constants.address() + offsetof(CoreMathConstants, identity);
}

// Once, at core start-up, after the registries exist. A curve slot table that the heap cannot
// supply leaves the math root 0 (logged); the rest of the step runs all the same.
void CoreMathInit();

}  // namespace tarn::core
