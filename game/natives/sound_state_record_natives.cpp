/*
 * Lets scripts manage state requests, object bindings and four parameters on one shared listener
 * record. Each native takes the sound lock before it looks anything up and keeps it to the end, so
 * lookup and change form one step for other holders of that lock. Requests are passed on to the
 * objects code, while removing and rebinding edit the guest array of bindings here, finding
 * elements by the ids that the add calls return.
 */
#include "game/natives/sound_state_record_natives.h"

#include <algorithm>

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/natives/current_object.h"
#include "game/natives/guest_range.h"
#include "game/objects/sound_state_requests.h"
#include "game/sound/sound_front_end.h"

namespace tarn::natives {

using core::GuestRef;
using sound::SoundListenerElement;
using sound::SoundListenerRecord;
using sound::SoundLockScope;

namespace {

uint32_t Record() { return *sound::g_sound_listener_record; }

// The record when the manager's first state object exists, else 0.
uint32_t RecordWithStateObjects() {
  const uint32_t m = *sound::g_sound_manager;
  // The first mix target serves as the test for state objects: while it holds kSoundNoHandle,
  // callers get 0 and leave the record alone even if it exists.
  if (m == 0 || GuestRef<sound::SoundManager>(m).mix_targets[0] == sound::kSoundNoHandle) return 0;
  return Record();
}

// The bindings the storage really holds.
uint32_t BindingsHeld(const SoundListenerRecord& r) {
  // The smaller of count and capacity bounds each walk: a count of 9 with a capacity of 4 gives 4.
  // An array that is not readable over that length counts as empty.
  const uint32_t n = std::min<uint32_t>(r.objects.count, r.objects.capacity);
  return GuestReadable(r.objects.data, n * uint32_t(sizeof(SoundListenerElement))) ? n : 0u;
}
SoundListenerElement& Binding(const SoundListenerRecord& r, uint32_t i) {
  return GuestRef<SoundListenerElement>(r.objects.data + uint32_t(sizeof(SoundListenerElement)) * i);
}

void Rebind(const SoundListenerRecord& r, uint32_t id, uint32_t object) {
  for (uint32_t i = 0; i < BindingsHeld(r); ++i) {
    if (Binding(r, i).id == id) Binding(r, i).object = object;
  }
}

}  // namespace

uint32_t NativeAddSoundStateRequest(uint32_t kind) {
  SoundLockScope lock;
  const uint32_t object = CurrentObject();
  const uint32_t r = RecordWithStateObjects();
  return object != 0 && r != 0 ? objects::SoundStateRequestAdd(r, object, uint8_t(kind)) : 0u;
}
TARN_GUEST_FUNCTION_POSITIONAL(NativeAddSoundStateRequest, 820F9AF8);

void NativeSetSoundStateRequestKind(uint32_t id, uint32_t kind) {
  SoundLockScope lock;
  if (const uint32_t r = RecordWithStateObjects()) objects::SoundStateRequestSetKind(r, id, uint8_t(kind));
}
TARN_GUEST_FUNCTION_POSITIONAL(NativeSetSoundStateRequestKind, 820F9BA0);

void NativeRemoveSoundStateRequest(uint32_t id) {
  SoundLockScope lock;
  if (const uint32_t r = RecordWithStateObjects()) objects::SoundStateRequestRemove(r, id);
}
TARN_GUEST_FUNCTION_POSITIONAL(NativeRemoveSoundStateRequest, 820F9C10);

void NativeSetSoundStateParams(float a, float b, float c, float d) {
  SoundLockScope lock;
  const uint32_t r = RecordWithStateObjects();
  if (r == 0) return;
  SoundListenerRecord& s = GuestRef<SoundListenerRecord>(r);
  // The arguments are not stored in order: a call with 1, 2, 3, 4 leaves the block as 3, 1, 4, 2.
  s.default_block[1] = a;
  s.default_block[3] = b;
  s.default_block[0] = c;
  s.default_block[2] = d;
  s.default_valid = 1;
}
TARN_GUEST_FUNCTION_POSITIONAL(NativeSetSoundStateParams, 820F9C90);

uint32_t NativeAddSoundObjectBinding() {
  SoundLockScope lock;
  return objects::SoundObjectBindingAdd(Record(), CurrentObject());
}
TARN_GUEST_FUNCTION_POSITIONAL(NativeAddSoundObjectBinding, 820F9E48);

void NativeBindCurrentSoundObject() {
  SoundLockScope lock;
  const uint32_t object = CurrentObject();
  const uint32_t r = Record();
  if (object == 0 || r == 0) return;
  const SoundListenerRecord& s = GuestRef<SoundListenerRecord>(r);
  if (BindingsHeld(s) != 0 && Binding(s, 0).object != 0) {
    // Rebind goes by id, so other elements that share the first one's id move to the current
    // object as well.
    Rebind(s, Binding(s, 0).id, object);
  } else {
    objects::SoundObjectBindingAdd(r, object);
  }
}
TARN_GUEST_FUNCTION_POSITIONAL(NativeBindCurrentSoundObject, 820F8C70);

void NativeRemoveSoundObjectBinding(uint32_t id) {
  SoundLockScope lock;
  const uint32_t r = Record();
  if (r == 0) return;
  SoundListenerRecord& s = GuestRef<SoundListenerRecord>(r);
  for (uint32_t i = 0; i < BindingsHeld(s); ++i) {
    if (Binding(s, i).id != id) continue;
    const uint32_t last = BindingsHeld(s) - 1;
    // The count drops before the copy, but last still addresses the old final element. Removing
    // element 0 of 3 sets the count to 2, copies element 2 into 0 and goes on with 1; removing the
    // final element copies it onto itself.
    s.objects.count = uint16_t(last);
    Binding(s, i) = SoundListenerElement(Binding(s, last));
  }
}
TARN_GUEST_FUNCTION_POSITIONAL(NativeRemoveSoundObjectBinding, 820F9EC8);

void NativeRebindSoundObject(uint32_t id) {
  SoundLockScope lock;
  const uint32_t object = CurrentObject();
  const uint32_t r = Record();
  if (object != 0 && r != 0) Rebind(GuestRef<SoundListenerRecord>(r), id, object);
}
TARN_GUEST_FUNCTION_POSITIONAL(NativeRebindSoundObject, 820F9FA8);

}  // namespace tarn::natives
