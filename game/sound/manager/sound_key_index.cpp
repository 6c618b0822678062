/*
 * Gives each key a counted entry, reached by a small index that stays the same while the key
 * lives. A tree maps the key to its index, an array holds the entries and a free list keeps
 * indices for reuse. Acquire finds or makes the entry and adds a reference; SoundKeyIndexRelease
 * takes one away, detaches an object that has become idle and removes the key when its count word
 * is 0. Indices may be kept, but entry addresses may not, since the array can move as it grows.
 * Only SoundKeyIndexTouch takes the lock itself.
 */
#include "game/sound/manager/sound_key_index.h"

#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_callbacks.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/core/sound_tree_map.h"
#include "game/sound/manager/sound_array_ops.h"
#include "orvix/console/heaps.h"
#include "orvix/log.h"

namespace tarn::sound {

bridge::PlacedGuestGlobal<SoundContainerClasses> g_sound_container_classes{"sound.container_classes"};
bridge::PlacedGuestGlobal<be<uint32_t>> g_sound_key_index_registry{"sound.key_index_registry"};
// Either hook may be null; the object's memory is then freed without it.
SoundKeyIndexReleaseHooks g_sound_key_index_release_hooks;

namespace {

using core::GuestRef;

// The report category of live keys at the registry's destruction.
constexpr uint32_t kLiveKeysReport = 0;
// The aux word packs two values: the memory kind in the low two bits and a tag in the top four.
// For 0x20000001 the kind is 1 and the tag 2.
constexpr uint32_t kMemoryKindMask = 3;
constexpr uint32_t kTagShift = 28;
constexpr uint32_t kTagWave = 2;
constexpr uint32_t kTagDeviceItem = 3;

SoundKeyIndexRegistry& R(uint32_t registry) { return GuestRef<SoundKeyIndexRegistry>(registry); }
// The address of the array inside its object, which is what the array routines take, not the
// object's own address.
uint32_t Entries(uint32_t registry) {
  return registry + uint32_t(offsetof(SoundKeyIndexRegistry, entries) + offsetof(SoundArrayObject, array));
}
uint32_t FreeList(uint32_t registry) {
  return registry + uint32_t(offsetof(SoundKeyIndexRegistry, free_list) + offsetof(SoundArrayObject, array));
}
// This address is also the tree's header, which a search returns for an absent key. Comparing a
// node with it is the test for absence.
uint32_t Keys(uint32_t registry) {
  return registry + uint32_t(offsetof(SoundKeyIndexRegistry, keys) + offsetof(SoundMapObject, header));
}
// 0 for an index past the entries.
uint32_t EntryAddress(uint32_t registry, uint32_t index) { return SoundArrayAt16(Entries(registry), index); }
// The pointer holds only until the entries grow. Keep the index and ask again after anything that
// may add a key.
SoundKeyIndexEntry* EntryOf(uint32_t registry, uint32_t index) {
  const uint32_t at = EntryAddress(registry, index);
  return at != 0 ? &GuestRef<SoundKeyIndexEntry>(at) : nullptr;
}
// The key's node, or the header when it is absent.
uint32_t NodeOf(uint32_t registry, uint32_t key) { return SoundTreeFindKeyed(kSoundWordMap, Keys(registry), key); }
uint32_t IndexOf(uint32_t node) { return GuestRef<SoundWordPair>(node + kSoundTreeElementOffset).value; }

// The acquisition of a record's key: its index (one reference added), or 0 when refused.
uint32_t Acquire(uint32_t registry, const SoundKeyIndexEntry& record, bool aux_flag) {
  if (registry == 0) {
    ORVIX_LOG_ERROR(orvix::log::core(), "sound key index: no registry for key {:08X}", uint32_t(record.key));
    return 0;
  }
  const uint32_t key = record.key;
  const uint32_t node = NodeOf(registry, key);
  uint32_t index = 0;
  if (node != Keys(registry)) {
    index = IndexOf(node);
  } else {
    // The tree takes the key first, so that nothing is half made when it has no room.
    const SoundDynArray& free = GuestRef<SoundDynArray>(FreeList(registry));
    const bool reuse = free.count != 0;
    // The index freed last is reused first: a free list of {3, 5} gives 5 and shrinks to {3}. With
    // an empty list the new index is the entry count, so 4 entries, the reserved one included,
    // give index 4.
    index = reuse ? uint32_t(GuestRef<be<uint32_t>>(SoundArrayAt4(FreeList(registry), free.count - 1)))
                  : uint32_t(GuestRef<SoundDynArray>(Entries(registry)).count);
    uint32_t pair = 0;
    if (key != 0) {
      pair = SoundTreeElementAt(kSoundWordMap, Keys(registry), key);
      if (pair == 0) return 0;
      GuestRef<SoundWordPair>(pair).value = index;
    }
    if (reuse) {
      SoundWordArrayResize(FreeList(registry), free.count - 1, 0);
    } else if (!SoundArrayMakeGap16(Entries(registry), index + 1, index, 0)) {
      // Takes the key out again, as it would otherwise name an index that has no entry. The pair
      // lies inside its node, so the offset is subtracted to get the node.
      if (pair != 0) SoundTreeEraseNode(Keys(registry), pair - kSoundTreeElementOffset);
      return 0;
    } else {
      GuestRef<SoundDynArray>(Entries(registry)).count = index + 1;
    }
    // Looked up only now, because making room may have moved the array.
    SoundKeyIndexEntry* fresh = EntryOf(registry, index);
    if (fresh == nullptr) return 0;
    *fresh = record;
  }
  // Serves both the found and the new key, and also catches a tree value that lies past the
  // entries.
  SoundKeyIndexEntry* e = EntryOf(registry, index);
  if (e == nullptr) {
    ORVIX_LOG_ERROR(orvix::log::core(), "sound key index: key {:08X} names index {} past the entries", key, index);
    return 0;
  }
  if (e->object != 0 && record.object != 0 && e->object != record.object) {
    ORVIX_LOG_DEBUG(orvix::log::core(), "sound key index: key {:08X} stands for {:08X}, not {:08X}", key,
                    uint32_t(e->object), uint32_t(record.object));
  }
  // An object given here replaces the entry's, while 0 leaves it alone, so acquiring by key alone
  // never clears an object. The replaced one is not released.
  if (record.object != 0) e->object = uint32_t(record.object);
  // Without the flag a known key keeps its aux word; a new entry has already copied it from the
  // record.
  if (aux_flag) e->aux = uint32_t(record.aux);
  // References are counted above the low eight bits of the word, as the shift in
  // SoundKeyIndexRelease shows. The reserved entry 0 is never counted.
  if (index != 0) e->count = e->count + kSoundKeyReference;
  return index;
}

uint32_t AcquireKey(uint32_t registry, uint32_t key, uint32_t object) {
  // Key 0 stands for no key and gives index 0, with nothing logged and no entry made.
  if (key == 0) return 0;
  return Acquire(registry, SoundKeyIndexEntry{key, object, 0, 0}, false);
}

void ReleaseIndex(uint32_t registry, uint32_t index) {
  if (index == 0 || registry == 0) return;
  if (const uint32_t entry = EntryAddress(registry, index)) SoundKeyIndexRelease(entry);
}

// A key reference with exactly one reference (0 for key 0).
uint32_t RefInit(uint32_t registry, uint32_t key) {
  // The acquisition adds a temporary reference, the next line the one that stays, and the release
  // drops the temporary one: a new key goes 0, 1, 2, 1. Adding before releasing keeps the count
  // from reaching 0, which would remove the key again.
  const uint32_t temporary = AcquireKey(registry, key, 0);
  if (temporary != 0) EntryOf(registry, temporary)->count = EntryOf(registry, temporary)->count + kSoundKeyReference;
  ReleaseIndex(registry, temporary);
  return temporary;
}

}  // namespace

// Made on first use. If memory runs out the stored word stays 0, so the answer is 0 and the next
// call tries again. A call after the destruction makes a new, empty registry.
uint32_t SoundKeyIndexRegistryGet() {
  if (*g_sound_key_index_registry == 0) {
    const uint32_t registry = orvix::console::GuestOperatorNew(sizeof(SoundKeyIndexRegistry));
    if (registry != 0) SoundKeyIndexRegistryCtor(registry);
    *g_sound_key_index_registry = registry;
  }
  return *g_sound_key_index_registry;
}

// The memory comes uninitialised, so every part is set here, the tree header before any key is
// looked up. Returns the address it was given.
uint32_t SoundKeyIndexRegistryCtor(uint32_t registry) {
  SoundKeyIndexRegistry& r = R(registry);
  const uint32_t array_class = g_sound_container_classes.address() + uint32_t(offsetof(SoundContainerClasses, array_holder));
  r.entries = SoundArrayObject{array_class, SoundDynArray{0, 0, 0}};
  r.free_list = SoundArrayObject{array_class, SoundDynArray{0, 0, 0}};
  r.keys.class_table = g_sound_container_classes.address() + uint32_t(offsetof(SoundContainerClasses, tree));
  SoundTreeHeaderInit(Keys(registry));
  r.detach_handler = 1;
  for (auto& w : r.words) w = 0;
  // Entry 0, so that the first key gets index 1 and index 0 means none.
  if (SoundArrayMakeGap16(Entries(registry), 1, 0, 0)) {
    GuestRef<SoundDynArray>(Entries(registry)).count = 1;
    *EntryOf(registry, 0) = SoundKeyIndexEntry{};
  } else {
    ORVIX_LOG_ERROR(orvix::log::core(), "sound key index: no room for the reserved entry");
  }
  return registry;
}

void SoundKeyIndexRegistryDestroy() {
  const uint32_t registry = *g_sound_key_index_registry;
  if (registry == 0) return;
  // The reserved entry is no key and is taken off: 6 entries with 2 on the free list leave 3 live
  // keys.
  const uint32_t live = GuestRef<SoundDynArray>(Entries(registry)).count -
                        GuestRef<SoundDynArray>(FreeList(registry)).count - 1;
  if (live != 0) {
    ORVIX_LOG_WARN(orvix::log::core(), "sound key index: {} keys still live at its destruction", live);
    SoundSlotFlagSettle(kLiveKeysReport);
  }
  // Frees the tree, the two arrays and the registry itself. Objects that live keys still hold are
  // not released by this function.
  SoundTreeFreeAll(Keys(registry), GuestRef<SoundTreeHeader>(Keys(registry)).root);
  SoundTreeHeaderInit(Keys(registry));
  SoundArrayRelease(FreeList(registry));
  SoundArrayRelease(Entries(registry));
  orvix::console::GuestOperatorDelete(registry);
  *g_sound_key_index_registry = 0;
}

uint32_t SoundKeyIndexRegistryShutdown() {
  SoundKeyIndexRegistryDestroy();
  return 1;
}

// Stores the index at the address in result and returns that address, as the other functions with
// a result address mostly do. The index is 0 when the acquisition was refused.
uint32_t SoundKeyIndexAcquireRecord(uint32_t result, uint32_t registry, uint32_t record, uint32_t aux_flag) {
  GuestRef<be<uint32_t>>(result) = Acquire(registry, GuestRef<SoundKeyIndexEntry>(record), aux_flag != 0);
  return result;
}

uint32_t SoundKeyIndexAcquire(uint32_t result, uint32_t registry, uint32_t key_address, uint32_t object) {
  GuestRef<be<uint32_t>>(result) = AcquireKey(registry, GuestRef<be<uint32_t>>(key_address), object);
  return result;
}

uint32_t SoundKeyIndexLookup(uint32_t result, uint32_t registry, uint32_t key_address) {
  const uint32_t node = NodeOf(registry, GuestRef<be<uint32_t>>(key_address));
  // Adds no reference. An absent key gives the entry count, one past the last index, and not 0:
  // with 4 entries the answer is 4, for which SoundKeyIndexEntryAt gives 0.
  GuestRef<be<uint32_t>>(result) =
      node != Keys(registry) ? IndexOf(node) : uint32_t(GuestRef<SoundDynArray>(Entries(registry)).count);
  return result;
}

// Only the object goes; the key, its index and its count stay. A second call finds no object and
// does nothing.
void SoundKeyIndexDetachObject(uint32_t registry, uint32_t key) {
  const uint32_t node = NodeOf(registry, key);
  if (node == Keys(registry)) {
    SoundAssertFailed236("sound key index: detaching the object of an absent key");
    return;
  }
  SoundKeyIndexEntry* e = EntryOf(registry, IndexOf(node));
  if (e == nullptr || e->object == 0) return;
  SoundKeyIndexReleaseForward(registry + uint32_t(offsetof(SoundKeyIndexRegistry, detach_handler)),
                              node + kSoundTreeElementOffset, e->object, e->aux);
  e->object = 0;
}

void SoundKeyIndexReleaseForward(uint32_t, uint32_t key_address, uint32_t object, uint32_t aux) {
  SoundKeyIndexObjectRelease(GuestRef<be<uint32_t>>(key_address), object, aux);
}

void SoundKeyIndexObjectRelease(uint32_t key, uint32_t object, uint32_t aux) {
  const uint32_t kind = aux & kMemoryKindMask;
  // An object that is not owned is left wholly alone: no hook runs and nothing is freed.
  if (kind == kSoundMemoryNotOwned) return;
  const uint32_t tag = aux >> kTagShift;
  // The hooks run before the memory is freed below, since they are handed the object itself.
  if (tag == kTagWave && g_sound_key_index_release_hooks.wave_release != nullptr) {
    g_sound_key_index_release_hooks.wave_release(object);
  } else if (tag == kTagDeviceItem && g_sound_key_index_release_hooks.device_release_item != nullptr) {
    g_sound_key_index_release_hooks.device_release_item(object);
  }
  ORVIX_LOG_DEBUG(orvix::log::core(), "sound key index: key {:08X} frees its object {:08X}", key, object);
  // Each remaining kind goes back to the sound heap.
  if (kind == kSoundMemoryPhysical) {
    SoundPhysFree(object);
  } else {
    SoundHeapFree(object);
  }
}

// Looks at neither the count nor the object; SoundKeyIndexRelease calls it only once the count
// word is 0.
void SoundKeyIndexRemove(uint32_t registry, uint32_t key) {
  const uint32_t node = NodeOf(registry, key);
  if (node == Keys(registry)) {
    SoundAssertFailed236("sound key index: removing an absent key");
    return;
  }
  // Read before the erase, as the index is stored in the node that goes.
  const uint32_t index = IndexOf(node);
  SoundTreeEraseNode(Keys(registry), node);
  const SoundDynArray& free = GuestRef<SoundDynArray>(FreeList(registry));
  // One past the last listed index, so 3 indices end at data + 12. The search gives this address
  // back when it finds nothing.
  const uint32_t last = free.data + 4 * free.count;
  if (free.data != 0 && SoundWordFindAt(free.data, last, index) != last) {
    // Handing the index out twice would give two keys one entry: it stays listed once.
    SoundAssertFailed236("sound key index: an index freed twice");
  } else if (SoundArrayMakeGap4(FreeList(registry), free.count + 1, free.count, 0)) {
    // The data address is read again through the reference, because making room may have moved the
    // list.
    GuestRef<be<uint32_t>>(free.data + 4 * free.count) = index;
    GuestRef<SoundDynArray>(FreeList(registry)).count = free.count + 1;
  } else {
    // The key is still removed; its index is just never handed out again.
    ORVIX_LOG_ERROR(orvix::log::core(), "sound key index: no room to reuse index {}", index);
  }
  // Clears the entry so that a holder of the old index reads zeros until the index is reused.
  if (SoundKeyIndexEntry* e = EntryOf(registry, index)) *e = SoundKeyIndexEntry{};
}

void SoundKeyIndexRelease(uint32_t entry) {
  SoundKeyIndexEntry& e = GuestRef<SoundKeyIndexEntry>(entry);
  // Subtracting from a count without references would wrap to a huge one and keep the key forever.
  if ((e.count >> 8) == 0) {
    ORVIX_LOG_ERROR(orvix::log::core(), "sound key index: key {:08X} released without a reference (count {:08X})",
                    uint32_t(e.key), uint32_t(e.count));
    return;
  }
  e.count = e.count - kSoundKeyReference;
  // Copied now, because the entry may have moved by the time the key is needed again below.
  const uint32_t key = e.key;
  const uint32_t registry = SoundKeyIndexRegistryGet();
  if (registry == 0) return;
  // The object is detached only when the use check, which also gets the address of the count word,
  // answers non-zero.
  if (e.object != 0 && SoundUseWordIdle(e.object, entry + uint32_t(offsetof(SoundKeyIndexEntry, count))) != 0) {
    SoundKeyIndexDetachObject(registry, key);
  }
  // The object's release may have moved the entries: the entry is found again by its key.
  const uint32_t node = NodeOf(registry, key);
  const SoundKeyIndexEntry* now = node != Keys(registry) ? EntryOf(registry, IndexOf(node)) : nullptr;
  // The whole word must be 0, not just the references: a count of 0x00000001 has none, but its low
  // byte keeps the entry.
  if (now != nullptr && now->count == 0) SoundKeyIndexRemove(registry, key);
}

// Index 0 gives the address of the reserved entry, not 0, so callers must test the index itself
// for none.
uint32_t SoundKeyIndexEntryAt(uint32_t index_address) {
  const uint32_t registry = SoundKeyIndexRegistryGet();
  if (registry == 0) return 0;
  return EntryAddress(registry, GuestRef<be<uint32_t>>(index_address));
}

uint32_t SoundKeyRefInit(uint32_t reference, uint32_t registry, uint32_t key_address) {
  GuestRef<be<uint32_t>>(reference) = RefInit(registry, GuestRef<be<uint32_t>>(key_address));
  return reference;
}

uint32_t SoundKeyIndexAcquireKey(uint32_t key) {
  const uint32_t registry = SoundKeyIndexRegistryGet();
  const uint32_t temporary = RefInit(registry, key);
  // The same exchange as in RefInit: the count goes from 1 to 2 and back to 1, so a new key ends
  // with one reference, which the caller must release.
  if (temporary != 0) EntryOf(registry, temporary)->count = EntryOf(registry, temporary)->count + kSoundKeyReference;
  ReleaseIndex(registry, temporary);
  return temporary;
}

// Acquires and releases at once, which runs the release checks on the key: a new key is entered
// and removed again, and an idle object may be detached. The result address is only passed
// through, so it may be 0.
uint32_t SoundKeyIndexTouch(uint32_t result, uint32_t key) {
  SoundLockAScope lock;
  // If the lock is not taken, nothing is touched.
  if (!lock) return result;
  const uint32_t registry = SoundKeyIndexRegistryGet();
  const uint32_t temporary = AcquireKey(registry, key, 0);
  ORVIX_LOG_DEBUG(orvix::log::core(), "sound key index: key {:08X} touched at index {}", key, temporary);
  ReleaseIndex(registry, temporary);
  return result;
}

uint32_t SoundKeyIndexTouchTag1(uint32_t result, uint32_t id) {
  // The id must have its tag bits clear, since or-ing a tag onto another one would form a
  // different key. On a refusal 0 is stored, so the result address must be valid here.
  if (id != 0xFFFFFFFF && (id & kSoundKeyTagMask) == 0) return SoundKeyIndexTouch(result, id | kSoundKeyTag1);
  ORVIX_LOG_DEBUG(orvix::log::core(), "sound key index: id {:08X} is no untagged id", id);
  GuestRef<be<uint32_t>>(result) = 0;
  return result;
}

// Answers an index only for a key that has an object. The caller gets no reference with it.
uint32_t SoundKeyIndexFindTag2(uint32_t id) {
  const uint32_t registry = SoundKeyIndexRegistryGet();
  if (registry == 0) return 0;
  const uint32_t key = id | kSoundKeyTag2;
  const uint32_t node = NodeOf(registry, key);
  if (node == Keys(registry)) return 0;
  const uint32_t index = IndexOf(node);
  const SoundKeyIndexEntry* e = EntryOf(registry, index);
  if (e == nullptr || e->object == 0) return 0;
  SoundKeyIndexTouch(0, key);
  return index;
}

uint32_t SoundMissingWordGet() { return *g_sound_use_flags_word; }

// Inverts the word: 1 while it is 0, otherwise 0.
uint32_t SoundGlobalMissing() { return SoundMissingWordGet() == 0 ? 1 : 0; }

}  // namespace tarn::sound
