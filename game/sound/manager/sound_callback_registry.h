// The engine's callback table: pairs of handler routines {A, B} kept in an ordered tree by the
// unsigned key they were given, the keys issued by a counter. A voice given a {key, argument}
// record calls handler A of the key when it starts and handler B when it is destroyed. Beside it,
// the item sets that the same API layer builds.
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
  be<int32_t> next_id;  // the key the next registration receives, read unsigned
};
static_assert(offsetof(SoundCallbackRegistry, tree) == 4 && offsetof(SoundCallbackRegistry, next_id) == 24);

// {handler A, handler B}.
struct SoundCallbackRecord {
  be<uint32_t> function;
  be<uint32_t> user;
};

struct SoundCallbackElement {
  SoundTreeNode link;
  be<int32_t> id;         // the key, ordered unsigned
  be<uint32_t> function;  // handler A
  be<uint32_t> user;      // handler B
};
static_assert(offsetof(SoundCallbackElement, id) == 16 && sizeof(SoundCallbackElement) == 28);

// A set of private copies of two-word items.
struct SoundItemSet2 {
  uint8_t count;
  uint8_t unused[3];
  be<uint32_t> items;  // table of count pointers, each to a copy of one item
};
static_assert(sizeof(SoundItemSet2) == 8);

// An empty table with its class table (next key 0).
void SoundListObjectCtor(uint32_t registry);
// Registers the pair at record under the next key (stored at id_out). kSoundFail, nothing
// changed, for a null handler, a pair already registered, keys run out (the counter then wraps to
// 0; keys still registered are stepped over) or no room.
uint32_t SoundCallbackRegistryAdd(uint32_t registry, uint32_t record, uint32_t id_out);
uint32_t SoundCallbackRegistryRemove(uint32_t registry, int32_t id);
uint32_t SoundCallbackTableContains(uint32_t registry, uint32_t key);
// Handler A of the key at args {key, argument} called with (argument, second); kSoundFail
// without one.
uint32_t SoundCallbackRegistryCall(uint32_t registry, uint32_t args, uint32_t second);
// Handler B called with (argument, the handle word at handle_address); kSoundFail for a handle
// word of 0 or an unregistered key.
uint32_t SoundCallbackTableCallB(uint32_t registry, uint32_t args, uint32_t handle_address);
// Unique insertion of {key, A, B}: result {node, inserted}; node 0 when none could be had.
uint32_t SoundCallbackTableInsertUnique(uint32_t result, uint32_t registry, uint32_t triple);
// Reports a table that is not empty, then releases every node.
void SoundCallbackRegistryDestroy(uint32_t registry);

// A set of copies of count items (the low byte of count) from the pointers at items; the set is
// stored through result (0 on failure). kSoundFail, with everything made freed again, for no
// items, a count of 0 or no room.
uint32_t SoundItemSetCreate(uint32_t registry, uint32_t count, uint32_t items, uint32_t result);

}  // namespace tarn::sound
