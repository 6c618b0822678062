// The physics side's record vectors: the hits of a ray query (68-byte records), the results of a
// sphere query (8-byte entries) and lists of 12-byte records. They are the game's U32Vector with a
// larger element and its growth rule (game/core/vectors.h): reserve with core::Vector8Reserve,
// Vector12Reserve or Vector68Reserve; a growth that the heap cannot supply keeps the old block.
#pragma once

#include <cstdint>

#include "game/core/vectors.h"

namespace tarn::physics {

using RecordVector = core::U32Vector;

inline constexpr uint32_t kRecord12Bytes = 12;
inline constexpr uint32_t kRecord68Bytes = 68;

// Appends a copy of the record at record (3 or 17 words, read before the storage grows, so the
// record may lie in the vector itself). False, with the vector unchanged, when it could not grow.
bool RecordVectorPush12(uint32_t vector, uint32_t record);
bool RecordVectorPush68(uint32_t vector, uint32_t record);

}  // namespace tarn::physics
