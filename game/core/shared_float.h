// Float guest fields that jobs on different hardware threads read and write within one frame, with
// nothing ordering the two: each access is one whole word, as the console's word-sized loads and
// stores are, so a reader sees the old value or the new one and never half of each.
#pragma once

#include <bit>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::core {

inline float SharedFloat(const orvix::be<float>& field) {
  return std::bit_cast<float>(orvix::byte_swap(orvix::load_shared<uint32_t>(field.raw())));
}
inline void SharedFloatStore(orvix::be<float>& field, float value) {
  orvix::store_shared<uint32_t>(field.raw(), orvix::byte_swap(std::bit_cast<uint32_t>(value)));
}

}  // namespace tarn::core
