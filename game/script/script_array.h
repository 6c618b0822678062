// Script arrays: a record in the game heap with a separate element block, reached by scripts and
// natives through a ScriptHandle. Elements are signed bytes, signed halves, words, raw records of
// any other size, or (for 4-byte elements) reference variables that each own a run of the string
// cell pool, narrow or wide. Every store, move and removal of a string element goes through the
// pool's assign and disown operations, so that each run has exactly one owning element.
//
// Indexes come from scripts unchecked: an operation whose index lies outside what it may touch
// does nothing (a read gives 0), so that nothing is written outside the element block and the
// count never goes below 0.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/core/guest_ref.h"
#include "orvix/memory/byte_order.h"

namespace tarn::script {

struct ScriptArray {
  static constexpr uint8_t kNarrowStrings = 1u << 7;
  static constexpr uint8_t kWideStrings = 1u << 6;

  orvix::be<uint32_t> capacity;  // elements the element block holds
  orvix::be<int32_t> count;      // elements in use
  orvix::be<uint16_t> element_size;
  uint8_t keep_level;        // survives a reset of level L when keep_level + L >= 4
  uint8_t kind_flags;        // kNarrowStrings or kWideStrings
  orvix::be<uint32_t> data;  // capacity * element_size bytes
};
static_assert(offsetof(ScriptArray, count) == 4);
static_assert(offsetof(ScriptArray, element_size) == 8);
static_assert(offsetof(ScriptArray, keep_level) == 10);
static_assert(offsetof(ScriptArray, kind_flags) == 11);
static_assert(offsetof(ScriptArray, data) == 12);
static_assert(sizeof(ScriptArray) == 16);

inline ScriptArray& ArrayRecord(uint32_t array) { return core::GuestRef<ScriptArray>(array); }

// A new empty array with room for capacity elements; the narrow and wide flags are bit 0 of their
// arguments. Its handle, or kScriptHandleNone when the handle table is full or the heap has no
// room (nothing is kept allocated then).
uint32_t ScriptArrayCreate(uint16_t element_size, uint32_t capacity, uint8_t narrow, uint8_t wide);
// 1 when handle named an array of table, which is now emptied and freed with its entry; else 0.
uint32_t ScriptArrayDestroy(uint32_t table, uint32_t handle);
// Empties the array, releasing the runs of its strings; capacity and block stay.
void ScriptArrayClear(uint32_t array);

// Sets the capacity to the larger of new_capacity and count. False when the heap could not
// supply the block (the array is unchanged).
bool ArrayGrow(uint32_t array, uint32_t new_capacity);
// Stores at index; an index equal to count appends, doubling the capacity when it is full. False
// when nothing was stored (an index outside, no room).
bool ArrayPush(uint32_t array, int32_t index, uint32_t value);
// Bytes and halves sign-extended, words and strings as held, records by address.
uint32_t ArrayGet(uint32_t array, int32_t index);
// Removes the last element and gives it; a string is handed out as a temporary.
uint32_t ArrayPop(uint32_t array);
// Stores value at index: with shift 0 the element there moves to the end, else the elements from
// index on move up by one.
void ArrayInsert(uint32_t array, int32_t index, uint32_t value, uint8_t shift);
// Removes the element at index: with keep_order the ones above move down, else the last takes
// its place; an index at or past the last position removes the last element.
void ArrayRemoveAt(uint32_t array, int32_t index, uint8_t keep_order);
// The first position above after whose element equals value (records: the bytes at address
// value), or -1.
int32_t ArrayIndexOf(uint32_t array, uint32_t value, int32_t after);

// The collector's step for a word that refers to a ScriptArray, or to another record with an
// address in the position of data: relocates the word, marks the record once and relocates its
// data word. The element block is not marked.
void GcRelocateMarkSlot(uint32_t slot);
// The same step for an array record of the handle table, given and returned by value; it also
// relocates the words of string elements, which point into the pool, even when the record was
// visited already (the table walk reaches each array once).
uint32_t GcMarkScriptArray(uint32_t array);

}  // namespace tarn::script
