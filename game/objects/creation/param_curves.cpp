/*
 * Drives parameter entries from the position of a holder's value inside a curve's window. Start
 * creates an entry in the handle table and keeps its handle in the caller's slot, Update sends the
 * mapped value to it, and Stop sends a last value and removes it, so the same slot must be passed
 * to all three. A curve whose window has the switch span sends no values: its entry is set ramping
 * once and handed off. The one-shot routine keeps no handle and finishes its work in one call.
 */
#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/objects/creation/binding_types.h"
#include "game/objects/param_def.h"
#include "game/objects/param_entry.h"
#include "game/physics/entry_handle_table.h"

namespace tarn::objects {

using core::GuestRef;

namespace {

be<uint32_t>& Slot(uint32_t slot) { return GuestRef<be<uint32_t>>(slot); }
const RefWordBinding& Curve(uint32_t record) { return GuestRef<RefWordBinding>(record); }
const ParamSlot& Holder(uint32_t holder) { return GuestRef<ParamSlot>(holder); }
ParamEntry& Entry(uint32_t entry) { return GuestRef<ParamEntry>(entry); }
uint32_t Table() { return *physics::g_entry_handle_table; }

bool IsSwitch(uint32_t record) {
  const RefWordBinding& c = Curve(record);
  // An exact float comparison: a window whose span is only close to the constant is treated as a
  // curve that sends values.
  return float(c.header.window_end) - float(c.header.window_start) == kCurveSwitchSpan;
}

// The entry ramps over its own definition's duration in the time the holder's entry takes for
// its own: R / (B / D).
void SetScale(uint32_t entry, uint32_t holder) {
  const float r = GuestRef<ParamDef>(Entry(entry).def).duration;
  const ParamEntry& source = Entry(Holder(holder).entry);
  const float b = GuestRef<ParamDef>(source.def).duration;
  const float d = source.duration;
  // With r = 2, b = 4 and d = 1 the source runs at 4 / 1 = 4 times its definition's pace, so this
  // entry gets 2 / 4 = 0.5.
  Entry(entry).duration = r / (b / d);
}

// Unclamped: the setters bound it.
float MappedValue(uint32_t record, uint32_t holder) {
  const RefWordBinding& c = Curve(record);
  const float lower = c.header.window_start;
  const float upper = c.header.window_end;
  // An empty window would divide by zero below.
  if (upper == lower) return kCurveFlatValue;
  // For a window from 0.25 to 0.75, a new value of 0.5 maps to 0.5, and 1.0 maps to 1.5.
  return (float(Holder(holder).new_value) - lower) / (upper - lower);
}

void Send(uint32_t entry, uint32_t holder, float value) {
  if (Holder(holder).mode == 0) {
    ParamEntrySetC(entry, value);
  } else {
    ParamEntrySetB(entry, value);
  }
}

bool SteppedBackwards(uint32_t holder) { return float(Holder(holder).old_value) > float(Holder(holder).new_value); }

// The entry ramps by itself from here on and is handed off: the table's frame pass drops it once
// the ramp is done.
void Switch(uint32_t record, uint32_t entry) {
  Entry(entry).handed_off = 1;
  ParamEntrySetA(entry, (Curve(record).word & CurveFlags::kSwitchDown) != 0 ? 1 : 0);
}

void SwitchStart(uint32_t record, uint32_t entry, uint32_t holder) {
  // A switch is scaled only when its flag asks for it, while curves that send values are scaled in
  // every case.
  if ((Curve(record).word & CurveFlags::kScaleOnSwitch) != 0) SetScale(entry, holder);
  Switch(record, entry);
}

// The entry of a new handle, 0 when none could be made (no target, or no definition bound).
uint32_t NewEntry(uint32_t record, uint32_t holder, uint32_t* handle) {
  *handle = physics::EntryHandleTableAdd(Table(), Holder(holder).user, Curve(record).def);
  if (*handle == physics::kNoEntryHandle) return 0;
  return physics::LookupTableEntryLocked(Table(), *handle);
}

// The kept entry of a curve that sends values, 0 when there is none.
uint32_t KeptEntry(uint32_t record, uint32_t slot) {
  // A switch's entry counts as not kept even when the slot holds its handle, because it was handed
  // off to the table's frame pass.
  if (IsSwitch(record) || Slot(slot) == physics::kNoEntryHandle) return 0;
  return physics::LookupTableEntryLocked(Table(), Slot(slot));
}

}  // namespace

void ParamCurveStart(uint32_t record, uint32_t slot, uint32_t holder) {
  uint32_t handle = physics::kNoEntryHandle;
  const uint32_t entry = NewEntry(record, holder, &handle);
  // Written before the entry is checked, so a failed start leaves kNoEntryHandle in the slot, and
  // later Update and Stop calls do nothing.
  Slot(slot) = handle;
  if (entry == 0) return;
  if (IsSwitch(record)) {
    SwitchStart(record, entry, holder);
    return;
  }
  SetScale(entry, holder);
  // A value that moved down has to ramp from the high end, so the entry is put there before the
  // mapped value is sent.
  if (SteppedBackwards(holder)) ParamEntrySetB(entry, kCurveHighValue);
  Send(entry, holder, MappedValue(record, holder));
}
TARN_GUEST_FUNCTION(ParamCurveStart);

void ParamCurveUpdate(uint32_t record, uint32_t slot, uint32_t holder) {
  if (const uint32_t entry = KeptEntry(record, slot); entry != 0) Send(entry, holder, MappedValue(record, holder));
}
TARN_GUEST_FUNCTION(ParamCurveUpdate);

void ParamCurveStop(uint32_t record, uint32_t slot, uint32_t holder) {
  // A switch is left alone here, since the frame pass drops its entry when the ramp ends.
  if (IsSwitch(record) || Slot(slot) == physics::kNoEntryHandle) return;
  if (const uint32_t entry = KeptEntry(record, slot); entry != 0) Send(entry, holder, MappedValue(record, holder));
  // Done even when the lookup found no entry; the slot is then cleared so that a repeated stop has
  // no effect.
  physics::EntryHandleTableRemove(Table(), Slot(slot));
  Slot(slot) = physics::kNoEntryHandle;
}
TARN_GUEST_FUNCTION(ParamCurveStop);

void ParamCurveOneShot(uint32_t record, uint32_t, uint32_t holder) {
  if (Holder(holder).mode != 0) return;
  uint32_t handle = physics::kNoEntryHandle;
  const uint32_t entry = NewEntry(record, holder, &handle);
  if (entry == 0) return;
  if (IsSwitch(record)) {
    SwitchStart(record, entry, holder);
    return;
  }
  SetScale(entry, holder);
  // Falling values go from the high end to the low one; rising or unchanged values are only sent
  // towards the high end.
  if (SteppedBackwards(holder)) {
    ParamEntrySetB(entry, kCurveHighValue);
    ParamEntrySetC(entry, kCurveLowValue);
  } else {
    ParamEntrySetC(entry, kCurveHighValue);
  }
  // The handle lives in a local variable, so nobody could remove it after this call. The switch
  // branch above returns earlier, because its entry is already handed off.
  physics::EntryHandleTableRemove(Table(), handle);
}
TARN_GUEST_FUNCTION(ParamCurveOneShot);

}  // namespace tarn::objects
