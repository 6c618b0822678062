// The core's keyed containers over the engine's red-black tree: maps keyed by a byte, a signed
// word or an unsigned word and sets of unsigned words, with their link and unique-insertion
// steps; arrays of owned blocks and of 20-byte elements with their access and callback steps.
// None of them locks: callers hold mutex A. A node that cannot be allocated is never linked.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/sound/api_a/sound_tree.h"
#include "game/sound/core/sound_items.h"

namespace tarn::sound {

// The {node, inserted} answer of a unique insertion.
struct SoundInsertResult {
  be<uint32_t> node;  // 0 when no node could be had
  uint8_t inserted;
  uint8_t unused[3];
};
static_assert(sizeof(SoundInsertResult) == 8);

struct SoundIntMapNode {
  SoundTreeNode link;
  be<int32_t> key;
  be<uint32_t> value;
};
static_assert(offsetof(SoundIntMapNode, key) == 16 && sizeof(SoundIntMapNode) == 24);

struct SoundWordSetNode {
  SoundTreeNode link;
  be<uint32_t> key;
};
static_assert(offsetof(SoundWordSetNode, key) == 16 && sizeof(SoundWordSetNode) == 20);

struct SoundWordMapNode {
  SoundTreeNode link;
  be<uint32_t> key;
  be<uint32_t> value;
};
static_assert(offsetof(SoundWordMapNode, key) == 16 && sizeof(SoundWordMapNode) == 24);

// A tree container object: its class table, then the tree header.
struct SoundTreeObject {
  be<uint32_t> class_table;
  SoundTreeHeader header;
};
static_assert(offsetof(SoundTreeObject, header) == 4 && sizeof(SoundTreeObject) == 24);

// An element of an array of owned blocks: the block (engine heap, 0 for none) and a word.
struct SoundPtrElement {
  be<uint32_t> block;
  be<uint32_t> word;
};
static_assert(sizeof(SoundPtrElement) == 8);

// An array object: its class table, then the array.
struct SoundArrayObject {
  be<uint32_t> class_table;
  SoundDynArray array;
};
static_assert(offsetof(SoundArrayObject, array) == 4 && sizeof(SoundArrayObject) == 16);

// Link steps: a new node holding the element (the bytes the node keeps from +16), linked under
// parent by the side rule (left for the header, a found child position, or a key before the
// parent's), rebalanced and counted. 0, with nothing linked, when no node can be had.
uint32_t SoundByteMapLinkNode(uint32_t header, uint32_t child, uint32_t parent, uint32_t element);
uint32_t SoundIntMapLinkNode(uint32_t header, uint32_t child, uint32_t parent, uint32_t element);
uint32_t SoundWordSetLinkNode(uint32_t header, uint32_t child, uint32_t parent, uint32_t element);
uint32_t SoundWordMapLinkNode(uint32_t header, uint32_t child, uint32_t parent, uint32_t element);

// Unique insertions: the result record gets {new node, 1}, {present node, 0}, or {0, 0} when no
// node could be had. The word set's element is the key itself.
uint32_t SoundByteMapInsertUnique(uint32_t result, uint32_t header, uint32_t element);
uint32_t SoundIntMapInsertUnique(uint32_t result, uint32_t header, uint32_t element);
uint32_t SoundWordSetInsertUnique(uint32_t result, uint32_t header, uint32_t element);
uint32_t SoundWordMapInsertUnique(uint32_t result, uint32_t header, uint32_t element);

// The byte map's element of the key byte at key, added as {key, 0, 0, 0} when missing; 0 when
// no node could be had.
uint32_t SoundByteMapFindOrAdd(uint32_t header, uint32_t key);

// The slot's node becomes its in-order predecessor.
void SoundTreeIterPrev(uint32_t slot);

// Frees every element's block and the storage, and zeroes the header.
void SoundPtrArrayClear(uint32_t array);
// Gives destination its own copy of element source's block; false (destination's block 0) when
// the copy cannot be had.
bool SoundPtrElementCopy(uint32_t destination, uint32_t source);
// Copy-assigns an array of owned blocks; the destination is kept (logged) when the copy cannot
// be had whole.
uint32_t SoundPtrArrayAssign(uint32_t destination, uint32_t source);
uint32_t SoundPtrArrayObjectDelete(uint32_t object, uint32_t flags);

// data + size * index; an empty array or an index past the count is reported.
uint32_t SoundArrayAt8(uint32_t array, uint32_t index);
uint32_t SoundArrayAt20(uint32_t array, uint32_t index);
// Calls the holder's function (+4) with (count, first element) of the record's array at +4,
// unless the function or the count is 0.
void SoundArrayCallPtr(uint32_t holder, uint32_t record);
void SoundArrayCall20(uint32_t holder, uint32_t record);

}  // namespace tarn::sound
