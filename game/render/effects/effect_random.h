// The effect system's shared random numbers: 2048 floats and a draw cursor. The spawner, the
// instance emission and the particle code draw from them in program order, so the order of draws
// is behaviour.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

inline constexpr uint32_t kEffectRandomCount = 2048;
inline constexpr uint32_t kEffectRandomMask = kEffectRandomCount - 1;

struct EffectRandomValues {
  orvix::be<float> values[kEffectRandomCount];
};

inline constexpr bridge::GuestGlobal<EffectRandomValues> kEffectRandomTable{0x826587D0};     // EffectRandomTable
inline constexpr bridge::GuestGlobal<orvix::be<uint32_t>> kEffectRandomCursor{0x828F133C};  // EffectRandomCursor

// The entry at the cursor (masked), advancing the cursor by one; the cursor wraps only by the mask.
inline float EffectRandomDraw() {
  orvix::be<uint32_t>& cursor = *kEffectRandomCursor;
  const uint32_t c = cursor;
  cursor = c + 1;
  return kEffectRandomTable->values[c & kEffectRandomMask];
}

}  // namespace tarn::render
