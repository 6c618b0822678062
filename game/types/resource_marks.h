// The collector's routines of the two render resource records that this area's records hang from:
// the grid resource (an instance layer: a managed object, a cell grid, per-part lists) and the entry
// resource (a list of 48-byte table entries), and the relocation of a cell grid and of one table
// entry. They follow the visit rule of heap_collector.h and run only inside a collection.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/core/short_array.h"
#include "orvix/memory/byte_order.h"

namespace tarn::types {

struct GridResourcePart {
  orvix::be<uint32_t> reference;
  orvix::be<uint32_t> word;
};
static_assert(sizeof(GridResourcePart) == 8);

struct GridResourceRecord {
  orvix::be<uint32_t> word0;
  orvix::be<uint32_t> object;  // managed object, marked with its children
  orvix::be<uint32_t> word8;
  orvix::be<uint32_t> grid;    // CellGrid
  core::ShortArray parts;      // GridResourcePart
  orvix::be<uint32_t> reference;
};
static_assert(offsetof(GridResourceRecord, object) == 4 && offsetof(GridResourceRecord, grid) == 12);
static_assert(offsetof(GridResourceRecord, parts) == 16 && offsetof(GridResourceRecord, reference) == 24);

// Twelve words; only the references and the word array are the collector's.
struct ResourceTableEntry {
  orvix::be<uint32_t> reference0;
  orvix::be<uint32_t> word4;
  core::ShortArray words;  // 32-bit references
  orvix::be<uint32_t> reference16;
  orvix::be<uint32_t> word20;
  orvix::be<uint32_t> reference24;
  orvix::be<uint32_t> word28;
  orvix::be<uint32_t> reference32;
  orvix::be<uint32_t> word36;
  orvix::be<uint32_t> reference40;
  orvix::be<uint32_t> word44;
};
static_assert(offsetof(ResourceTableEntry, words) == 8 && offsetof(ResourceTableEntry, reference16) == 16);
static_assert(offsetof(ResourceTableEntry, reference40) == 40 && sizeof(ResourceTableEntry) == 48);

struct EntryResourceRecord {
  orvix::be<uint32_t> reference0;
  orvix::be<uint32_t> word4;
  orvix::be<uint32_t> reference8;
  core::ShortArray entries;  // ResourceTableEntry
  orvix::be<uint32_t> reference20;
  orvix::be<uint32_t> reference24;
};
static_assert(offsetof(EntryResourceRecord, reference8) == 8 && offsetof(EntryResourceRecord, entries) == 12);
static_assert(offsetof(EntryResourceRecord, reference24) == 24);

void GcMarkGridResource(uint32_t record);
void GcMarkEntryResource(uint32_t record);

// Relocates the CellGrid address held at slot and, when it names a grid, the grid's cell array,
// each cell's items and the grid's reference and owner words.
void GcRelocateCellGrid(uint32_t slot);
// Relocates the references and the word array (with its words) of one ResourceTableEntry.
void GcRelocateTableEntry(uint32_t entry);

}  // namespace tarn::types
