/*
 * Handles requests on client records and geometries that arrive as bare guest addresses. The
 * entries that hold SoundApiBEntryScope read g_sound_proc_engine under it, and a client or
 * geometry address from the caller is looked up in the engine's lists before its record is
 * touched. Client entries then forward the stored handle to the engine core, while geometry
 * entries add SoundProcInnerScope before changing anything. SoundClientVectorSet alone takes no
 * lock and does no lookup.
 */
#include "game/sound/apib/sound_client_entries.h"

#include <optional>

#include "game/core/guest_ref.h"
#include "game/sound/ambient/geometry_teardown.h"
#include "game/sound/ambient/path_constants.h"
#include "game/sound/ambient/path_measures.h"
#include "game/sound/ambient/path_region.h"
#include "game/sound/ambient/sound_client_adapters.h"
#include "game/sound/ambient/sound_proc_worker.h"
#include "game/sound/ambient/sound_source.h"
#include "game/sound/ambient/sound_source_commands.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/apib/path_lookups.h"
#include "game/sound/apib/path_portal_entries.h"
#include "game/sound/apib/path_processor_entries.h"
#include "game/sound/apib/sound_api_b_lock.h"
#include "game/sound/core/sound_listeners.h"
#include "game/sound/core/sound_objects.h"
#include "game/sound/core/sound_process.h"
#include "game/sound/core/sound_shutdown.h"
#include "game/sound/manager/sound_callback_registry.h"
#include "game/sound/sound_engine_globals.h"
#include "orvix/console/heaps.h"
#include "orvix/console/memory_routines.h"

