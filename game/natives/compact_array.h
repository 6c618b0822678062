// The compact list family {u32 data, u8 capacity, u8 count} (core::ByteArray's layout) with wider
// elements: emptied, and with a non-zero capacity given room for that many elements.
#pragma once

#include <cstdint>

namespace tarn::natives {

inline constexpr uint32_t kCompactElement16 = 16;

// Data, capacity and count cleared; for capacity > 0 a block of capacity × element_size bytes (the
// count, 0, stays within it). When the heap has no room the list stays empty without data.
void CompactArrayInitSized(uint32_t list, uint8_t capacity, uint32_t element_size);
void CompactArrayInit16(uint32_t list, uint8_t capacity);

}  // namespace tarn::natives
