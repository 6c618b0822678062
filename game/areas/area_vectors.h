// The area code's growable arrays. Two header shapes, one growth rule each:
//   AreaVector {data, u32 capacity, u32 count}: doubling from the capacity (from the needed count
//   when it is 0) in 32 bits, saturating at 0xFFFFFFFF;
//   core::ShortArray {data, u16 capacity, u16 count}: the same within 16 bits, saturating at 0xFFFF
//   (core::ShortArrayGrownCapacity).
// Storage is reallocated to capacity x element size with HeapReallocLocked. A size that does not
// fit 32 bits, or that the heap cannot supply, leaves the vector as it was: set-capacity and grow
// routines report it by their result, pushes return 0 and append nothing. Elements are left as
// the block held them: a push returns the slot and the caller fills it.
#pragma once

#include <cstdint>

#include "game/areas/table_record.h"
#include "game/math/types.h"

namespace tarn::areas {

inline constexpr uint32_t kAreaVectorCapacityLimit = 0xFFFFFFFF;

// The capacity a vector of capacity elements grows to so that it holds n (capacity when it does).
uint32_t AreaVectorGrownCapacity(uint32_t capacity, uint32_t n);

// Sets the capacity to exactly n elements of element_size bytes; the count drops to n when it was
// larger. False, the vector untouched, when n x element_size leaves 32 bits or the heap refuses.
bool AreaVectorSetCapacity(uint32_t vector, uint32_t n, uint32_t element_size);
// Grows to hold at least n by the growth rule; false when it cannot (the vector is then as it was).
bool AreaVectorGrow(uint32_t vector, uint32_t n, uint32_t element_size);
// Appends one element (contents not written) and returns its address; 0 when the vector cannot grow
// or already counts 0xFFFFFFFF elements.
uint32_t AreaVectorEmplace(uint32_t vector, uint32_t element_size);
// Frees the storage under the heap lock when there is some, then zeroes the header; a vector with
// no storage is left as it is.
void U32VectorFree(uint32_t vector);

// The element sizes the area code uses, named as its callers name them.
bool Vec3VectorReserve(uint32_t vector, uint32_t n);
bool U16VectorReserve(uint32_t vector, uint32_t n);
bool Item16VectorSetCapacity(uint32_t vector, uint32_t n);
bool Item20VectorSetCapacity(uint32_t vector, uint32_t n);
bool Item32VectorSetCapacity(uint32_t vector, uint32_t n);
bool U32VectorReserve64(uint32_t vector, uint32_t n);
bool U32VectorReserve128(uint32_t vector, uint32_t n);
bool U32VectorReserve160(uint32_t vector, uint32_t n);

// Raise the capacity to at least n by the growth rule, count unchanged.
bool Vec3VectorGrow(uint32_t vector, uint32_t n);
bool U32VectorEnsure16(uint32_t vector, uint32_t n);
bool U32VectorEnsure160(uint32_t vector, uint32_t n);

// Pushes that copy an element in; false when nothing was appended.
bool Vec3VectorPush(uint32_t vector, const math::Vec3* element);
bool U16VectorPush(uint32_t vector, uint16_t value);
bool Item32VectorPush(uint32_t vector, uint32_t element);
// Appends n elements of source from first on; false (nothing appended) when they are not all in the
// source or the sum leaves 32 bits (or the vector cannot grow).
bool AreaVectorAppendRange(uint32_t vector, uint32_t source, uint32_t first, uint32_t n, uint32_t element_size);
bool Vec3VectorAppendRange(uint32_t vector, uint32_t source, uint32_t first, uint32_t n);
// Moves n elements from src to dst (overlap-safe), raising the count to dst + n first when it is
// below. False, nothing moved, when src + n lies past the count or the vector cannot grow.
bool Vec3ArrayMoveRange(uint32_t vector, uint32_t dst, uint32_t src, uint32_t n);

// Pushes that hand out a slot.
uint32_t Item32VectorEmplace(uint32_t vector);
uint32_t U32VectorPush64(uint32_t vector);   // 8 bytes: change entries, chain list elements
uint32_t U32VectorPush128(uint32_t vector);  // 16 bytes
// core::ShortArray of 56-byte AreaConnections.
uint32_t ShortArrayPush448(uint32_t array);
// core::ShortArray of 32-byte path steps.
bool ShortArrayEnsure256(uint32_t array, uint16_t n);
uint32_t ShortArrayPush256(uint32_t array);

// Scales p so that its planar part has the unit length; all three components take the factor. A
// vector whose x and y are both tiny is left as it is.
void Vec3NormalizePlanar(math::Vec3* p);

}  // namespace tarn::areas
