// Variant records and variant sets: a VariantRecord maps a 16-bit index to a row of eight 16-bit
// values and holds one physics record; a VariantSet (kind 0x0DF4) is a counted list of them, read
// from the object registry's streams.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::characters {

using orvix::be;

inline constexpr uint16_t kVariantSetKind = 0x0DF4;
inline constexpr uint32_t kVariantRowValues = 8;
inline constexpr uint16_t kVariantNoValue = 0xFFFF;

struct VariantRowTable {
  be<uint32_t> rows;  // row_count rows of kVariantRowValues u16 values
  be<uint16_t> word4;
  be<uint16_t> row_count;
};
static_assert(offsetof(VariantRowTable, row_count) == 6 && sizeof(VariantRowTable) == 8);

// One entry of the index map before compaction; compaction keeps only row.
struct VariantMapEntry {
  be<uint16_t> values[3];
  be<uint16_t> row;
};
static_assert(offsetof(VariantMapEntry, row) == 6 && sizeof(VariantMapEntry) == 8);

struct VariantRecord {
  be<uint16_t> reference_count;
  uint8_t flag_a;
  uint8_t flag_b;
  be<uint16_t> value1;
  be<uint16_t> entry_count;  // entries of the index map
  uint8_t byte2;
  uint8_t byte3;
  uint8_t padding10[2];
  be<uint32_t> block_a;
  be<uint32_t> index_map;  // entry_count VariantMapEntry, after compaction entry_count u16 rows
  be<uint32_t> block_b;
  be<uint32_t> word24;     // not used here; the physics side reads the row table at +28
  be<uint32_t> row_table;  // VariantRowTable
  be<uint32_t> physics_record;
  be<uint32_t> words4_5[2];
  be<int32_t> words6_7[2];
};
static_assert(offsetof(VariantRecord, entry_count) == 6 && offsetof(VariantRecord, block_a) == 12);
static_assert(offsetof(VariantRecord, index_map) == 16 && offsetof(VariantRecord, row_table) == 28);
static_assert(offsetof(VariantRecord, physics_record) == 32 && offsetof(VariantRecord, words6_7) == 44);
static_assert(sizeof(VariantRecord) == 52);

struct VariantSet {
  be<uint16_t> reference_count;
  be<uint16_t> element_count;
  be<uint16_t> reserved;
  uint8_t padding6[2];
  be<uint32_t> elements;  // element_count VariantRecord pointers (or 0); 0 for no elements
};
static_assert(offsetof(VariantSet, element_count) == 2 && offsetof(VariantSet, elements) == 8);
static_assert(sizeof(VariantSet) == 12);

// A record of the game objects' side that holds a set.
struct VariantSetHolder {
  be<uint32_t> first;
  be<uint32_t> set;  // VariantSet
};
static_assert(sizeof(VariantSetHolder) == 8);

// Load handler of kind 0x0DF4: the set with its records acquired by id (one reference each).
// 0 (logged) when the entry has no block or the heap has no room for the set; a set whose slots
// do not fit in the heap loads with no elements.
uint32_t VariantSetLoad(uint32_t element, uint32_t user);
// Drops one reference of a set; at the last its records each lose one (destroyed and freed at
// their last), its slots are freed and it leaves the registry and the heap.
void RefCounted16ReleaseI(uint32_t set);

void VariantRecordDestroy(uint32_t record);
void VariantRecordReset(uint32_t record);
// Reads the physics record's id from the id stream and acquires it: 1 when it was acquired, else
// 0 with a null physics record.
uint32_t VariantRecordLinkLoad(uint32_t record);
// Keeps only the row of each index map entry and drops blocks A and B.
void VariantRecordCompact(uint32_t record);

// Value min(column, 7) of the row that index maps to (a row past the table reads the last one).
// kVariantNoValue for an index past the map, and for a record without a map or rows.
uint16_t GetVariantRecordHalf(uint32_t record, uint16_t index, uint32_t column);

// Brings the instance's type bit 0x800 and physics item (its extension's physics-side list) in line
// with its source's: the instance gets its own instance of the source's list, or neither has one.
void InstancePhysicsItemSync(uint32_t instance, uint32_t source);

void VariantSetHolderGcMark(uint32_t holder);
void VariantSetGcMark(uint32_t set);
void VariantRecordGcMark(uint32_t record);

}  // namespace tarn::characters
