#include "game/objects/sound_state_requests.h"

#include <algorithm>

#include "game/core/guest_ref.h"
#include "game/core/short_array.h"
#include "game/sound/core/sound_timer.h"
#include "game/sound/sound_engine_api.h"
#include "game/sound/sound_front_end.h"
#include "game/sound/sound_levels.h"
#include "orvix/console/memory_routines.h"

namespace tarn::objects {

using core::GuestRef;
using sound::SoundListenerElement;
using sound::SoundListenerRecord;

namespace {

constexpr uint32_t kElement = sizeof(SoundListenerElement);
constexpr uint32_t kStateBitA = 1u << 0;  // the first state object rests at the floor
constexpr uint32_t kStateBitB = 1u << 1;  // the second state object rests at the floor

uint32_t Requests(uint32_t record) { return core::GuestFieldAddress<SoundListenerRecord>(record, GuestRef<SoundListenerRecord>(record).candidates); }
uint32_t Bindings(uint32_t record) { return core::GuestFieldAddress<SoundListenerRecord>(record, GuestRef<SoundListenerRecord>(record).objects); }

uint16_t Held(const core::ShortArray& a) { return std::min(a.count, a.capacity); }
SoundListenerElement& At(const core::ShortArray& a, uint32_t i) { return GuestRef<SoundListenerElement>(a.data + kElement * i); }

struct KindCounts {
  uint32_t kind0 = 0, kind1 = 0;
};
KindCounts Count(const core::ShortArray& a) {
  KindCounts n;
  for (uint32_t i = 0; i < Held(a); ++i) (uint32_t(At(a, i).flags) & 1u) != 0 ? ++n.kind1 : ++n.kind0;
  return n;
}

int32_t Find(const core::ShortArray& a, uint32_t id) {
  for (uint32_t i = 0; i < Held(a); ++i) {
    if (At(a, i).id == id) return int32_t(i);
  }
  return -1;
}

// The manager's state object slot goes to level at once; none while the objects do not exist.
void StateObjectSet(uint32_t which, float level) {
  const uint32_t m = *sound::g_sound_manager;
  if (m == 0) return;
  const uint32_t handle = GuestRef<sound::SoundManager>(m).mix_targets[which];
  if (handle != sound::kSoundNoHandle) sound::SoundObjectRampAt(handle, level, sound::kSoundZero, 0);
}

void SetBits(SoundListenerRecord& r, uint32_t set, uint32_t clear) { r.source_mask = (uint32_t(r.source_mask) & ~clear) | set; }

// A kind's first request: the first object follows the record's level, the second the floor
// (kind 1) or the level (kind 0).
void SwitchOn(SoundListenerRecord& r, uint32_t kind) {
  SetBits(r, 0, kStateBitA);
  StateObjectSet(0, r.source_level);
  SetBits(r, kind != 0 ? kStateBitB : 0u, kind != 0 ? 0u : kStateBitB);
  StateObjectSet(1, kind != 0 ? sound::kSoundEmitterLevelFloor : float(r.source_level));
}

// After a request of kind went: its object rests at the floor once its kind has none left (kind 1
// also only while no kind-0 request holds the first object).
void SwitchOffIfLast(SoundListenerRecord& r, uint32_t kind, const KindCounts& after) {
  if (kind != 0 && after.kind1 == 0 && after.kind0 == 0) {
    SetBits(r, kStateBitA, 0);
    StateObjectSet(0, sound::kSoundEmitterLevelFloor);
  } else if (kind == 0 && after.kind0 == 0) {
    SetBits(r, kStateBitB, 0);
    StateObjectSet(1, sound::kSoundEmitterLevelFloor);
  }
}

// Appends {object, next id, word} to the list: the id, 0 when nothing could be appended.
uint32_t Append(uint32_t record, uint32_t list, uint32_t object, uint32_t word) {
  const uint32_t element = core::ShortArrayAppend(list, kElement);
  if (element == 0) return 0;
  SoundListenerRecord& r = GuestRef<SoundListenerRecord>(record);
  const uint32_t id = r.next_id;
  r.next_id = id + 1;
  GuestRef<SoundListenerElement>(element) = SoundListenerElement{object, id, word};
  return id;
}

}  // namespace

uint32_t SoundStateRequestAdd(uint32_t record, uint32_t object, uint32_t kind) {
  if (record == 0) return 0;
  const KindCounts before = Count(GuestRef<SoundListenerRecord>(record).candidates);
  const uint32_t k = kind != 0 ? 1u : 0u;
  const uint32_t id = Append(record, Requests(record), object, k);
  if (id == 0) return 0;
  const bool first = k != 0 ? before.kind0 + before.kind1 == 0 : before.kind0 == 0;
  if (first) SwitchOn(GuestRef<SoundListenerRecord>(record), k);
  return id;
}

void SoundStateRequestSetKind(uint32_t record, uint32_t id, uint32_t kind) {
  if (record == 0) return;
  SoundListenerRecord& r = GuestRef<SoundListenerRecord>(record);
  const int32_t i = Find(r.candidates, id);
  if (i < 0) return;
  const uint32_t k = kind != 0 ? 1u : 0u;
  const uint32_t old = uint32_t(At(r.candidates, uint32_t(i)).flags) & 1u;
  if (old == k) return;
  const KindCounts before = Count(r.candidates);
  At(r.candidates, uint32_t(i)).flags = k;
  SwitchOffIfLast(r, old, Count(r.candidates));
  if ((k != 0 ? before.kind1 : before.kind0) == 0) SwitchOn(r, k);
}

void SoundStateRequestRemove(uint32_t record, uint32_t id) {
  if (record == 0) return;
  SoundListenerRecord& r = GuestRef<SoundListenerRecord>(record);
  const int32_t i = Find(r.candidates, id);
  if (i < 0) return;
  const uint32_t kind = uint32_t(At(r.candidates, uint32_t(i)).flags) & 1u;
  const uint16_t n = Held(r.candidates);
  const uint32_t at = r.candidates.data + kElement * uint32_t(i);
  orvix::console::GuestMemmove(at, at + kElement, kElement * (n - 1u - uint32_t(i)));
  r.candidates.count = uint16_t(n - 1);
  SwitchOffIfLast(r, kind, Count(r.candidates));
}

uint32_t SoundObjectBindingAdd(uint32_t record, uint32_t object) {
  return record != 0 ? Append(record, Bindings(record), object, 0) : 0u;
}

}  // namespace tarn::objects
