// The list of small records (kind 0x04B6): a counted list of pointers to records of two kinds,
// 72 and 12 bytes, each copied as stored and then turned to the in-memory byte order. A record of
// another kind has no size, so a list holding one is refused whole.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::objects {

using orvix::be;

inline constexpr uint16_t kSmallRecordKind = 0x04B6;

struct SmallRecordList {
  be<uint16_t> reference_count;
  uint8_t unused2;
  uint8_t count;
  be<uint32_t> records[1];  // count of them
};
static_assert(offsetof(SmallRecordList, count) == 3 && offsetof(SmallRecordList, records) == 4);
inline constexpr uint32_t kSmallRecordListHeader = offsetof(SmallRecordList, records);

struct SmallRecordKind {
  static constexpr uint8_t kLong = 1;
  static constexpr uint8_t kShort = 2;
};

struct SmallRecordLong {
  uint8_t kind;  // SmallRecordKind::kLong
  uint8_t byte1;
  be<uint16_t> values[3];
  uint8_t bytes8[4];  // in their stored order
  be<uint32_t> words[14];  // integers or floats
  uint8_t bytes68[4];  // in their stored order
};
static_assert(offsetof(SmallRecordLong, values) == 2 && offsetof(SmallRecordLong, bytes8) == 8);
static_assert(offsetof(SmallRecordLong, words) == 12 && offsetof(SmallRecordLong, bytes68) == 68);
static_assert(sizeof(SmallRecordLong) == 72);

struct SmallRecordShort {
  uint8_t kind;  // SmallRecordKind::kShort
  uint8_t byte1;
  be<uint16_t> values[3];
  be<uint32_t> word;
};
static_assert(offsetof(SmallRecordShort, values) == 2 && offsetof(SmallRecordShort, word) == 8);
static_assert(sizeof(SmallRecordShort) == 12);

// The load handler of kind 0x04B6: the list of element's block, or 0 (no block, a count or record
// the block does not hold, a record of an unknown kind: nothing of it stays in the heap).
uint32_t SmallRecordListLoad(uint32_t element, uint32_t user);
// Turns a record copied as stored (little-endian) to the in-memory byte order, by its kind.
void SmallRecordToNative(uint32_t record);
// Frees the list with its records.
void SmallRecordListFree(uint32_t list);

}  // namespace tarn::objects
