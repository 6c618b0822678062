// Name keys: a name that stands for an object id becomes its 32-bit key, the standard CRC-32 of its
// bytes (case kept), over the core's table built at start-up.
#pragma once

#include <cstdint>
#include <string_view>

namespace tarn::ui {

// The key of the zero-terminated guest text, stored big-endian at out; 0 for the empty text.
void ElementNameCrc32(uint32_t out, uint32_t text);
uint32_t ElementNameKey(std::string_view name);

}  // namespace tarn::ui
