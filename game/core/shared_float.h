// Float guest fields that jobs on different hardware threads read and write within one frame, with
// nothing ordering the two: each access is one whole word, as the console's word-sized loads and
// stores are, so a reader sees the old value or the new one and never half of each.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "orvix/memory/byte_order.h"

namespace tarn::core {

inline float SharedFloat(const orvix::be<float>& field) {
  return std::bit_cast<float>(orvix::byte_swap(orvix::load_shared<uint32_t>(field.raw())));
}
inline void SharedFloatStore(orvix::be<float>& field, float value) {
  orvix::store_shared<uint32_t>(field.raw(), orvix::byte_swap(std::bit_cast<uint32_t>(value)));
}

// A record of `words` guest words copied one whole word at a time (a moving object's position or
// matrix, which a script's job stores word by word while another job reads it).
inline void SharedWordsCopy(void* to, const void* from, size_t words) {
  auto* out = static_cast<unsigned char*>(to);
  const auto* in = static_cast<const unsigned char*>(from);
  for (size_t i = 0; i < words; ++i) {
    const uint32_t word = orvix::load_shared<uint32_t>(in + 4 * i);
    std::memcpy(out + 4 * i, &word, 4);
  }
}

}  // namespace tarn::core
