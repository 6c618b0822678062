// The small containers of the geometry and route routines: float arrays (the word array's
// layout), the copy of a SoundList, a source's command queues, the pair-table storage of a
// geometry, and the release of the route table's work records.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/sound/ambient/sound_word_array.h"
#include "game/sound/sound_engine_globals.h"
#include "orvix/memory/byte_order.h"

namespace tarn::sound {

// The same three words as a word array; its elements are floats, stored as their bit patterns.
using SoundFloatArray = SoundWordArray;

// Corners (PathNode addresses) and their distances from a point, element for element.
struct SoundCornerSet {
  SoundWordArray corners;
  SoundFloatArray distances;
};
static_assert(offsetof(SoundCornerSet, distances) == 12 && sizeof(SoundCornerSet) == 24);

inline constexpr uint32_t kSoundCommandWords = 11;
struct SoundCommand {
  orvix::be<uint32_t> words[kSoundCommandWords];
};
static_assert(sizeof(SoundCommand) == 44);

// Owns its nodes; the commands are copied in and out by value.
struct SoundCommandQueue {
  orvix::be<uint32_t> head;
  orvix::be<uint32_t> tail;
  orvix::be<uint32_t> count;
};
static_assert(sizeof(SoundCommandQueue) == 12);

struct SoundCommandNode {
  orvix::be<uint32_t> next;
  orvix::be<uint32_t> prev;
  SoundCommand command;
};
static_assert(offsetof(SoundCommandNode, command) == 8 && sizeof(SoundCommandNode) == 52);

// A triangular table of 12-byte elements per node pair, embedded in a geometry.
struct SoundPairTable {
  orvix::be<uint32_t> row;
  orvix::be<uint32_t> index;
  orvix::be<uint32_t> storage;
  orvix::be<uint32_t> order;
};
static_assert(offsetof(SoundPairTable, storage) == 8 && offsetof(SoundPairTable, order) == 12);
static_assert(sizeof(SoundPairTable) == 16);

inline constexpr uint32_t kSoundPairElementBytes = 12;

// An element of the unordered pair (lo, hi): the next vertex id on the route from lo toward hi,
// the one from hi toward lo (kSoundNoRoute for none), then the route's length.
struct SoundPairElement {
  orvix::be<uint32_t> route_up;
  orvix::be<uint32_t> route_down;
  orvix::be<float> distance;
};
static_assert(offsetof(SoundPairElement, distance) == 8 && sizeof(SoundPairElement) == kSoundPairElementBytes);

inline constexpr uint32_t kSoundNoRoute = 0xFFFFFFFEu;  // -2
inline constexpr uint32_t kSoundPairNone = 0xFFFFFFFFu;

// A route table entry and route search result.
inline constexpr uint32_t kSoundWorkRecordArrays = 4;
struct SoundWorkRecord {
  orvix::be<uint32_t> word0;
  orvix::be<uint32_t> word4;
  SoundList list;
  SoundWordArray arrays[kSoundWorkRecordArrays];
  orvix::be<uint32_t> word68;
};
static_assert(offsetof(SoundWorkRecord, list) == 8 && offsetof(SoundWorkRecord, arrays) == 20);
static_assert(offsetof(SoundWorkRecord, word68) == 68 && sizeof(SoundWorkRecord) == 72);

// Removes repeated words; the survivors keep no particular order and the storage stays.
void SoundWordArrayUnique(uint32_t array);
// Puts a node for every payload of src, in src's order, in front of dst's nodes. A node that
// cannot be had is left out (logged).
void SoundListCopy(uint32_t dst, uint32_t src);
// Appends a copy of the command; when no node can be had the queue stays as it was (logged).
void SoundCommandPush(uint32_t queue, uint32_t command);
// Copies the head command into out, unlinks and frees the head; the queue must not be empty.
// Returns out.
uint32_t SoundCommandPop(uint32_t out, uint32_t queue);
// The element count T(n) = floor(n·n / 2) + floor(n / 2) + 1 of order n.
uint64_t SoundPairTableElements(uint32_t n);
// Storage for order n in place of the old; 1, or 0 with no storage and order 0 when it cannot be
// had or its size does not fit 32 bits.
uint32_t SoundPairTableAlloc(uint32_t table, uint32_t n);
// The allocation's second entry, for the callers that reach it by that one.
uint32_t PairTableAllocB(uint32_t table, uint32_t n);
// The storage's bytes, 12·T(order); 0 for a table without storage.
uint32_t SoundPairTableCount(uint32_t table);
void SoundPairTableRelease(uint32_t table);
// Where the row of key lo starts in a table of the order, less lo: T(N) - T(N - lo) - lo with
// T(x) = x(x + 1)/2, so that the pair (lo, hi) with lo <= hi is element RowStart + hi.
inline uint32_t SoundPairTableRowStart(uint32_t order, uint32_t lo) {
  const uint64_t n = order;
  const auto t = [](uint64_t x) { return x * (x + 1) / 2; };
  return uint32_t(t(n) - t(n - lo) - lo);
}
// The element number of the unordered pair in a table of the order; kSoundPairNone when either key
// is not below the order.
inline uint32_t SoundPairTableIndex(uint32_t order, uint32_t a, uint32_t b) {
  if (a >= order || b >= order) return kSoundPairNone;
  return a < b ? SoundPairTableRowStart(order, a) + b : SoundPairTableRowStart(order, b) + a;
}
// The address of element i.
uint32_t SoundPairTableElement(uint32_t table, uint32_t i);
// The element of the pair, its first key and number left in the row and index words as every
// look-up leaves them; 0 when the table has no storage or a key lies outside its order.
uint32_t SoundPairTableAt(uint32_t table, uint32_t a, uint32_t b);
// Stores the route word of the pair: its down word when b < a, its up word when b > a, both
// when they are equal. Nothing for a pair outside the table.
void SoundPairTableLookup(uint32_t table, uint32_t a, uint32_t b, uint32_t value);
// The next vertex id on the route from a toward b, kSoundNoRoute outside the table.
uint32_t SoundPairTableNext(uint32_t table, uint32_t a, uint32_t b);
void SoundWorkRecordDestroy(uint32_t record);

}  // namespace tarn::sound
