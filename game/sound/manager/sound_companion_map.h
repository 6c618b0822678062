// The companion map: the {key, value} words that loaded banks bring from the companion file, in a
// balanced search tree of the AA kind (a level per node, one shared sentinel) keyed by the
// unsigned key. Removal keeps its search state in engine-wide words, so it is not re-entrant.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::sound {

using orvix::be;

struct SoundCompanionNode {
  be<uint32_t> class_table;  // the engine's base data class
  be<uint32_t> value;
  be<uint32_t> key;
  be<uint32_t> left;   // the sentinel when none
  be<uint32_t> right;  // the sentinel when none
  be<uint32_t> weight;  // 1, never changed
  be<int32_t> level;    // 1 for a new node, 0 for the sentinel
};
static_assert(offsetof(SoundCompanionNode, key) == 8 && offsetof(SoundCompanionNode, right) == 16);
static_assert(offsetof(SoundCompanionNode, level) == 24 && sizeof(SoundCompanionNode) == 28);

struct SoundCompanionMap {
  be<uint32_t> root;      // the sentinel when empty
  be<uint32_t> sentinel;  // 0 when it could not be allocated
};
static_assert(offsetof(SoundCompanionMap, sentinel) == 4 && sizeof(SoundCompanionMap) == 8);

// Removal's state between its recursive steps.
struct SoundCompanionRemoval {
  be<uint32_t> last;       // the last node visited
  be<uint32_t> candidate;  // the node whose key may match
  be<uint32_t> found;
};
static_assert(sizeof(SoundCompanionRemoval) == 12);

inline constexpr uint32_t kSoundCompanionNoKey = 0xFFFFFFFF;

// An empty map; without a sentinel (no heap) both words stay 0 and every operation does nothing.
void SoundCompanionMapConstruct(uint32_t map);
uint32_t SoundCompanionMapInit(uint32_t map);
// Inserts the value and key words of a node-shaped record into the subtree held in the word at
// slot (the map's root word for the whole map). A present key changes nothing. 1 when the key is
// in the subtree afterwards, 0 when its node could not be allocated (the subtree is unchanged).
uint32_t SoundCompanionMapInsert(uint32_t map, uint32_t record, uint32_t slot);
// Removes the record's key from the subtree held in the word at slot; an absent key changes nothing.
void SoundCompanionMapRemove(uint32_t map, uint32_t record, uint32_t slot);
// Frees every node under node (node included); nothing for the sentinel.
void SoundCompanionMapEraseSubtree(uint32_t map, uint32_t node);
// Frees every node and leaves the map empty.
void SoundCompanionMapEraseAll(uint32_t map);

// The slot word of the map's root, for whole-map insertions and removals.
inline uint32_t SoundCompanionMapRootSlot(uint32_t map) { return map + uint32_t(offsetof(SoundCompanionMap, root)); }

}  // namespace tarn::sound
