// Small services on the world record and its lists that other areas call: a walk of one per-kind
// list with a guest callback, the removal of a keyed (source) entry, the palette colour of the
// script natives, the box query over list 16, the collector step of a pair array, a unique append
// to a U32Vector, and the sorted pass that hands the world's objects to the area records. Each is a
// leaf with no state of its own but the box query's result count.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::app {

inline constexpr uint32_t kOverlapListIndex = 16;    // the per-kind list the box query walks
inline constexpr uint32_t kOverlapResultLimit = 256;  // object addresses the query writes at most
inline constexpr float kPaletteColourScale = 255.0f;  // a component of 1.0 is the full byte

// The number of objects the last OverlapObjectsCollect wrote.
extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_overlap_result_count;

// A collector-relocated array: items of five words, the second a heap pointer, the third a heap
// pointer (or an address inside a block) whose bit 0 is a tag.
struct PairArrayItem {
  orvix::be<uint32_t> word0;
  orvix::be<uint32_t> pointer;
  orvix::be<uint32_t> tagged_pointer;
  orvix::be<uint32_t> words3[2];
};
static_assert(sizeof(PairArrayItem) == 20);

struct PairArray {
  orvix::be<uint32_t> items;  // PairArrayItem
  orvix::be<uint16_t> half4;
  orvix::be<uint16_t> count;
};
static_assert(offsetof(PairArray, count) == 6 && sizeof(PairArray) == 8);

// Calls the guest routine callback(entry, argument) for every entry of per-kind list `list` of the
// current world that is not 0 and not tagged, in array order; world is not read. The array and the
// count are read once, before the first call, the count held to the capacity. No world, or a list
// index past the 19 lists, calls nothing (logged).
void WorldListForEach(uint32_t world, uint8_t list, uint32_t callback, uint32_t argument);

// Removes the first of the world record's source entries whose object is key, the later entries
// moving down in order, and returns 1; 0 when none matches. The count is held to the 16 entries the
// record has room for.
uint32_t WorldKeyedEntryRemove(uint32_t record, uint32_t key);

// Colour index of the current world's colour record (index 0 for 6 and above) packed as ARGB, each
// component rounded to the nearest byte of its value times kPaletteColourScale (halves to even,
// the low eight bits of the saturated integer). 0 without a world or a colour record (logged).
uint32_t WorldPaletteColor(uint32_t ignored, uint32_t index);

// Writes to out the objects of the current world's list 16 whose render object's box overlaps the
// box [box_min, box_max] (strictly: touching boxes do not overlap), in list order, at most 256,
// and their number to g_overlap_result_count. Objects without a render object or a box are skipped.
void OverlapObjectsCollect(uint32_t, uint32_t, uint32_t out, uint32_t, uint32_t box_min, uint32_t box_max);

// The collector step of a PairArray: relocates its items pointer and, in every item, the pointer
// and the tagged pointer (keeping its tag); an items word below 8192 is no storage and ends the
// step. Runs only inside a collection's root walk.
void PairArrayGcRelocate(uint32_t pair_array);

// Appends the word at value to the U32Vector unless the vector holds it already; a full vector
// doubles (from one element when empty). A heap that cannot grow it leaves it as it was (logged).
void VectorPushUnique32(uint32_t vector, uint32_t value);

// The activation update's area pass over the world's entry vector (area_list), while its
// link-work byte is set (the byte is left as it is): sorts the vector by
// objects::WorldObjectCompare, then hands the records linked to an area record (link flag
// kOwnLink) to areas::TableRecordRebuildForObject (flag 1), runs ObjectAreaStep for the records
// linked through their owner (kOwnersLink) with the list of the first, TableRecordRebuildForObject
// (flag 0) again for the first, and areas::TableRecordRefreshLinkEdges for those whose link word is
// set. Tagged entries are skipped; a vector that runs past guest memory is refused (logged).
void WorldObjectAreaPass(uint32_t world);

}  // namespace tarn::app
