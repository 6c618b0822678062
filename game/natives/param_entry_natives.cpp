/*
 * Lets scripts create parameter entries and work on them through handles. The natives that read or
 * change an entry look its handle up afresh on each call, so no entry address is kept between
 * calls. Value changes go through the entry's own setters, while the scale and some flags are
 * written directly. Two conversions tie the float natives together: a time is the value times the
 * scale, and a duration is the source's length over the scale.
 */
#include "game/natives/param_entry_natives.h"

#include <cmath>

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/core/short_array.h"
#include "game/natives/current_object.h"
#include "game/objects/param_def.h"
#include "game/objects/param_entry.h"
#include "game/physics/entry_handle_table.h"
#include "orvix/console/critical_section.h"

namespace tarn::natives {

using core::GuestRef;
using objects::ParamDef;
using objects::ParamEntry;

namespace {

uint32_t Table() { return *physics::g_entry_handle_table; }

// The entry under handle, or 0 (also with no table).
uint32_t EntryOf(uint32_t handle) { return physics::LookupTableEntryLocked(Table(), handle); }
// Takes an entry address that EntryOf gave and that was tested against 0, not a handle.
ParamEntry& E(uint32_t entry) { return GuestRef<ParamEntry>(entry); }

// Whether source is one of the table's loaded definitions: a script's word is taken as one only
// when the list holds it.
bool IsListedDefinition(uint32_t table, uint32_t source) {
  const uint32_t lock = physics::EntryHandleTableLock();
  // The lock is held for the whole search, so the list's count and data belong together. The loop
  // ends through its flag and not by a return, so that the lock is always released.
  orvix::console::RtlEnterCriticalSection(lock);
  const core::ShortArray& list = GuestRef<physics::EntryHandleTable>(table).definitions;
  bool listed = false;
  for (uint32_t i = 0; i < list.count && !listed; ++i) {
    // Only addresses are compared; nothing is read through source.
    listed = uint32_t(GuestRef<orvix::be<uint32_t>>(list.data + 4 * i)) == source;
  }
  orvix::console::RtlLeaveCriticalSection(lock);
  return listed;
}

float SourceLength(const ParamEntry& e) { return GuestRef<ParamDef>(e.def).duration; }

}  // namespace

uint32_t NativeParamEntryCreate(uint32_t source) {
  const uint32_t table = Table();
  const uint32_t object = CurrentObject();
  // The table is tested first because the list search reads through it.
  if (table == 0 || object == 0 || source == 0 || !IsListedDefinition(table, source)) return physics::kNoEntryHandle;
  return physics::EntryHandleTableAdd(table, object, source);
}
TARN_GUEST_FUNCTION(NativeParamEntryCreate);

void NativeParamEntryDelete(uint32_t handle) {
  if (Table() != 0) physics::EntryHandleTableRemove(Table(), handle);
}
TARN_GUEST_FUNCTION(NativeParamEntryDelete);

uint32_t NativeParamEntrySource(uint32_t handle) {
  const uint32_t entry = EntryOf(handle);
  return entry != 0 ? uint32_t(E(entry).def) : 0;
}
TARN_GUEST_FUNCTION(NativeParamEntrySource);

uint32_t NativeParamEntryWord(uint32_t handle, uint32_t index) {
  const uint32_t entry = EntryOf(handle);
  if (entry == 0) return 0;
  const core::ByteArray& words = E(entry).groups;
  // Only the low byte counts: index 0x102 reads group 2.
  const uint32_t i = uint8_t(index);
  if (words.data == 0 || i >= words.count) return 0;
  return GuestRef<orvix::be<uint32_t>>(words.data + 4 * i);
}
TARN_GUEST_FUNCTION(NativeParamEntryWord);

uint32_t NativeParamEntryIsRunning(uint32_t handle) {
  const uint32_t entry = EntryOf(handle);
  return entry != 0 ? E(entry).ramping : 0;
}
TARN_GUEST_FUNCTION(NativeParamEntryIsRunning);

float NativeParamEntryValue(uint32_t handle) {
  const uint32_t entry = EntryOf(handle);
  return entry != 0 ? float(E(entry).value) : 0.0f;
}
TARN_GUEST_FUNCTION(NativeParamEntryValue);

float NativeParamEntryScaledValue(uint32_t handle) {
  const uint32_t entry = EntryOf(handle);
  // A value of 0.5 at scale 4 answers 2. The time setters divide by the same scale, so the two are
  // inverse.
  return entry != 0 ? float(E(entry).value) * float(E(entry).duration) : 0.0f;
}
TARN_GUEST_FUNCTION(NativeParamEntryScaledValue);

float NativeParamEntryScale(uint32_t handle) {
  const uint32_t entry = EntryOf(handle);
  return entry != 0 ? float(E(entry).duration) : 0.0f;
}
TARN_GUEST_FUNCTION(NativeParamEntryScale);

float NativeParamEntryLength(uint32_t handle) {
  const uint32_t entry = EntryOf(handle);
  return entry != 0 ? SourceLength(E(entry)) : 0.0f;
}
TARN_GUEST_FUNCTION(NativeParamEntryLength);

float NativeParamEntryDuration(uint32_t handle) {
  const uint32_t entry = EntryOf(handle);
  // A source length of 6 at scale 2 answers 3.
  return entry != 0 ? SourceLength(E(entry)) / float(E(entry).duration) : 0.0f;
}
TARN_GUEST_FUNCTION(NativeParamEntryDuration);

void NativeParamEntryStart(uint32_t handle, uint32_t direction, uint32_t hold) {
  const uint32_t entry = EntryOf(handle);
  if (entry == 0) return;
  // The flag is only ever set here: a hold of 0 leaves an earlier one standing. It is written
  // before the setter runs, and only the low byte of hold counts.
  if (uint8_t(hold) != 0) E(entry).handed_off = 1;
  objects::ParamEntrySetA(entry, uint8_t(direction));
}
TARN_GUEST_FUNCTION(NativeParamEntryStart);

void NativeParamEntryStop(uint32_t handle) {
  // Only the running flag is cleared. The direction stays in the entry, where
  // NativeParamEntryResume picks it up.
  if (const uint32_t entry = EntryOf(handle)) E(entry).ramping = 0;
}
TARN_GUEST_FUNCTION(NativeParamEntryStop);

void NativeParamEntryResume(uint32_t handle) {
  const uint32_t entry = EntryOf(handle);
  // A running entry is left alone, so a resume does not start it a second time.
  if (entry == 0 || E(entry).ramping != 0) return;
  objects::ParamEntrySetA(entry, E(entry).direction);
}
TARN_GUEST_FUNCTION(NativeParamEntryResume);

void NativeParamEntryJumpToEnd(uint32_t handle) {
  const uint32_t entry = EntryOf(handle);
  if (entry == 0) return;
  E(entry).ramping = 0;
  // Direction 0 ends at the minimum, any other at the maximum.
  objects::ParamEntrySetB(entry, E(entry).direction == 0 ? objects::kParamMinimum : objects::kParamMaximum);
  // Written after the setter, so that the entry is left marked as finished whatever the setter
  // does with the flag.
  E(entry).finished = 1;
}
TARN_GUEST_FUNCTION(NativeParamEntryJumpToEnd);

namespace {

// v, or v over the entry's scale, handed to set unless it is not a number.
void SetValue(uint32_t handle, float v, bool per_scale, void (*set)(uint32_t, float)) {
  const uint32_t entry = EntryOf(handle);
  if (entry == 0) return;
  // A time of 2 at scale 4 becomes the value 0.5.
  if (per_scale) v /= float(E(entry).duration);
  // At scale 0 a time of 0 gives NaN and is dropped, while any other time becomes infinite and
  // goes on to the setter.
  if (!std::isnan(v)) set(entry, v);
}

void SetScale(uint32_t handle, float s, bool from_duration) {
  const uint32_t entry = EntryOf(handle);
  if (entry == 0) return;
  // A duration of 3 for a source length of 6 stores scale 2, which NativeParamEntryDuration reads
  // back as 3.
  if (from_duration) s = SourceLength(E(entry)) / s;
  // A NaN leaves the old scale in place; it would otherwise spread into each later time and
  // duration.
  if (!std::isnan(s)) E(entry).duration = s;
}

}  // namespace

void NativeParamEntrySetValueB(uint32_t handle, float value) { SetValue(handle, value, false, objects::ParamEntrySetB); }
TARN_GUEST_FUNCTION(NativeParamEntrySetValueB);

void NativeParamEntrySetTimeB(uint32_t handle, float time) { SetValue(handle, time, true, objects::ParamEntrySetB); }
TARN_GUEST_FUNCTION(NativeParamEntrySetTimeB);

// The C pair differs from the B pair only in the setter handed over; the lookup, scaling and NaN
// test are the same.
void NativeParamEntrySetValueC(uint32_t handle, float value) { SetValue(handle, value, false, objects::ParamEntrySetC); }
TARN_GUEST_FUNCTION(NativeParamEntrySetValueC);

void NativeParamEntrySetTimeC(uint32_t handle, float time) { SetValue(handle, time, true, objects::ParamEntrySetC); }
TARN_GUEST_FUNCTION(NativeParamEntrySetTimeC);

void NativeParamEntrySetScale(uint32_t handle, float scale) { SetScale(handle, scale, false); }
TARN_GUEST_FUNCTION(NativeParamEntrySetScale);

void NativeParamEntrySetDuration(uint32_t handle, float duration) { SetScale(handle, duration, true); }
TARN_GUEST_FUNCTION(NativeParamEntrySetDuration);

}  // namespace tarn::natives
