/*
 * Lets guest code change a tube in the physics slot table, naming it by slot index. Calls that
 * touch a force source find it through Block, which itself relies on ClaimedSlot; point and
 * whole-tube calls use ClaimedSlot directly. Both lookups answer null for an index they reject,
 * and the caller then returns before writing. Accepted values go straight into the shared tube
 * records, with no copy kept here.
 */
#include "game/natives/tube_slot_natives.h"

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/natives/guest_range.h"
#include "game/physics/slot_table.h"
#include "game/physics/tube_step.h"

namespace tarn::natives {

using core::GuestRef;
using physics::TubeForceSource;
using physics::TubeInstance;

namespace {

// The claimed slot of the index, or none.
TubeInstance* ClaimedSlot(uint32_t slot) {
  // The table address is read afresh on each call; 0 means there is no table to index.
  const uint32_t table = *physics::g_slot_table;
  // Only the low byte of the index counts, so 0x103 names slot 3.
  const uint32_t s = uint8_t(slot);
  if (table == 0 || s >= physics::kSlotCount) return nullptr;
  TubeInstance& t = GuestRef<TubeInstance>(physics::SlotAddress(table, s));
  return t.point_count != 0 && t.points != 0 ? &t : nullptr;
}

// The block of a claimed slot, or none past the sources that the slot counts and allocated.
TubeForceSource* Block(uint32_t slot, uint32_t block) {
  const TubeInstance* t = ClaimedSlot(slot);
  const uint32_t b = uint8_t(block);
  // The null test has to come first, because the source count is read through t.
  if (t == nullptr || t->force_sources == 0 || b >= physics::TubeForceSourceCount(*t)) return nullptr;
  return &GuestRef<TubeForceSource>(t->force_sources + b * uint32_t(sizeof(TubeForceSource)));
}

bool ReadableVec(uint32_t v) { return GuestReadable(v, sizeof(math::Vec3)); }
void CopyVec(math::Vec3& to, uint32_t from) { to = GuestRef<math::Vec3>(from); }

}  // namespace

// Both strengths get the same value, so the block starts at its target. Its acceleration and line
// origin keep what they held.
void NativeTubeBlockSetup(uint32_t slot, uint32_t block, uint32_t type, float inner, float outer) {
  TubeForceSource* f = Block(slot, block);
  if (f == nullptr) return;
  f->type = uint8_t(type);
  f->inner_radius = inner;
  f->outer_radius = outer;
  f->ramp_time = kTubeBlockConstant;
  f->target_strength = kTubeBlockStrength;
  f->current_strength = kTubeBlockStrength;
}
TARN_GUEST_FUNCTION_POSITIONAL(NativeTubeBlockSetup);

void NativeTubeBlockSetPoint(uint32_t slot, uint32_t block, uint32_t a) {
  TubeForceSource* f = Block(slot, block);
  if (f != nullptr && ReadableVec(a)) CopyVec(f->acceleration, a);
}
TARN_GUEST_FUNCTION_POSITIONAL(NativeTubeBlockSetPoint);

void NativeTubeBlockSetPoints(uint32_t slot, uint32_t block, uint32_t a, uint32_t b) {
  TubeForceSource* f = Block(slot, block);
  // Both vectors are tested before either is copied, so one unreadable address cannot leave a new
  // acceleration beside an old origin.
  if (f == nullptr || !ReadableVec(a) || !ReadableVec(b)) return;
  CopyVec(f->acceleration, a);
  CopyVec(f->line_origin, b);
}
TARN_GUEST_FUNCTION_POSITIONAL(NativeTubeBlockSetPoints);

// The current strength is left alone; only the target and the ramp time change.
void NativeTubeBlockSetValues(uint32_t slot, uint32_t block, float ramp_time, float target) {
  TubeForceSource* f = Block(slot, block);
  if (f == nullptr) return;
  f->ramp_time = ramp_time;
  f->target_strength = target;
}
TARN_GUEST_FUNCTION_POSITIONAL(NativeTubeBlockSetValues);

void NativeTubeSetPointPosition(uint32_t slot, uint32_t point, uint32_t v) {
  const TubeInstance* t = ClaimedSlot(slot);
  const uint32_t i = uint8_t(point);
  if (t == nullptr || t->point_flags == 0 || i >= t->point_count || !ReadableVec(v)) return;
  physics::TubePoint& p = GuestRef<physics::TubePoint>(physics::TubePointAddress(*t, i));
  const uint32_t current = physics::TubeCurrentBuffer(*t);
  // The exclusive or picks the other of the two buffers: current 0 writes buffer 1, current 1
  // writes buffer 0.
  CopyVec(p.buffer[current ^ 1], v);
  if ((GuestRef<uint8_t>(t->point_flags + i) & physics::TubePointFlags::kHeld) != 0) CopyVec(p.buffer[current], v);
}
TARN_GUEST_FUNCTION_POSITIONAL(NativeTubeSetPointPosition);

void NativeTubeSetMode(uint32_t slot, uint32_t value) {
  TubeInstance* t = ClaimedSlot(slot);
  if (t == nullptr) return;
  // The byte cast drops whatever the shift carries past bit 7. With a shift of four, value 0x13
  // gives a pass count of 3.
  t->solver_setup = uint8_t((value << physics::TubeSolverSetup::kPassShift) |
                            (t->solver_setup & physics::TubeSolverSetup::kSourceMask));
}
TARN_GUEST_FUNCTION_POSITIONAL(NativeTubeSetMode);

void NativeTubeSetValue(uint32_t slot, float retention) {
  if (TubeInstance* t = ClaimedSlot(slot)) t->velocity_retention = retention;
}
TARN_GUEST_FUNCTION_POSITIONAL(NativeTubeSetValue);

}  // namespace tarn::natives