namespace tarn::sound {

namespace {

using core::GuestRef;
using orvix::be;

// The callback words that describe a client's engine-core object.
constexpr uint32_t kClientObjectDescWords = 12;

uint32_t ClientsList(uint32_t engine) { return engine + uint32_t(offsetof(SoundProcEngine, list360)); }
uint32_t GeometriesList(uint32_t engine) { return engine + uint32_t(offsetof(SoundProcEngine, geometries)); }

// Compares addresses and never reads the payload itself, so an address that is no longer listed
// can be passed in; it gives 0.
uint32_t NodeOf(uint32_t list, uint32_t payload) {
  for (uint32_t node = GuestRef<SoundList>(list).head; node != 0; node = GuestRef<SoundListNode>(node).next) {
    if (GuestRef<SoundListNode>(node).payload == payload) return node;
  }
  return 0;
}

// A placed record that lay in the geometry lies in none.
void Forget(SoundPlaced& placed, be<uint32_t>& geometry_word, uint32_t geometry) {
  if (geometry_word == geometry) geometry_word = 0;
  if (placed.position.owner == geometry) placed.position.owner = 0;
}

// The engine-core object of a listed record, under the entry's locks; none otherwise.
std::optional<int32_t> ListedHandle(uint32_t engine, uint32_t record) {
  // The engine test has to come first: with engine 0 the list address would be a bare field
  // offset.
  if (engine == 0 || NodeOf(ClientsList(engine), record) == 0) return std::nullopt;
  return int32_t(GuestRef<SoundProcClient>(record).handle);
}

using RegistrySet = void (*)(uint32_t handle, uint32_t value);

// The engine core is given the engine's own routine from the slot, not the client's callback,
// which stays in the record. With b true and a nonzero callback, report_b takes the callback and
// SoundListenerSetB gets routines[kSoundProcReportBSlot]; with callback 0 it gets 0.
void ReportSet(uint32_t record, uint32_t callback, bool b) {
  const SoundApiBEntryScope lock;
  const uint32_t engine = *g_sound_proc_engine;
  if (!lock) return;
  const std::optional<int32_t> handle = ListedHandle(engine, record);
  if (!handle) return;
  SoundProcClient& c = GuestRef<SoundProcClient>(record);
  (b ? c.report_b : c.report_a) = callback;
  const uint32_t routine = GuestRef<SoundProcEngine>(engine).routines[b ? kSoundProcReportBSlot : kSoundProcReportASlot];
  const RegistrySet set = b ? SoundListenerSetB : SoundListenerSetA;
  set(uint32_t(*handle), callback != 0 ? routine : 0);
}

// Runs the item operation on a listed record's object, kSoundFail without one.
template <typename Operation>
uint32_t ItemOperation(uint32_t record, Operation operation) {
  // The locks stay held until the operation returns, so SoundClientDelete cannot free the record
  // between the lookup and the call.
  const SoundApiBEntryScope lock;
  const std::optional<int32_t> handle = lock ? ListedHandle(*g_sound_proc_engine, record) : std::nullopt;
  if (!handle) return kSoundFail;
  return operation(*handle);
}

// Runs under the caller's entry locks and inner scope and takes none itself, which lets
// SoundGeometryRemoveAll repeat it under one hold.
uint32_t Remove(uint32_t engine, uint32_t geometry) {
  const uint32_t list = GeometriesList(engine);
  const uint32_t node = NodeOf(list, geometry);
  if (node == 0) return 0;
  const SoundWordArray& portals = GuestRef<PathRegion>(geometry).portals;
  // The first portal is taken every time, so the loop relies on PathPortalDestroy removing it from
  // the array. A refusal returns with the earlier portals already gone and the geometry still
  // listed.
  while (portals.count != 0 && portals.data != 0) {
    if (PathPortalDestroy(engine, GuestRef<be<uint32_t>>(portals.data)) == 0) return 0;
  }
  SoundProcEngine& e = GuestRef<SoundProcEngine>(engine);
  Forget(e.listener_a.placed, e.listener_a.geometry, geometry);
  Forget(e.listener_b.placed, e.listener_b.geometry, geometry);
  for (uint32_t n = e.sources.head; n != 0; n = GuestRef<SoundListNode>(n).next) {
    const uint32_t s = GuestRef<SoundListNode>(n).payload;
    if (s == 0) continue;
    SoundSource& source = GuestRef<SoundSource>(s);
    Forget(source.placed, source.geometry, geometry);
    source.changed = 1;
    source.skip = 0;
  }
  // Unlinked before the discard, so the list does not hold the address of a geometry being torn
  // down.
  SoundListUnlink(list, node);
  SoundGeometryDiscard(geometry, list);
  return 1;
}

}  // namespace

uint32_t SoundClientCreate(uint32_t description, uint32_t owner) {
  const SoundApiBEntryScope lock;
  const uint32_t engine = *g_sound_proc_engine;
  if (!lock || engine == 0 || description == 0) return 0;
  const uint32_t record = orvix::console::GuestOperatorNew(sizeof(SoundProcClient));
  if (record == 0) return 0;
  SoundProcClient& c = GuestRef<SoundProcClient>(record);
  // The words are copied, so the description need not outlive the call. Word i is read at
  // description + 4 * i: callbacks[2] comes from description + 8.
  for (uint32_t i = 0; i < kSoundClientCallbacks; ++i) c.callbacks[i] = GuestRef<be<uint32_t>>(description + 4 * i);
  c.report_a = 0;
  c.report_b = 0;
  const uint32_t callbacks = engine + uint32_t(offsetof(SoundProcEngine, routines));
  // The object's description is taken straight from the engine's routine table, so the table must
  // have at least that many slots.
  static_assert(kClientObjectDescWords <= kSoundProcRoutineSlots);
  const int32_t handle = SoundObjectCreate(callbacks, owner);
  c.handle = uint32_t(handle);
  SoundObjectSetAux(handle, GuestRef<SoundProcEngine>(engine).routines[kSoundProcAuxSlot]);
  // Listing comes last because it is what makes the other entries accept the record; if it fails,
  // the block is freed and the caller gets 0.
  if (SoundListAppendB(ClientsList(engine), record) == 0) {
    orvix::console::GuestOperatorDelete(record);
    return 0;
  }
  return record;
}

void SoundClientDelete(uint32_t record) {
  const SoundApiBEntryScope lock;
  const uint32_t engine = *g_sound_proc_engine;
  if (!lock || engine == 0) return;
  const uint32_t node = NodeOf(ClientsList(engine), record);
  if (node == 0) return;
  SoundListUnlink(ClientsList(engine), node);
  orvix::console::GuestOperatorDelete(record);
}

void SoundClientReportASet(uint32_t record, uint32_t callback) { ReportSet(record, callback, false); }

void SoundClientReportBSet(uint32_t record, uint32_t callback) { ReportSet(record, callback, true); }

void SoundClientRamp(uint32_t record, float time, float level, uint32_t word) {
  const SoundApiBEntryScope lock;
  const std::optional<int32_t> handle = lock ? ListedHandle(*g_sound_proc_engine, record) : std::nullopt;
  if (!handle) return;
  // The core takes level before time, the reverse of this entry.
  SoundObjectRamp(*handle, level, time, word);
}

uint32_t SoundClientItemsReset(uint32_t record, uint32_t description) {
  // The engine core keeps a byte of its caller's with the items; this entry has none.
  return ItemOperation(record, [=](int32_t handle) { return SoundObjItemsReset(handle, description, 0); });
}

// values and word change places on the way: the core's call takes word first.
uint32_t SoundClientItemSetParams(uint32_t record, uint32_t index, uint32_t key, uint32_t values, uint32_t word) {
  return ItemOperation(record,
                       [=](int32_t handle) { return SoundObjItemSetParams(handle, index, key, word, values); });
}

uint32_t SoundClientItemSetFlag(uint32_t record, uint32_t index, uint32_t flag) {
  return ItemOperation(record, [=](int32_t handle) { return SoundObjItemSetFlag(handle, index, flag); });
}

// The client list is not consulted, so the caller has to keep the record alive across the call.
void SoundClientVectorSet(uint32_t record, uint32_t source) {
  const SoundProcClient* c = core::GuestRecordOrNull<SoundProcClient>(record);
  if (c == nullptr) return;
  SoundObjectSetCallbacks(int32_t(c->handle), source);
}

uint32_t SoundGeometryRemove(uint32_t geometry) {
  const SoundApiBEntryScope lock;
  const uint32_t engine = *g_sound_proc_engine;
  if (!lock || engine == 0) return 0;
  const SoundProcInnerScope inner(engine);
  return Remove(engine, geometry);
}

void SoundGeometryLinkValueSet(uint32_t geometry, int32_t link_id, float value) {
  const SoundApiBEntryScope lock;
  const uint32_t engine = *g_sound_proc_engine;
  if (!lock || engine == 0 || NodeOf(GeometriesList(engine), geometry) == 0) return;
  const SoundProcInnerScope inner(engine);
  const PathRegion& r = GuestRef<PathRegion>(geometry);
  for (uint32_t i = 0; r.links != 0 && i < r.link_count; ++i) {
    SoundLink& link = GuestRef<SoundLink>(r.links + i * uint32_t(sizeof(SoundLink)));
    if (link.id != link_id) continue;
    // A NaN would pass both bounds and spread into every route level through this link.
    if (!(value >= kPathZero && value <= kSoundLinkValueMax)) {
      SoundSlotFlagSettle(8);
      // With a maximum of 1, a value of 1.5 becomes 1; -0.25 and NaN both become kPathZero,
      // because neither compares greater than the maximum.
      value = value > kSoundLinkValueMax ? kSoundLinkValueMax : kPathZero;
    }
    link.value = value;
    return;
  }
}

uint32_t SoundGeometryRemoveAll() {
  const SoundApiBEntryScope lock;
  const uint32_t engine = *g_sound_proc_engine;
  if (!lock || engine == 0) return 0;
  const SoundProcInnerScope inner(engine);
  const SoundList& list = GuestRef<SoundList>(GeometriesList(engine));
  // The head is read anew on each pass, since Remove unlinks it. If the second of three geometries
  // is refused, the first is gone, the other two stay listed and the result is 0.
  while (list.head != 0) {
    if (Remove(engine, GuestRef<SoundListNode>(list.head).payload) == 0) return 0;
  }
  return 1;
}

}  // namespace tarn::sound
