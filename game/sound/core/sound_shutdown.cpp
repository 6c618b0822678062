/*
 * Writes parameter records, callbacks and item values into the handle map's elements, and takes
 * the map and the rest of the engine down at the end. The setters take mutex A, look the element
 * up, check the item index where there is one, and then write. Only the record setter adds a
 * handle the map lacks; the others refuse it. SoundObjItemsReset sets the item count that the two
 * item setters check against. The started word ties the end together: the shutdown clears it
 * first, and SoundBankDetach does nothing from then on.
 */
#include "game/sound/core/sound_shutdown.h"

#include "game/sound/manager/sound_manager_start.h"

#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_core_lists.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/api_a/sound_instance_pause.h"
#include "game/sound/api_a/sound_tree.h"
#include "game/sound/core/sound_config.h"
#include "game/sound/core/sound_containers.h"
#include "game/sound/core/sound_events.h"
#include "game/sound/core/sound_handle_map.h"
#include "game/sound/core/sound_item_array.h"
#include "game/sound/core/sound_instances.h"
#include "game/sound/core/sound_items.h"
#include "game/sound/core/sound_listeners.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/core/sound_modes.h"
#include "game/sound/core/sound_timer.h"
#include "game/sound/manager/sound_array_ops.h"
#include "game/sound/manager/sound_callback_registry.h"
#include "game/sound/manager/sound_key_index.h"
#include "game/sound/manager/sound_manager_services.h"
#include "game/sound/manager/sound_settings_block.h"
#include "game/sound/manager/sound_stream_records.h"
#include "orvix/log.h"
#include "orvix/registration/guest_function.h"

