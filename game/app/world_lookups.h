// Small lookups of the world: the record a thread works on, whether the current world still refers
// to a record, and the resize of the area records' 16-bit index vectors.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::app {

// {data, capacity, count} of 16-bit elements.
struct U16Vector {
  orvix::be<uint32_t> data;
  orvix::be<uint32_t> capacity;
  orvix::be<uint32_t> count;
};
static_assert(sizeof(U16Vector) == 12);

// The record in a character object's definition holder's tenth word (type bit 0x02000000): a
// header count, an entry count, two words, header-count words, then entry-count records.
struct ReferenceTable {
  orvix::be<uint16_t> header_count;
  uint8_t entry_count;
  uint8_t padding3;
  orvix::be<uint32_t> word4;
};
static_assert(sizeof(ReferenceTable) == 8);

// The live world record for an ordinary thread; for a thread whose value of the render arena's
// slot is set, the world's copy in the arena; the live record when the frame has no copy (its
// reference is kNoArenaHandle). A copy reference of another generation than the arena's breaks to
// the debugger and still resolves.
uint32_t CurrentWorld();

// 1 when the current world refers to record: an untagged entry of its area-object list, or a
// reference of an object of its character records; else 0. world is not read.
uint8_t WorldReferencesObject(uint32_t world, uint32_t record);
// Whether the object's definition holder names record among the records it uses.
bool ObjectReferencesRecord(uint32_t object, uint32_t record);

// Resizes the storage to capacity elements and holds the count to it. A size past 32 bits or a
// heap that cannot supply it leaves the vector as it was (logged) and gives false.
bool U16VectorSetCapacity(uint32_t vector, uint32_t capacity);

}  // namespace tarn::app
