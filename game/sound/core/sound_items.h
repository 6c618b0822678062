// The item block of every engine object: a table of 32-byte items, each holding an ordered map
// from a byte key to three words, with the copy and emptying steps the handle map needs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/sound/api_a/sound_tree.h"
#include "game/sound/sound_engine_globals.h"

namespace tarn::sound {

inline constexpr uint32_t kSoundItemTableClass = 0x82002108;
inline constexpr uint32_t kSoundByteMapClass = 0x820034D8;

struct SoundByteMapNode {
  SoundTreeNode link;
  uint8_t key;
  uint8_t unused[3];
  be<uint32_t> value[3];
};
static_assert(offsetof(SoundByteMapNode, key) == 16 && sizeof(SoundByteMapNode) == 32);

struct SoundItem {
  uint8_t flag;
  uint8_t unused[3];
  be<uint32_t> class_table;
  SoundTreeHeader map;
  be<uint32_t> unused28;
};
static_assert(offsetof(SoundItem, map) == 8 && sizeof(SoundItem) == 32);

struct SoundItemSet {
  be<uint32_t> description;  // its first byte is the description byte
  be<uint32_t> description_word;
  be<uint32_t> class_table;  // of the item-table object
  SoundDynArray table;       // of SoundItem
  be<uint32_t> unused24;
  be<uint32_t> mode;         // its first byte is the mode byte
  be<uint32_t> parameters_changed;
  be<uint32_t> flag_changed;
};
static_assert(offsetof(SoundItemSet, table) == 12 && offsetof(SoundItemSet, mode) == 28);
static_assert(sizeof(SoundItemSet) == 40);

// Empties an item's byte map in place (0 is allowed).
void SoundItemDestroy(uint32_t item);
// Empties every item of the table and frees its storage.
void SoundMapTableClear(uint32_t table);
// The copy of the byte-map subtree at source (0 for none) under parent, keeping its shape and
// colours; 0 (nothing left allocated) when a node cannot be had. header is the map's, not read
// beyond telling its end from a node.
uint32_t SoundByteMapCopyTree(uint32_t header, uint32_t source, uint32_t parent);
// Copies an item's flag and byte map into destination, whose map is taken as empty; false (the
// destination's map left empty) when the copy cannot be had.
bool SoundItemCopy(uint32_t destination, uint32_t source);
// Erases the count - n items from index first and moves the items behind them down; the
// table's count is the caller's to set. A range past the count is refused (logged).
void SoundItemTableErase(uint32_t table, uint32_t n, uint32_t first);
// Copy-assigns a byte map; false (the destination left empty, logged) when a node cannot be had.
bool SoundByteMapAssign(uint32_t destination, uint32_t source);
// Copy-assigns an item table element by element; the destination keeps its items when the copy
// cannot be had.
void SoundItemTableAssign(uint32_t destination, uint32_t source);
// Copy-assigns an item block; its class word is not copied.
uint32_t SoundEntryAssign(uint32_t destination, uint32_t source);

}  // namespace tarn::sound
