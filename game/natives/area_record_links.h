// What the lookup natives' side gives the area code: the outline a record's tests use, and the
// capacity of the vectors of 24-byte records that the area queries fill for the scripts.
#pragma once

#include <cstdint>

namespace tarn::natives {

// The record's derived outline (areas::TableRecord::derived) when not 0, else the record itself.
uint32_t ForwardOrSelf(uint32_t record);

// vector: {data, capacity, count} of 24-byte records. Reallocates the data for capacity records,
// sets the capacity and lowers the count to it. False, with the vector as it was, when the size
// does not fit in 32 bits or the heap cannot supply it; capacity 0 is refused the same way.
bool Vector24SetCapacity(uint32_t vector, uint32_t capacity);

}  // namespace tarn::natives
