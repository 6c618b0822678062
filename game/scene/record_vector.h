// The draw lists' growable vectors of fixed-size records in the game heap: the shape nodes
// (36 bytes), shape blocks (140 bytes) and shape draw entries (60 bytes).
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::scene {

struct RecordVector {
  orvix::be<uint32_t> data;  // 0 when there is no storage
  orvix::be<uint32_t> capacity;
  orvix::be<uint32_t> count;
};
static_assert(offsetof(RecordVector, count) == 8 && sizeof(RecordVector) == 12);

inline constexpr uint32_t kShapeNodeSize = 36;
inline constexpr uint32_t kShapeBlockSize = 140;
inline constexpr uint32_t kDrawEntrySize = 60;

// Reallocates the storage to n elements (HeapReallocLocked), sets the capacity to n and lowers
// the count to it. A heap failure (or a size past 32 bits) leaves the vector as it was: false.
bool RecordVectorReserve36(uint32_t vector, uint32_t n);
bool RecordVectorReserve140(uint32_t vector, uint32_t n);
bool RecordVectorReserve60(uint32_t vector, uint32_t n);

// Counts up by one, doubling the capacity first when full (from 0 to the needed count), and
// returns the new last element, contents not set. 0 when the storage cannot grow: nothing changes.
uint32_t RecordVectorPush36(uint32_t vector);
uint32_t RecordVectorPush140(uint32_t vector);
uint32_t RecordVectorPush60(uint32_t vector);

}  // namespace tarn::scene
