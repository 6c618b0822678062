// Appends to the world's growth vectors (core::GrowVector, the first five words of every
// WorldListRecord): a full vector grows to 256 entries from empty, else by its growth factor.
// A factor that does not enlarge the vector (at most 1, NaN) or a heap that cannot supply the
// storage leaves the vector as it was and refuses the append (logged); the result says which.
#pragma once

#include <cstdint>

#include "orvix/log.h"

namespace tarn::app {

orvix::LogCategoryId WorldLog();

inline constexpr uint32_t kGrowVectorFirstCapacity = 256;

// The capacity a full vector of capacity entries grows to with factor: the single-precision
// product truncated toward zero (NaN gives 0, past the 64-bit range saturates), low 32 bits.
uint32_t GrowVectorGrownCapacity(uint32_t capacity, float factor);

// Appends one word.
bool GrowVectorPush(uint32_t vector, uint32_t value);
// Appends the two words {first, second} to a vector of 8-byte entries.
bool GrowVectorPushPair(uint32_t vector, uint32_t first, uint32_t second);
// Stores value at index, growing the storage when index equals the capacity; the count is the
// caller's. An index past the capacity is refused.
bool GrowVectorStoreAt(uint32_t vector, uint32_t value, uint32_t index);

}  // namespace tarn::app
