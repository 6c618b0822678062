#include "game/sound/sound_object_emitters.h"

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/objects/sound_emitter.h"
#include "game/objects/sound_records.h"
#include "game/sound/api_a/sound_core_lists.h"
#include "game/sound/ambient/ambient_area.h"
#include "game/sound/apib/ambient_area_entries.h"
#include "game/sound/apib/sound_group_b_emitters.h"
#include "game/sound/core/sound_modes.h"
#include "game/sound/core/sound_object_entries.h"
#include "game/sound/sound_front_end.h"
#include "game/sound/sound_levels.h"
#include "game/sound/sound_request_records.h"

namespace tarn::sound {

namespace {

using core::GuestRef;
using objects::StreamRecord264;

constexpr uint32_t kNoId = 0xFFFFFFFF;
constexpr uint32_t kZoneScratchWords = 16;

// A zone or curve reference record: its word at +8 is an engine id.
struct SoundIdReference {
  be<uint32_t> words0[2];
  be<uint32_t> id;
};
static_assert(offsetof(SoundIdReference, id) == 8);

uint32_t ReferenceId(uint32_t reference) { return reference == 0 ? kNoId : uint32_t(GuestRef<SoundIdReference>(reference).id); }

// The manager when the object's emitters may be updated from params: enabled, group B's host
// interface registered, and the object's sound component's template parameter object with its
// emitter byte set.
SoundManager* Updatable(uint32_t manager, uint32_t object, uint32_t params) {
  SoundManager* m = core::GuestRecordOrNull<SoundManager>(manager);
  if (m == nullptr || m->enabled == 0 || m->host_registered == 0 || params == 0 || object == 0) return nullptr;
  const uint32_t component = objects::ObjectSoundComponentGet(object);
  if (component == 0) return nullptr;
  const uint32_t templ = GuestRef<objects::SoundEmitter>(component).record_b;
  if (templ == 0 || GuestRef<StreamRecord264>(templ).started == 0) return nullptr;
  return m;
}

// Bus level plus the params' level term plus the channel level; the floor for a channel past the
// table (logged).
float EntryLevel(SoundManager& m, uint32_t manager, const SoundObjectEmitterEntry& e, const StreamRecord264& p) {
  const SoundChannelEntry* c = SoundChannelEntryAt(m, e.channel, "object emitter level");
  if (c == nullptr) return kSoundLevelFloor;
  return SoundEmitterLevel(SoundLevelToFloat(c->bus.bus_object), p.f132, SoundChannelLevelAdjust(manager, e.channel));
}

void SendDescription(uint32_t handle, const StreamRecord264& p) {
  bridge::GuestStackFrame frame;
  const auto desc = frame.Local<AmbientScatterParams>();
  *desc = AmbientScatterParams{p.word128, p.f124, p.f120, p.f116, p.f112, p.f20};
  AmbientAreaScatterEntry(handle, desc.address());
}

// The zone block of a single zone: false when its reference, id, engine object or entries are
// missing, which ends the update.
bool SingleZone(const StreamRecord264& p, SoundEmitterZones* zones) {
  const uint32_t id = ReferenceId(p.items[0]);
  if (id == kNoId) return false;
  bridge::GuestStackFrame frame;
  const auto object = frame.Local<be<uint32_t>>();
  const auto scratch = frame.Local<be<uint32_t>[kZoneScratchWords]>();
  const auto count = frame.Local<be<uint32_t>>();
  *count = 0;
  SoundModeDispatchChecked(object.address(), id);
  if (*object == 0) return false;
  if (SoundObjectEnumerate(object.address(), kSoundZoneEntryKind, scratch.address(), count.address()) == 0) return false;
  *zones = SoundEmitterZones{kSoundZoneSingle, id};
  return true;
}

// Sends the params' zones to the emitter; false when a single zone ends the update.
bool SendZones(uint32_t handle_address, const StreamRecord264& p, uint32_t start, float start_value) {
  const uint32_t n = p.item_count;
  if (n == 0) return true;
  bridge::GuestStackFrame frame;
  const auto zones = frame.Local<SoundEmitterZones>();
  const uint8_t mode = p.byte48;
  uint32_t ids = 0;
  if (mode == kSoundZoneSingle) {
    if (!SingleZone(p, zones.get())) return false;
  } else if (mode == kSoundZoneList) {
    // The list is the record's own reference slots, as its loader fills them; a count past them
    // would read the fields that follow.
    if (n > kSoundZoneLimit) {
      ORVIX_LOG_ERROR(core::CoreLog(), "object emitter zones: {} zones past the {} slots are not sent", n, kSoundZoneLimit);
      return true;
    }
    ids = core::NewLocked(4 * n);
    if (ids == 0) {
      ORVIX_LOG_ERROR(core::CoreLog(), "object emitter zones: no room for {} zone ids; no zones are sent", n);
      return true;
    }
    for (uint32_t i = 0; i < n; ++i) GuestRef<be<uint32_t>>(ids + 4 * i) = ReferenceId(p.items[i]);
    *zones = SoundEmitterZones{kSoundZoneList, ids};
  } else {
    *zones = SoundEmitterZones{mode, 0};
  }
  SoundEmitterZonesSet(handle_address, zones.address(), n, start, start_value);
  if (ids != 0) core::HeapFreeLocked(ids);
  return true;
}

}  // namespace

uint32_t SoundObjectEmitterAt(const SoundManager& m, uint32_t i) { return SoundListWord(m.object_emitters, i); }

void SoundObjectEmitterLevelSend(uint32_t entry, uint32_t mode, float level, float time) {
  bridge::GuestStackFrame frame;
  const auto handle = frame.Local<be<uint32_t>>();
  *handle = GuestRef<SoundObjectEmitterEntry>(entry).handle;
  SoundEmitterLevelSet(handle.address(), 0, 0, mode, level, time);
}

void SoundObjectParamsApply(uint32_t, uint32_t object, uint32_t params, uint32_t, uint32_t start,
                            float start_value) {
  SoundLockScope lock;
  const uint32_t manager = *g_sound_manager;
  SoundManager* m = Updatable(manager, object, params);
  if (m == nullptr) return;
  const StreamRecord264& p = GuestRef<StreamRecord264>(params);
  for (uint32_t i = 0; i < SoundListHeld(m->object_emitters); ++i) {
    const uint32_t entry = SoundObjectEmitterAt(*m, i);
    if (entry == 0) continue;
    SoundObjectEmitterEntry& e = GuestRef<SoundObjectEmitterEntry>(entry);
    if (e.object != object) continue;
    SendDescription(e.handle, p);
    e.level = p.f132;
    bridge::GuestStackFrame frame;
    const auto handle = frame.Local<be<uint32_t>>();
    *handle = e.handle;
    SoundEmitterLevelSet(handle.address(), 0, 0, start, EntryLevel(*m, manager, e, p), start_value);
    if (const uint32_t curve = ReferenceId(p.extra_item); curve != kNoId) AmbientAreaOneShotSoundEntry(handle.address(), curve);
    if (!SendZones(handle.address(), p, start, start_value)) return;
  }
  if (m->host_registered != 0) AmbientAreaUpdateEntry();
}
TARN_GUEST_FUNCTION(SoundObjectParamsApply);

void SoundObjectLevelSet(uint32_t manager, uint32_t object, uint32_t params, uint32_t, uint32_t, uint32_t start,
                         float value, float start_value) {
  SoundLockScope lock;
  SoundManager* m = Updatable(manager, object, params);
  if (m == nullptr) return;
  for (uint32_t i = 0; i < SoundListHeld(m->object_emitters); ++i) {
    const uint32_t entry = SoundObjectEmitterAt(*m, i);
    if (entry == 0 || GuestRef<SoundObjectEmitterEntry>(entry).object != object) continue;
    SoundObjectEmitterEntry& e = GuestRef<SoundObjectEmitterEntry>(entry);
    e.level = value;
    SoundObjectEmitterLevelSend(entry, start, EntryLevel(*m, manager, e, GuestRef<StreamRecord264>(params)), start_value);
    return;
  }
}
TARN_GUEST_FUNCTION(SoundObjectLevelSet);

}  // namespace tarn::sound
