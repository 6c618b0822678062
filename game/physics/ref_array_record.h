// The reference-array record: a count, a flag byte and an array of pointers to bound objects.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::physics {

struct RefArrayRecord {
  orvix::be<uint16_t> count;  // reference count
  uint8_t element_count;
  uint8_t flags;  // RefArrayRecordFlags
  orvix::be<uint32_t> word4;
  orvix::be<uint32_t> elements;  // element_count pointers
};
static_assert(offsetof(RefArrayRecord, element_count) == 2 && offsetof(RefArrayRecord, flags) == 3);
static_assert(offsetof(RefArrayRecord, word4) == 4 && offsetof(RefArrayRecord, elements) == 8);
static_assert(sizeof(RefArrayRecord) == 12);

struct RefArrayRecordFlags {
  static constexpr uint8_t kSet = 0x01;
};

// A record with every field 0 and an array of n zeroed pointers (no array when n is 0); 0 when
// the heap has no room.
uint32_t RefArrayRecordCreate(uint8_t n);

}  // namespace tarn::physics