namespace tarn::sound {

namespace {

using core::GuestRef;

// The element of handle, or 0 when the map does not hold it.
constexpr uint32_t kReportNoItem = 8;

// A failed search gives the tree's header, which becomes 0 here. A hit gives the address of the
// entry inside the node, not of the node itself. Nothing is inserted.
uint32_t Element(int32_t handle) {
  const uint32_t header = SoundHandleMapHeader();
  const uint32_t node = SoundTreeFindInt(header, handle);
  return node == header ? 0 : node + uint32_t(offsetof(SoundHandleMapNode, entry));
}

// Takes the address of the word that holds the registry. The contents go before the block they lie
// in, and the word is zeroed last, so a later reader finds no registry and a second call does
// nothing.
void RegistryFree(uint32_t global, void (*destroy)(uint32_t)) {
  be<uint32_t>& registry = GuestRef<be<uint32_t>>(global);
  if (registry == 0) return;
  destroy(registry);
  SoundHeapFree(registry);
  registry = 0;
}

}  // namespace

// A handle not yet in the map gets an element here, so a record can be set before anything else is
// known of the object. The whole record is copied, so source must be readable for its full size.
// Its third word is the continue callback that the instance pass calls.
void SoundObjectSetParamRecord(int32_t handle, uint32_t source) {
  SoundLockAScope lock;
  if (!lock) return;
  bridge::GuestStackFrame frame;
  const auto h = frame.Local<be<int32_t>>();
  *h = handle;
  const uint32_t element = SoundHandleMapFindOrAdd(SoundHandleMapHeader(), h.address());
  if (element == 0) return;
  SoundMemCopy(element + uint32_t(offsetof(SoundObjectEntry, record)), source, sizeof(SoundObjectEntry::record));
}

void SoundObjectSetCallbacks(int32_t handle, uint32_t source) {
  SoundLockAScope lock;
  if (!lock) return;
  const uint32_t element = Element(handle);
  if (element == 0) {
    ORVIX_LOG_DEBUG(orvix::log::core(), "sound object {}: not in the map; its callbacks are not set", handle);
    return;
  }
  SoundMemCopy(element + uint32_t(offsetof(SoundObjectEntry, voice_callbacks)), source,
               sizeof(SoundObjectEntry::voice_callbacks));
}

uint32_t SoundObjItemSetParams(int32_t handle, uint32_t index, uint32_t key, uint32_t flag, uint32_t source) {
  SoundLockAScope lock;
  if (!lock) return kSoundFail;
  const uint32_t element = Element(handle);
  if (element == 0 || index >= GuestRef<SoundObjectEntry>(element).items.table.count) {
    ORVIX_LOG_DEBUG(orvix::log::core(), "sound object {}: no item {}", handle, index);
    return kSoundFail;
  }
  const uint32_t items = element + uint32_t(offsetof(SoundObjectEntry, items) + offsetof(SoundItemSet, table));
  const uint32_t item = SoundArrayAt32(items, index);
  bridge::GuestStackFrame frame;
  // The map takes its key by address and the key is one byte, so the caller's word is cut: 0x105
  // names key 5.
  const auto key_byte = frame.Local<uint8_t>();
  *key_byte = uint8_t(key);
  // The result is the address of the key inside the node, which is why the node is found below by
  // stepping back over the key's offset.
  const uint32_t value = SoundByteMapFindOrAdd(item + uint32_t(offsetof(SoundItem, map)), key_byte.address());
  if (value == 0) return kSoundFail;
  const auto* words = core::GuestRecordOrNull<be<uint32_t>[2]>(source);
  // The flag byte leads its word; the three bytes behind it are written as 0.
  SoundByteMapNode& node = GuestRef<SoundByteMapNode>(value - uint32_t(offsetof(SoundByteMapNode, key)));
  // A flag of 0x102 is cut to 0x02 and stored as 0x02000000. With no source record the two words
  // behind it become 0, so the key still exists with empty values.
  node.value[0] = uint32_t(uint8_t(flag)) << 24;
  node.value[1] = words == nullptr ? 0u : uint32_t((*words)[0]);
  node.value[2] = words == nullptr ? 0u : uint32_t((*words)[1]);
  // Raised on every store, even of equal values, unlike the flag setter, which compares first.
  GuestRef<SoundObjectEntry>(element).items.parameters_changed = 1;
  return 0;
}

uint32_t SoundObjItemSetFlag(int32_t handle, uint32_t index_word, uint32_t flag) {
  SoundLockAScope lock;
  if (!lock) return kSoundFail;
  // Items are numbered by a byte: only the index word's low byte counts.
  const uint32_t index = uint8_t(index_word);
  const uint32_t element = Element(handle);
  if (element == 0 || index >= GuestRef<SoundObjectEntry>(element).items.table.count) {
    ORVIX_LOG_DEBUG(orvix::log::core(), "sound object {}: no item {}", handle, index);
    SoundSlotFlagSettle(kReportNoItem);
    return kSoundFail;
  }
  SoundObjectEntry& entry = GuestRef<SoundObjectEntry>(element);
  SoundItem& item = GuestRef<SoundItem>(SoundArrayAt32(element + uint32_t(offsetof(SoundObjectEntry, items) +
                                                                           offsetof(SoundItemSet, table)),
                                                       index));
  // Compared before the store, while the old value is still there, and as a byte: 0x101 written
  // over 1 is no change. A mark raised by an earlier call is left standing.
  if (item.flag != uint8_t(flag)) entry.items.flag_changed = 1;
  item.flag = uint8_t(flag);
  return 0;
}

uint32_t SoundObjItemsReset(int32_t handle, uint32_t description, uint32_t byte) {
  SoundLockAScope lock;
  if (!lock) return kSoundFail;
  const uint32_t element = Element(handle);
  const auto* words = core::GuestRecordOrNull<be<uint32_t>[2]>(description);
  // Checked before the first write, so a refused call leaves the object's present description and
  // items as they were.
  if (element == 0 || words == nullptr) {
    ORVIX_LOG_DEBUG(orvix::log::core(), "sound object {}: no items reset from {:08X}", handle, description);
    return kSoundFail;
  }
  SoundObjectEntry& entry = GuestRef<SoundObjectEntry>(element);
  entry.items.description = (*words)[0];
  entry.items.description_word = (*words)[1];
  entry.items.mode = uint32_t(uint8_t(byte)) << 24;
  // One fresh item, switched off and without values, per item of the chain (its count byte).
  const uint32_t table = element + uint32_t(offsetof(SoundObjectEntry, items) + offsetof(SoundItemSet, table));
  bridge::GuestStackFrame frame;
  // The pattern every new item is copied from. It lies in the guest frame because the map header's
  // setup and the resize take guest addresses.
  const auto prototype = frame.Local<SoundItem>();
  *prototype = SoundItem{};
  prototype->class_table = kSoundByteMapClass;
  SoundTreeHeaderInit(prototype.address() + uint32_t(offsetof(SoundItem, map)));
  // Emptied first so that no old item survives with its flag and values: going straight from three
  // items to five would only add two fresh ones.
  SoundItemArrayResize(table, 0, prototype.address());
  // The top byte of the first description word: 0x03001234 gives three items.
  const uint32_t count = uint32_t((*words)[0]) >> 24;
  const bool built = SoundItemArrayResize(table, count, prototype.address());
  // A rebuilt set starts unmarked; changes noted for the old items no longer apply. The marks are
  // cleared even when the resize fails.
  entry.items.parameters_changed = 0;
  entry.items.flag_changed = 0;
  return built ? 0 : kSoundFail;
}

namespace {

constexpr uint32_t kReportDetached = 8;

// The first listed instance started from the definition, 0 for none.
uint32_t InstanceOf(uint32_t definition) {
  uint32_t walked = 0;
  for (uint32_t i = g_sound_instance_list->first; i != 0; i = GuestRef<SoundInstance>(i).next) {
    // A list that loops ends the search here as if nothing had matched.
    if (++walked > uint32_t(kSoundInstanceLimit)) return 0;
    if (GuestRef<SoundInstance>(i).action == definition) return i;
  }
  return 0;
}

}  // namespace

void SoundBankDetach(uint32_t slot) {
  // The shutdown clears the started word first and stops everything itself.
  if (*g_sound_engine_started == 0) return;
  const auto* held = core::GuestRecordOrNull<be<uint32_t>>(slot);
  const uint32_t definition = held == nullptr ? 0 : uint32_t(*held);
  if (definition == 0) return;
  // Read once before any release. Instances refer to the definition by address and map entries by
  // id, so both forms are needed.
  const uint32_t id = SoundSlotIdGet(slot);
  // A release may take listed instances beyond the one it frees (a holder's members): the walk
  // starts again from the head each time.
  for (uint32_t released = 0; released < uint32_t(kSoundInstanceLimit); ++released) {
    const uint32_t instance = InstanceOf(definition);
    if (instance == 0) break;
    ORVIX_LOG_WARN(orvix::log::core(), "sound definition {:08X}: its bank goes while it plays; its instance goes too",
                   id);
    SoundSlotFlagSettle(kReportDetached);
    SoundInstanceReleaseHeld(instance);
  }
  const uint32_t header = SoundHandleMapHeader();
  const SoundTreeHeader& map = GuestRef<SoundTreeHeader>(header);
  uint32_t visited = 0;
  // Visits at most as many nodes as the map counts, so a damaged link cannot keep it going. The
  // body changes only entry fields, never the tree, so stepping on from the current node stays
  // valid.
  for (uint32_t node = map.leftmost; node != header && node != 0 && visited < map.count;
       node = SoundTreeNext(node), ++visited) {
    SoundObjectEntry& e = GuestRef<SoundHandleMapNode>(node).entry;
    if (uint32_t(int32_t(e.last_action)) == id) e.last_action = -1;
  }
}

// The order matters: sounds are stopped while the map, the manager and the registries still exist,
// and the locks go after all that they guard.
void SoundEngineShutdown() {
  if (*g_sound_engine_started == 0) return;
  orvix::store_shared_be(*g_sound_engine_started, 0u);
  SoundCoreListenerDestroyAll();
  // Held until the locks are torn down: a thread that waited for it finds the engine stopped.
  SoundLockA();
  // Comes before the map is emptied, as the instances still name their owners by handle.
  SoundEngineStopAll(kSoundZero, 0);
  const uint32_t header = SoundHandleMapHeader();
  SoundTreeHeader& map = GuestRef<SoundTreeHeader>(header);
  SoundHandleMapEraseTree(header, map.root);
  // Sets the header back to an empty tree, with both ends naming the header itself, so a walk from
  // leftmost ends at once and the freed nodes are out of reach.
  map.root = 0;
  map.leftmost = header;
  map.rightmost = header;
  map.colour = 0;
  map.count = 0;
  SoundClientNodesFree();
  SoundEngineDataShutdown();
  // Before the manager stops: the object list's word lists are freed only while it runs.
  SoundSettingsRelease();
  // The manager layer's output thread ends here, before its locks go.
  SoundMgrStop();
  SoundEmptyRoutine();
  if (*g_sound_manager_tables_used != 0) {
    SoundManagerTablesShutdown();
    SoundRecordListsShutdown();
    SoundManagerShutdownB();
  }
  SoundKeyIndexRegistryShutdown();
  SoundLanguageClear();
  RegistryFree(g_sound_registry_a.address(), SoundRegistryDestroyA);
  RegistryFree(g_sound_registry_b.address(), SoundRegistryDestroyB);
  SoundStreamRegistryRelease();
  // Mutex A is still held from the plain lock call above. A SoundLockAScope would not do there,
  // because its destructor would run after the mutex is gone.
  SoundLocksDestroy();
  *g_sound_event_bypass = 0;
}

TARN_GUEST_FUNCTION(SoundObjectSetParamRecord, 82381C48);
TARN_GUEST_FUNCTION(SoundObjectSetCallbacks, 82381D98);
TARN_GUEST_FUNCTION(SoundObjItemSetParams, 823825A8);
TARN_GUEST_FUNCTION(SoundObjItemSetFlag, 823824A0);
TARN_GUEST_FUNCTION(SoundObjItemsReset, 823826C0);
TARN_GUEST_FUNCTION(SoundEngineShutdown, 82381B08);
TARN_GUEST_FUNCTION(SoundBankDetach);

}  // namespace tarn::sound
