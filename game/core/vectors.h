// Growable arrays in the game heap. U32Vector's three-word header serves elements of 4, 8, 12, 28,
// 32 and 68 bytes alike; capacity and count compare as signed values. Appends double the capacity
// (starting at count + 1 from empty, saturating at 0x7FFFFFFF). A vector owns its storage: whoever
// discards it frees data under the heap lock when it is not 0 and zeroes the header. No lock of
// its own: one thread uses a vector at a time.
//
// When the heap cannot supply grown storage, the vector keeps its old block, capacity and count:
// a push is then dropped, and an emplace returns 0, which its caller must test.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::core {

struct U32Vector {
  orvix::be<uint32_t> data;     // guest address of the storage, 0 when there is none
  orvix::be<int32_t> capacity;  // elements the storage holds
  orvix::be<int32_t> count;     // elements in use
};
static_assert(offsetof(U32Vector, count) == 8);
static_assert(sizeof(U32Vector) == 12);

// {u32 data, u16 capacity, u16 count} of 8-byte items.
struct PairVector16 {
  orvix::be<uint32_t> data;
  orvix::be<uint16_t> capacity;
  orvix::be<uint16_t> count;
};
static_assert(sizeof(PairVector16) == 8);

inline constexpr int32_t kVectorCapacityLimit = 0x7FFFFFFF;
inline constexpr uint16_t kPairVector16CapacityLimit = 0xFFFF;

// Resize the storage to exactly n elements; count drops to n when it was larger.
void VectorGrow32(uint32_t vector, uint32_t n);
void Vector8Reserve(uint32_t vector, uint32_t n);
void Vector12Reserve(uint32_t vector, uint32_t n);
void Vector28Reserve(uint32_t vector, uint32_t n);
void Vector32Reserve(uint32_t vector, uint32_t n);
void Vector68Reserve(uint32_t vector, uint32_t n);
// The same for 24-byte records, reporting whether the storage could be resized.
bool Vector24SetCapacity(uint32_t vector, uint32_t n);

// Appends the word at value.
void VectorPush32(uint32_t vector, uint32_t value);
// Append one element without writing it; return its address (0 when the storage cannot grow).
uint32_t Vector4Emplace(uint32_t vector);
uint32_t Vector8Emplace(uint32_t vector);
uint32_t Vector12Emplace(uint32_t vector);
uint32_t Vector28Emplace(uint32_t vector);
uint32_t Vector68Emplace(uint32_t vector);

// Appends the 8-byte item at item, growing by the ShortArray growth rule (ShortArrayGrow). A
// vector that already holds 0xFFFF items takes no more (logged).
void PairVectorPush16(uint32_t vector, uint32_t item);
// The same push of the item {first, second} that the caller holds; false when nothing was appended.
bool PairVectorPushWords(uint32_t vector, uint32_t first, uint32_t second);

}  // namespace tarn::core
