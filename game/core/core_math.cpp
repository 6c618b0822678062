/*
 * Prepares the shared math data in one call to CoreMathInit: the constants, an empty curve slot
 * table, the curve resource loader and the table of random floats. The results go into guest
 * globals, and the loader goes into the resource registry.
 */
#include "game/core/core_math.h"

#include "bridge/guest_function.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/resource_registry.h"
#include "game/math/curves/curve_resource.h"
#include "orvix/console/crt_random.h"

namespace tarn::core {

bridge::PlacedGuestGlobal<CoreMathConstants> g_core_math_constants{"core.math_constants"};
bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_curve_slot_table{"core.curve_slot_table"};

namespace {

void SetVec3(math::Vec3& v, float x, float y, float z) {
  v.x = x;
  v.y = y;
  v.z = z;
}

void SetRows(math::Matrix44& m, const float (&rows)[4][4]) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) m.m[r][c] = rows[r][c];
}

void WriteConstants(CoreMathConstants& k) {
  constexpr float O = kGeomZero, I = kGeomOne;
  SetVec3(k.zero, O, O, O);
  SetVec3(k.vector_z, O, O, kGeomVectorZLength);
  SetVec3(k.axes[0], I, O, O);
  SetVec3(k.axes[1], O, I, O);
  SetVec3(k.axes[2], O, O, I);
  SetRows(k.identity, {{I, O, O, O}, {O, I, O, O}, {O, O, I, O}, {O, O, O, I}});
  constexpr float B = kGeomBasisB, C = kGeomBasisC, D = kGeomBasisD;
  SetRows(k.bezier_basis, {{kGeomMinusOne, B, C, I}, {B, D, B, O}, {C, B, O, O}, {I, O, O, O}});
}

uint32_t CurveSlotTableNew() {
  uint32_t table;
  {
    // The lock covers only the allocation and is released before the failure is logged or the
    // table is filled.
    HeapLockScope lock;
    table = HeapNew(uint32_t(sizeof(CurveSlotTable)));
  }
  if (table == 0) {
    ORVIX_LOG_ERROR(CoreLog(), "Core math: no heap room for the curve slot table");
    // CoreMathInit stores this 0 in the global, so a slot table address of 0 means there is no
    // table.
    return 0;
  }
  CurveSlotTable& t = GuestRef<CurveSlotTable>(table);
  t.header.count = 0;
  for (auto& slot : t.slots) slot = 0;
  return table;
}

// Into the type's bucket, where the registry's lookup hashes it; a full bucket registers nothing.
void CurveLoaderRegister() {
  const uint32_t registry = *g_resource_registry;
  // Without a registry nothing is registered and nothing is reported, so the registry has to exist
  // before CoreMathInit runs.
  if (registry == 0) return;
  ResourceHandlerRegister(registry + uint32_t(offsetof(ResourceRegistry, load_handlers)), math::kCurveResourceType,
                          TARN_GUEST_ADDRESS(CurveResourceLoad));
}

}  // namespace

void CoreMathInit() {
  // Seeding comes before the random table is filled below, so its entries follow from the current
  // time.
  orvix::console::GuestSrand(orvix::console::GuestTime(0));
  WriteConstants(*g_core_math_constants);
  *g_curve_slot_table = CurveSlotTableNew();
  CurveLoaderRegister();
  for (auto& entry : g_random_float_table->entries) entry = float(orvix::console::GuestRand()) * kGeomRandScale;
}

}  // namespace tarn::core
