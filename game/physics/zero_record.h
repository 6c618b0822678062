// A small record of three zero words that the entry-array references carry.
#pragma once

#include <cstdint>

namespace tarn::physics {

inline constexpr uint32_t kZeroRecord12Bytes = 12;

// A record of three zero words from the game heap (under its lock); 0 when the heap has no room.
uint32_t ZeroRecord12Create();

}  // namespace tarn::physics
