// The reader of stored per-part buffers (type 0x5B03), as the render core registers it before the
// per-part buffers are read: it refuses its entry (logged).
#pragma once

#include <cstdint>

namespace tarn::render {

inline constexpr uint16_t kPartBufferType = 0x5B03;

uint32_t PartBufferLoad(uint32_t index);

}  // namespace tarn::render
