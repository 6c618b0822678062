// The key index registry: tagged 32-bit keys (kind tag in the top four bits) get small, stable,
// reference-counted indices into one array of entries {key, object, count word, aux}. Index 0 is
// reserved; indices of removed keys are reused, last freed first. One engine-wide registry, made on
// first use; its callers hold mutex A.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/sound/core/sound_containers.h"
#include "game/sound/sound_engine_globals.h"

namespace tarn::sound {

struct SoundKeyIndexEntry {
  be<uint32_t> key;     // 0 in entry 0 and in free entries
  be<uint32_t> object;  // 0 = none
  be<uint32_t> count;   // references in bits 8..31, a flag byte below
  be<uint32_t> aux;     // memory kind in bits 0..1, kind tag in bits 28..31
};
static_assert(sizeof(SoundKeyIndexEntry) == 16);

inline constexpr uint32_t kSoundKeyReference = 0x100;  // one reference in the count word
inline constexpr uint32_t kSoundKeyTag1 = 0x10000000;
inline constexpr uint32_t kSoundKeyTag2 = 0x20000000;
inline constexpr uint32_t kSoundKeyTagMask = 0xF0000000;
// The object's memory kinds (aux bits 0..1); any other value is the engine heap.
inline constexpr uint32_t kSoundMemoryNotOwned = 1;
inline constexpr uint32_t kSoundMemoryPhysical = 2;

struct SoundKeyIndexRegistry {
  SoundArrayObject entries;    // of SoundKeyIndexEntry
  SoundArrayObject free_list;  // of free indices
  SoundMapObject keys;         // key -> index, unsigned order
  be<uint32_t> detach_handler;  // 1; only the receiver of the object release
  be<uint32_t> words[3];        // 0
};
static_assert(offsetof(SoundKeyIndexRegistry, free_list) == 16 && offsetof(SoundKeyIndexRegistry, keys) == 32);
static_assert(offsetof(SoundKeyIndexRegistry, detach_handler) == 56 && sizeof(SoundKeyIndexRegistry) == 72);

// The class words of the engine's container objects: an array holder and a tree.
struct SoundContainerClasses {
  be<uint32_t> array_holder[2];
  be<uint32_t> tree[2];
};
extern bridge::PlacedGuestGlobal<SoundContainerClasses> g_sound_container_classes;
extern bridge::PlacedGuestGlobal<be<uint32_t>> g_sound_key_index_registry;

// What releasing an object of kind tag 2 (a node's wave) and tag 3 (an output device item) does
// before the object is freed; set by the manager, nothing while unset.
struct SoundKeyIndexReleaseHooks {
  void (*wave_release)(uint32_t object) = nullptr;
  void (*device_release_item)(uint32_t object) = nullptr;
};
extern SoundKeyIndexReleaseHooks g_sound_key_index_release_hooks;

uint32_t SoundKeyIndexRegistryGet();  // 0 when it cannot be made
uint32_t SoundKeyIndexRegistryCtor(uint32_t registry);
// Destroys the registry (live keys left are reported in category 0) and clears the global.
void SoundKeyIndexRegistryDestroy();
// The engine shutdown's step: the registry destroyed; answers 1.
uint32_t SoundKeyIndexRegistryShutdown();

// The key's index with one more reference stored through result: record {key, object, count,
// aux}; aux_flag non-zero stores the record's aux. 0 is stored when the registry or room for the
// key is missing.
uint32_t SoundKeyIndexAcquireRecord(uint32_t result, uint32_t registry, uint32_t record, uint32_t aux_flag);
uint32_t SoundKeyIndexAcquire(uint32_t result, uint32_t registry, uint32_t key_address, uint32_t object);
// The key's index, or the entry count when the key is absent (no reference taken).
uint32_t SoundKeyIndexLookup(uint32_t result, uint32_t registry, uint32_t key_address);
void SoundKeyIndexDetachObject(uint32_t registry, uint32_t key);
void SoundKeyIndexReleaseForward(uint32_t handler, uint32_t key_address, uint32_t object, uint32_t aux);
void SoundKeyIndexObjectRelease(uint32_t key, uint32_t object, uint32_t aux);
// Drops the key and puts its index on the free list; an absent key is reported and changes nothing.
void SoundKeyIndexRemove(uint32_t registry, uint32_t key);
// Drops one reference of the entry; a count word without references is reported and left.
void SoundKeyIndexRelease(uint32_t entry);
// The entry of the index at index_address; 0 (reported) for an index at or past the count.
uint32_t SoundKeyIndexEntryAt(uint32_t index_address);

uint32_t SoundKeyRefInit(uint32_t reference, uint32_t registry, uint32_t key_address);
uint32_t SoundKeyIndexAcquireKey(uint32_t key);
uint32_t SoundKeyIndexTouch(uint32_t result, uint32_t key);
uint32_t SoundKeyIndexTouchTag1(uint32_t result, uint32_t id);
uint32_t SoundKeyIndexFindTag2(uint32_t id);
uint32_t SoundMissingWordGet();
uint32_t SoundGlobalMissing();

}  // namespace tarn::sound
