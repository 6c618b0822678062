// The effect system's table of 2048 random floats and its draw cursor: a draw reads the entry at
// the cursor masked to the table and advances the cursor.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

inline constexpr uint32_t kEffectRandomEntries = 2048;
struct EffectRandomValues {
  orvix::be<float> values[kEffectRandomEntries];
};
inline constexpr bridge::GuestGlobal<EffectRandomValues> kEffectRandomTable{0x826587D0};  // EffectRandomTable
inline constexpr bridge::GuestGlobal<orvix::be<uint32_t>> kEffectRandomCursor{0x828F133C};  // EffectRandomCursor

inline float EffectRandomDraw() {
  const uint32_t cursor = *kEffectRandomCursor;
  *kEffectRandomCursor = cursor + 1;
  return kEffectRandomTable->values[cursor & (kEffectRandomEntries - 1)];
}

}  // namespace tarn::render
