// The effect system's draws from the core's table of 2048 random floats: a draw reads the entry at
// the cursor masked to the table and advances the cursor, which counts every draw.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "game/core/core_math.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

inline constexpr uint32_t kEffectRandomMask = core::kRandomFloatCount - 1;
inline constexpr bridge::GuestGlobal<orvix::be<uint32_t>> kEffectRandomCursor{0x828F133C};  // EffectRandomCursor

inline float EffectRandomEntry(uint32_t cursor) { return core::g_random_float_table->entries[cursor & kEffectRandomMask]; }

inline float EffectRandomDraw() {
  const uint32_t cursor = *kEffectRandomCursor;
  *kEffectRandomCursor = cursor + 1;
  return EffectRandomEntry(cursor);
}

}  // namespace tarn::render
