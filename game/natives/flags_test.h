// The flag test of the natives on records whose first word is a flag word.
#pragma once

#include <cstdint>

#include "game/core/guest_ref.h"
#include "game/render/material_set.h"
#include "orvix/memory/byte_order.h"

namespace tarn::natives {


// 1 when the record's first word has a bit of mask.
inline uint8_t FlagsTestAt0(uint32_t record, uint32_t mask) {
  return (core::GuestRef<orvix::be<uint32_t>>(record) & mask) != 0 ? 1 : 0;
}

// 1 when the render object's (MaterialSet's) flag byte has a bit of mask.
inline uint8_t MaterialFlagTest(uint32_t object, uint8_t mask) {
  return (core::GuestRef<render::MaterialSet>(object).flags_byte & mask) != 0 ? 1 : 0;
}

}  // namespace tarn::natives
