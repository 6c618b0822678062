#include "game/sound/sound_manager_stop.h"

#include <bit>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/math/relocate_mark.h"
#include "game/objects/sound_records.h"
#include "game/script/gc_slot_steps.h"
#include "game/sound/api_a/sound_effect_chains.h"
#include "game/sound/api_a/sound_effect_types.h"
#include "game/sound/api_a/sound_positional.h"
#include "game/sound/api_a/sound_positional_layer.h"
#include "game/sound/apib/ambient_api.h"
#include "game/sound/apib/path_processor_entries.h"
#include "game/sound/core/sound_shutdown.h"
#include "game/sound/sound_engine_globals.h"
#include "game/sound/sound_front_end.h"
#include "game/sound/sound_listener.h"
#include "game/sound/sound_object_emitters.h"
#include "game/sound/sound_request_records.h"

namespace tarn::sound {

namespace {

using core::GcRelocateField;
using core::GuestRef;

SoundManager* ManagerOrNull() {
  const uint32_t manager = *g_sound_manager;
  return manager == 0 ? nullptr : &GuestRef<SoundManager>(manager);
}

void ListStorageFree(core::ShortArray& list) {
  if (list.data != 0) core::HeapFreeLocked(list.data);
  list.data = 0;
  list.capacity = 0;
  list.count = 0;
}

// The list's records first, then its storage.
void ListRecordsFree(core::ShortArray& list) {
  for (uint32_t i = 0; i < SoundListHeld(list); ++i) {
    if (const uint32_t record = SoundListWord(list, i); record != 0) core::HeapFreeLocked(record);
  }
  ListStorageFree(list);
}

// A list's storage pointer relocated; the number of its words that the storage holds.
uint32_t ListStorageRelocate(core::ShortArray& list) {
  GcRelocateField(list.data);
  return list.data < core::kGcPlainNumberLimit ? 0 : SoundListHeld(list);
}

be<uint32_t>& ListSlot(const core::ShortArray& list, uint32_t i) {
  return GuestRef<be<uint32_t>>(list.data + 4 * i);
}

// An array of listener elements: its storage and each element's object.
void ListenerElementsRelocate(core::ShortArray& list) {
  if (ListStorageRelocate(list) == 0) return;
  for (uint32_t i = 0; i < SoundListHeld(list); ++i) {
    GcRelocateField(GuestRef<SoundListenerElement>(list.data + i * uint32_t(sizeof(SoundListenerElement))).object);
  }
}

// The bus objects are the engine's: they go with it, and no channel keeps a copy of one.
void BusObjectsRelease(SoundManager& m) {
  for (SoundBusRecord& bus : m.buses) {
    SoundHeapFree(bus.bus_object);
    bus.bus_object = 0;
  }
  for (SoundChannelEntry& c : m.channel_entries) c.bus.bus_object = 0;
  SoundHeapFree(m.host_bus_object);
  m.host_bus_object = 0;
}

}  // namespace

// The engine shutdown hands the manager a device constant here; no work is given for it, so a
// caller may rely on it changing nothing.
void SoundManagerGlobalsSet(uint32_t, float, uint32_t) {}

void SoundListenerRecordRelease(uint32_t) {
  const uint32_t record = *g_sound_listener_record;
  if (record == 0) return;
  SoundListenerRecord& r = GuestRef<SoundListenerRecord>(record);
  SoundListenerDestroy(r.primary_id);
  SoundListenerDestroy(r.secondary_id);
  ListStorageFree(r.candidates);
  ListStorageFree(r.objects);
  // Nothing frees the record later: the destroy does not know it.
  core::HeapFreeLocked(record);
  *g_sound_listener_record = 0;
  // Callbacks that cannot take the sound lock answer the defaults from now on.
  SoundListenerPublish();
}

void SoundManagerStop(uint32_t) {
  SoundLockScope lock;
  SoundManager* m = ManagerOrNull();
  if (m == nullptr) return;
  if (*g_sound_listener_record != 0) {
    SoundListenerRecordRelease(0);
    m->listener_flag = 0;
  }
  {
    SoundLockScope nested;
    if (m->enabled != 0 && m->effect_chain_created != 0) {
      SoundEngineEffectChainFree(m->effect_chain);
      m->effect_chain = 0;
      SoundEffectTypeRelease(m->effect_types[0]);
      SoundEffectTypeRelease(m->effect_types[1]);
      m->effect_types[0] = 0;
      m->effect_types[1] = 0;
      // Never after a listener record was released above: that cleared the flag.
      if (m->listener_flag != 0) SoundItemPairClear();
      m->effect_chain_created = 0;
      m->master_chain_applied = 0;
    }
  }
  if (m->enabled == 0) return;
  if (m->host_registered != 0) {
    AmbientApiShutdown();
    m->host_registered = 0;
  }
  if (m->group_b_present != 0) {
    PathProcessorShutdown();
    m->group_b_present = 0;
  }
  // The listeners went one by one with the record; the layer's lists, their storage among them,
  // go before the engine whose lock guards them.
  SoundPositionalShutdown();
  SoundEngineShutdown();
  BusObjectsRelease(*m);
  m->enabled = 0;
}

void SoundManagerDestroy(uint32_t manager) {
  SoundLockScope lock;
  if (manager == 0) return;
  SoundManager& m = GuestRef<SoundManager>(manager);
  ListRecordsFree(m.channel_records);
  ListRecordsFree(m.physics_sources);
  ListRecordsFree(m.shape_sources);
  ListRecordsFree(m.voices);
  for (be<uint32_t>& slot : m.layers) {
    // A plain number in a slot names no record.
    if (slot >= core::kGcPlainNumberLimit && slot != m.default_set) objects::RefCounted16ReleaseB(slot);
    slot = 0;
  }
  if (m.default_set != 0) core::HeapFreeLocked(m.default_set);
  m.default_set = 0;
  if (m.key_values.data != 0) core::HeapFreeLocked(m.key_values.data);
  m.key_values = {};
  ListStorageFree(m.typed_values);
  ListStorageFree(m.object_emitters);  // the entries are the object emitters' own
  ListRecordsFree(m.delayed_params);
  BusObjectsRelease(m);  // of a manager that never stopped
  if (m.extra_block != 0) core::HeapFreeLocked(m.extra_block);
  m.extra_block = 0;
  for (core::ByteArray& bag : m.bags) {
    if (bag.data != 0) core::HeapFreeLocked(bag.data);
    bag.data = 0;
    bag.capacity = 0;
    bag.count = 0;
  }
  core::HeapFreeLocked(manager);
  // Before the lock is left: a loader pass waiting for it must find no manager.
  *g_sound_manager = 0;
}

void GcRelocateChannelRecord(uint32_t slot) {
  const uint32_t record = GcRelocateField(GuestRef<be<uint32_t>>(slot));
  if (record < core::kGcPlainNumberLimit || !core::GcVisitObject(record)) return;
  SoundChannelRecord& r = GuestRef<SoundChannelRecord>(record);
  GcRelocateField(r.request);
  GcRelocateField(r.owner);
}

void GcRelocateVoiceRecord(uint32_t slot) {
  const uint32_t record = GcRelocateField(GuestRef<be<uint32_t>>(slot));
  if (record < core::kGcPlainNumberLimit || !core::GcVisitObject(record)) return;
  SoundVoiceRecord& r = GuestRef<SoundVoiceRecord>(record);
  GcRelocateField(r.request);
  GcRelocateField(r.owner);
}

void GcMarkSoundSourceRecord(uint32_t record) {
  if (!core::GcVisitObject(record)) return;
  const uint32_t request = record + uint32_t(offsetof(SoundSourceRecord, request));
  script::GcRelocateMarkSlotB(request, 0, 1);
  SoundSourceRecord& r = GuestRef<SoundSourceRecord>(record);
  GcRelocateField(r.owner);
  GcRelocateField(r.source_key);
}

// The collector holds the loader lock (a worker lock) and the heap lock for the whole walk, so no
// loader pass and no allocation runs beside it; the sound lock is not taken here, as a thread may
// hold it while it waits for the heap lock.
void SoundManagerRelocate(uint32_t manager) {
  if (manager < core::kGcPlainNumberLimit || !core::GcVisitObject(manager)) return;
  SoundManager& m = GuestRef<SoundManager>(manager);
  GcRelocateField(m.extra_block);
  objects::GcRelocateSoundRecord(manager + uint32_t(offsetof(SoundManager, default_set)));
  for (be<uint32_t>& slot : m.layers) {
    if (slot >= core::kGcPlainNumberLimit) math::GcMarkRelocateB(GcRelocateField(slot));
  }
  for (uint32_t i = 0, n = ListStorageRelocate(m.delayed_params); i < n; ++i) {
    GcRelocateField(ListSlot(m.delayed_params, i));
  }
  for (uint32_t i = 0, n = ListStorageRelocate(m.channel_records); i < n; ++i) {
    GcRelocateChannelRecord(m.channel_records.data + 4 * i);
  }
  for (uint32_t i = 0, n = ListStorageRelocate(m.voices); i < n; ++i) {
    GcRelocateVoiceRecord(m.voices.data + 4 * i);
  }
  for (uint32_t i = 0, n = ListStorageRelocate(m.object_emitters); i < n; ++i) {
    // The entry names its object: relocated with it, once.
    const uint32_t entry = GcRelocateField(ListSlot(m.object_emitters, i));
    if (entry >= core::kGcPlainNumberLimit && core::GcVisitObject(entry)) {
      GcRelocateField(GuestRef<SoundObjectEmitterEntry>(entry).object);
    }
  }
  GcRelocateField(m.key_values.data);
  GcRelocateField(m.typed_values.data);
  for (core::ByteArray& bag : m.bags) GcRelocateField(bag.data);
  for (core::ShortArray* list : {&m.physics_sources, &m.shape_sources}) {
    for (uint32_t i = 0, n = ListStorageRelocate(*list); i < n; ++i) {
      be<uint32_t>& slot = ListSlot(*list, i);
      if (slot >= core::kGcPlainNumberLimit) GcMarkSoundSourceRecord(GcRelocateField(slot));
    }
  }
}

void SoundListenerRecordRelocate(uint32_t) {
  const uint32_t record = GcRelocateField(*g_sound_listener_record);
  if (record < core::kGcPlainNumberLimit || !core::GcVisitObject(record)) return;
  SoundListenerRecord& r = GuestRef<SoundListenerRecord>(record);
  ListenerElementsRelocate(r.candidates);
  ListenerElementsRelocate(r.objects);
}

}  // namespace tarn::sound
