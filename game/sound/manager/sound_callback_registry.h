// The engine's callback registry: callbacks {guest function, user word} kept in an ordered tree by
// the id they were given, called by id from the voice and stream layer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/sound/api_a/sound_tree.h"

namespace tarn::sound {

inline constexpr uint32_t kSoundFail = 0x80004005;
inline constexpr int32_t kSoundNoId = -1;

struct SoundCallbackRegistry {
  be<uint32_t> class_table;
  SoundTreeHeader tree;
  be<int32_t> next_id;
};
static_assert(offsetof(SoundCallbackRegistry, tree) == 4 && offsetof(SoundCallbackRegistry, next_id) == 24);

struct SoundCallbackRecord {
  be<uint32_t> function;
  be<uint32_t> user;
};

struct SoundCallbackElement {
  SoundTreeNode link;
  be<int32_t> id;
  be<uint32_t> function;
  be<uint32_t> user;
};
static_assert(offsetof(SoundCallbackElement, id) == 16 && sizeof(SoundCallbackElement) == 28);

// An empty registry with its class table.
void SoundListObjectCtor(uint32_t registry);
// Adds the record under the next id (stored at id_out); kSoundFail for a record with a 0 word,
// one already present, ids run out, or no memory.
uint32_t SoundCallbackRegistryAdd(uint32_t registry, uint32_t record, uint32_t id_out);
uint32_t SoundCallbackRegistryRemove(uint32_t registry, int32_t id);
// Calls the element of the id at args {id, word} with (word, address); kSoundFail without one.
uint32_t SoundCallbackRegistryCall(uint32_t registry, uint32_t args, uint32_t address);
void SoundCallbackRegistryDestroy(uint32_t registry);

}  // namespace tarn::sound
