// The pushes and the insert of the game's compact arrays that the object services use (the 8-byte
// push of PairVector16 is the core services' PairVectorPush16, over the same growth rule), and the
// keyed-value table: one PairVector16 that maps 16-bit keys to non-zero 32-bit values.
//
// A full array takes no more: a push or insert into an array that already holds its limit (0xFFFF
// u16 items, 255 ByteArray values) is logged and changes nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/core/vectors.h"
#include "orvix/memory/byte_order.h"

namespace tarn::objects {

using orvix::be;

struct KeyedValueItem {
  be<uint16_t> key;
  uint8_t spare[2];
  be<uint32_t> value;  // never 0 in the table
};
static_assert(offsetof(KeyedValueItem, value) == 4 && sizeof(KeyedValueItem) == 8);

extern bridge::PlacedGuestGlobal<core::PairVector16> g_keyed_value_table;

// Appends value to a {data, u16 capacity, u16 count} array of u16 items; false when the array is
// full or cannot grow.
bool U16ArrayPush(uint32_t vector, uint16_t value);

// Inserts value at index of a ByteArray of 32-bit values, moving the later ones up; an index at or
// past the count appends.
void ByteArrayInsert(uint32_t array, uint32_t index, uint32_t value);

// Sets the value of key; 0 removes the key (the last item takes its place). The table argument
// is not read: the table is g_keyed_value_table.
void KeyedValueSet(uint32_t table, uint16_t key, uint32_t value);

}  // namespace tarn::objects
