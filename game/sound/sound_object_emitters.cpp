#include "game/sound/sound_object_emitters.h"

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/objects/sound_emitter.h"
#include "game/objects/sound_records.h"
#include "game/physics/physics_frames.h"
#include "game/physics/shape_entry.h"
#include "game/physics/shape_list.h"
#include "game/sound/api_a/sound_core_lists.h"
#include "game/sound/ambient/ambient_area.h"
#include "game/sound/apib/ambient_area_entries.h"
#include "game/sound/core/sound_modes.h"
#include "game/sound/core/sound_timer.h"
#include "game/sound/core/sound_object_entries.h"
#include "game/sound/sound_front_end.h"
#include "game/sound/sound_frame_process.h"
#include "game/sound/sound_levels.h"
#include "game/sound/sound_request_records.h"

namespace tarn::sound {

namespace {

using core::GuestRef;
using objects::StreamRecord264;

constexpr uint32_t kNoId = 0xFFFFFFFF;
constexpr uint32_t kZoneScratchWords = 16;
constexpr uint32_t kSoundRegionCorners = 4;
// Game-data constants: the region and parameter 8 scales, and the bed voices' default angles (a
// quarter turn apart).
constexpr float kSoundRegionScale = 1.0f;
constexpr float kSoundParam8Scale = 1.0f;
constexpr float kSoundEmitterAngles[4] = {0.0f, 1.5707963f, 3.1415927f, 4.712389f};

// A zone or curve reference record: its word at +8 is an engine id.
struct SoundIdReference {
  be<uint32_t> words0[2];
  be<uint32_t> id;
};
static_assert(offsetof(SoundIdReference, id) == 8);

// A parameter object may come from a script, whose reference words are its own: one that names no
// readable record counts as none.
uint32_t ReferenceId(uint32_t reference) {
  if (reference == 0) return kNoId;
  const SoundIdReference* r = core::GuestRecordOrNull<const SoundIdReference>(reference);
  if (r == nullptr) {
    ORVIX_LOG_REPEATED_WARN(core::CoreLog(), "object emitter: reference {:08X} names no record; taken as none",
                            reference);
    return kNoId;
  }
  return r->id;
}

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
  if (c == nullptr) return kSoundEmitterLevelFloor;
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
bool SingleZone(const StreamRecord264& p, AmbientBedSoundList* zones) {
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
  *zones = AmbientBedSoundList{kSoundZoneSingle, id};
  return true;
}

// Sends the params' zones to the emitter; false when a single zone ends the update.
bool SendZones(uint32_t handle_address, const StreamRecord264& p, uint32_t start, float start_value) {
  const uint32_t n = p.item_count;
  if (n == 0) return true;
  bridge::GuestStackFrame frame;
  const auto zones = frame.Local<AmbientBedSoundList>();
  const uint8_t mode = p.byte48;
  uint32_t ids = 0;
  if (mode == kSoundZoneSingle) {
    if (!SingleZone(p, zones.get())) return false;
  } else if (mode == kSoundZoneList) {
    // The list is the record's own reference slots, as its loader fills them; a count past them
    // would read the fields that follow.
    if (n > kSoundZoneLimit) {
      ORVIX_LOG_REPEATED_ERROR(core::CoreLog(), "object emitter zones: {} zones past the {} slots are not sent", n,
                               kSoundZoneLimit);
      return true;
    }
    ids = core::NewLocked(4 * n);
    if (ids == 0) {
      ORVIX_LOG_ERROR(core::CoreLog(), "object emitter zones: no room for {} zone ids; no zones are sent", n);
      return true;
    }
    for (uint32_t i = 0; i < n; ++i) GuestRef<be<uint32_t>>(ids + 4 * i) = ReferenceId(p.items[i]);
    *zones = AmbientBedSoundList{kSoundZoneList, ids};
  } else {
    *zones = AmbientBedSoundList{mode, 0};
  }
  AmbientAreaSoundsEntry(handle_address, zones.address(), start_value, start);
  if (ids != 0) core::HeapFreeLocked(ids);
  return true;
}

// The object's shape node i, 0 for object 0, an object without a shape list or a slot past it.
uint32_t ShapeNode(uint32_t object, uint32_t i) {
  const uint32_t list = object != 0 ? physics::ObjectShapeList(object) : 0;
  return list != 0 ? physics::ShapeListEntry(list, i) : 0;
}

float NodeFloat(uint32_t node, uint32_t k) {
  return GuestRef<be<float>>(node + uint32_t(offsetof(physics::ShapeEntry, geometry)) + 4 * k);
}

void CopyExtents(AmbientZoneBlock& zone, const be<float>* extents) {
  for (uint32_t k = 0; k < 3; ++k) zone.size[k] = extents[k];
}

// Step 9: the zone word of the record; false (nothing kept) when a single zone is missing or the
// id array cannot be had.
bool ZonesFill(const StreamRecord264& p, AmbientAreaDesc& record, uint32_t* ids) {
  *ids = 0;
  const uint32_t n = p.item_count;
  if (p.byte48 == kSoundZoneSingle) {
    AmbientBedSoundList zone{};
    if (!SingleZone(p, &zone)) return false;
    record.bed_sounds.value = zone.value;
  } else if (p.byte48 == kSoundZoneList && n != 0) {
    *ids = core::NewLocked(4 * n);
    if (*ids == 0) {
      ORVIX_LOG_ERROR(core::CoreLog(), "object emitter: no room for {} zone ids", n);
      return false;
    }
    for (uint32_t i = 0; i < n; ++i) GuestRef<be<uint32_t>>(*ids + 4 * i) = ReferenceId(p.items[i]);
    record.bed_sounds.value = *ids;
  }
  return true;
}

}  // namespace

void SoundObjectRegion(uint32_t, uint32_t object, uint32_t, uint32_t region, uint32_t height) {
  SoundLockScope lock;
  const uint32_t node = ShapeNode(object, 0);
  if (node == 0 || region == 0 || height == 0) return;
  const float a = NodeFloat(node, 0), b = NodeFloat(node, 1), c = NodeFloat(node, 2);
  math::Matrix44 frame;
  physics::ShapeEntryFrame(&frame, object, 0, 1);
  const auto row = [&frame](int r, int k) { return float(frame.m[r][k]); };
  // Corner k: the position, the third row's zero part, then -a or +a along row 0 and -b or +b
  // along row 1.
  constexpr float kSigns[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
  for (uint32_t k = 0; k < 4; ++k) {
    for (int axis = 0; axis < 2; ++axis) {
      const float w = row(2, axis) * kSoundZero;
      const float value = (row(3, axis) + w) + kSigns[k][0] * a * row(0, axis) + kSigns[k][1] * b * row(1, axis);
      GuestRef<be<float>>(region + 8 * k + 4 * uint32_t(axis)) = value;
    }
  }
  GuestRef<be<float>>(height) = c * kSoundRegionScale;
}
TARN_GUEST_FUNCTION(SoundObjectRegion);

void SoundObjectNodeExtent(uint32_t, uint32_t object, uint32_t index, uint32_t out) {
  SoundLockScope lock;
  const uint32_t node = ShapeNode(object, index);
  if (node == 0 || out == 0) return;
  for (uint32_t k = 0; k < 3; ++k) {
    const float v = NodeFloat(node, k) * kSoundRegionScale;
    GuestRef<be<float>>(out + 4 * k) = v > kSoundZero ? v : -v;
  }
}
TARN_GUEST_FUNCTION(SoundObjectNodeExtent);

uint32_t SoundObjectEmitterCreate(uint32_t, uint32_t params, uint32_t object) {
  SoundLockScope lock;
  const uint32_t manager = *g_sound_manager;
  SoundManager* m = core::GuestRecordOrNull<SoundManager>(manager);
  if (m == nullptr || m->host_registered == 0 || params == 0) return kSoundNoHandle;
  StreamRecord264& p = GuestRef<StreamRecord264>(params);
  if (p.started != 0) return kSoundNoHandle;
  if (p.item_count == 0 && ReferenceId(p.extra_item) == kNoId) return kSoundNoHandle;  // neither zones nor a curve
  // The footprint and the extents come from shape nodes 0 to 2: an object without them gets none.
  if (ShapeNode(object, 0) == 0 || ShapeNode(object, 1) == 0 || ShapeNode(object, 2) == 0) {
    ORVIX_LOG_REPEATED_WARN(core::CoreLog(), "object emitter: object {:08X} has no shape nodes 0 to 2", object);
    return kSoundNoHandle;
  }
  // The reference slots and the four default angles serve four zones at most.
  if (p.item_count > kSoundZoneLimit) {
    ORVIX_LOG_REPEATED_ERROR(core::CoreLog(), "object emitter: {} zones past the {} slots", uint32_t(p.item_count),
                             kSoundZoneLimit);
    return kSoundNoHandle;
  }
  bridge::GuestStackFrame frame;
  const auto record = frame.Local<AmbientAreaDesc>();
  *record = AmbientAreaDesc{};
  AmbientAreaDesc& r = *record;
  const uint32_t region = core::NewLocked(8 * kSoundRegionCorners);
  if (region == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "object emitter: no room for the region of object {:08X}", object);
    return kSoundNoHandle;
  }
  r.point_count = kSoundRegionCorners;
  r.points = region;
  SoundObjectRegion(manager, object, 0, region, core::GuestFieldAddress<AmbientAreaDesc>(record.address(), r.height));
  r.zone_shape = p.word60;
  r.value56 = float(p.f24) * kSoundParam8Scale;
  const auto angles = frame.Local<be<float>[4]>();
  for (uint32_t i = 0; i < 4; ++i) (*angles)[i] = kSoundEmitterAngles[i];
  r.angles = angles.address();
  if (const uint32_t curve = ReferenceId(p.extra_item); curve != kNoId) {
    const auto engine_object = frame.Local<be<uint32_t>>();
    *engine_object = 0;
    SoundModeDispatchChecked(engine_object.address(), curve);
    if (*engine_object != 0) r.one_shot_sound = curve;
  }
  r.scatter = AmbientScatterParams{p.word128, p.f124, p.f120, p.f116, p.f112, p.f20};
  for (uint32_t i = 0; i < 4; ++i) {
    SoundObjectNodeExtent(manager, object, i % 2 == 0 ? 1 : 2,
                          core::GuestFieldAddress<StreamRecord264>(params, p.floats64[3 * i]));
  }
  if (p.word60 == 1) {
    CopyExtents(r.bed_zone_a, &p.floats64[0]);
    CopyExtents(r.bed_zone_b, &p.floats64[3]);
    CopyExtents(r.inner_zone, &p.floats64[6]);
    CopyExtents(r.outer_zone, &p.floats64[9]);
  }
  for (AmbientZoneBlock* zone : {&r.bed_zone_b, &r.bed_zone_a, &r.outer_zone, &r.inner_zone}) {
    zone->fade_time = kSoundRampMinTime;
  }
  r.bed_count = p.item_count;
  r.bed_sounds.mode = p.byte48;
  r.use_angles = p.byte18;
  r.base_level = p.f132;
  uint32_t ids = 0;
  if (!ZonesFill(p, r, &ids)) {
    core::HeapFreeLocked(region);
    return kSoundNoHandle;
  }
  const uint32_t handle = AmbientAreaCreateEntry(record.address(), object);
  if (handle != kAmbientEntryFailed) {
    const uint32_t entry = core::NewLocked(sizeof(SoundObjectEmitterEntry));
    const uint32_t list = core::GuestFieldAddress<SoundManager>(manager, m->object_emitters);
    if (entry != 0 && core::ShortArrayPushWord(list, entry)) {
      GuestRef<SoundObjectEmitterEntry>(entry) = SoundObjectEmitterEntry{handle, object, p.byte56, {}, p.f132};
      p.started = 1;
    } else {
      // No entry would ever release it: the area goes again and a later frame tries anew.
      ORVIX_LOG_ERROR(core::CoreLog(), "object emitter: no room for the entry of object {:08X}", object);
      if (entry != 0) core::HeapFreeLocked(entry);
      AmbientAreaDestroyEntry(handle);
    }
  }
  SoundObjectLevelSet(manager, object, params, 0, 0, 0, p.f132, kSoundZero);
  core::HeapFreeLocked(region);
  if (ids != 0) core::HeapFreeLocked(ids);
  return p.started != 0 ? handle : kSoundNoHandle;
}
TARN_GUEST_FUNCTION(SoundObjectEmitterCreate);

uint32_t SoundObjectEmitterAt(const SoundManager& m, uint32_t i) { return SoundListWord(m.object_emitters, i); }

void SoundObjectEmitterLevelSend(uint32_t entry, uint32_t mode, float level, float time) {
  bridge::GuestStackFrame frame;
  const auto handle = frame.Local<be<uint32_t>>();
  *handle = GuestRef<SoundObjectEmitterEntry>(entry).handle;
  AmbientAreaGainEntry(handle.address(), level, time, mode);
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
    AmbientAreaGainEntry(handle.address(), EntryLevel(*m, manager, e, p), start_value, start);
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
