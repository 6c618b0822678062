// The variant record of the character side as the physics side reads it: a 16-bit index mapped
// to a row of eight 16-bit values. Least form until the character side's records land.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::characters {

using orvix::be;

struct VariantRowTable {
  be<uint32_t> rows;  // row_count rows of kVariantRowValues u16 values
  be<uint16_t> word4;
  be<uint16_t> row_count;
};
static_assert(offsetof(VariantRowTable, row_count) == 6 && sizeof(VariantRowTable) == 8);

struct VariantRecord {
  be<uint16_t> reference_count;
  uint8_t flag_a;
  uint8_t flag_b;
  be<uint16_t> value1;
  be<uint16_t> entry_count;  // entries of the index map
  uint8_t byte8;
  uint8_t byte9;
  uint8_t padding10[2];
  be<uint32_t> block_a;
  be<uint32_t> index_map;  // entry_count u16 row indices
  be<uint32_t> block_b;
  be<uint32_t> word24;
  be<uint32_t> row_table;  // VariantRowTable
};
static_assert(offsetof(VariantRecord, entry_count) == 6 && offsetof(VariantRecord, index_map) == 16);
static_assert(offsetof(VariantRecord, row_table) == 28 && sizeof(VariantRecord) == 32);

inline constexpr uint32_t kVariantRowValues = 8;
inline constexpr uint16_t kVariantNoValue = 0xFFFF;

// Value min(element, 7) of the row that index maps to (a row past the table reads the last one).
// kVariantNoValue for an index past the map, or a record without a map or rows (call recorded).
uint16_t GetVariantRecordHalf(uint32_t record, uint16_t index, uint32_t element);

}  // namespace tarn::characters
