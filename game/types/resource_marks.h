// The collector's routines of the two render resource records that this area's records hang from:
// the grid resource (an instance layer: a managed object, a cell grid, per-part lists) and the entry
// resource (a list of 48-byte table entries), and the relocation of a cell grid and of one table
// entry. They follow the visit rule of heap_collector.h and run only inside a collection.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/core/short_array.h"
#include "game/types/instance_layer.h"
#include "orvix/memory/byte_order.h"

namespace tarn::types {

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
// The second mark routine of class-definition objects: until the definitions' own comes, the
// object is visited once and nothing it holds is marked.
void GcMarkDefinitionObjectB(uint32_t definition);

// Relocates the InstanceGrid address held at slot and, when it names a grid, the grid's cell array,
// each cell (GcRelocateGridCell) and the grid's reference and owner words.
void GcRelocateInstanceGrid(uint32_t slot);
// Relocates a GridCell's item array and its draw record's words, marking the render object, the
// material and the buffer records and slot word they hold.
void GcRelocateGridCell(uint32_t cell);
// Relocates the references and the word array (with its words) of one ResourceTableEntry.
void GcRelocateRecord48(uint32_t entry);

}  // namespace tarn::types
