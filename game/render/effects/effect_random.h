// The effect system's draws from the core's table of 2048 random floats: a draw reads the entry at
// the cursor masked to the table and advances the cursor, which counts every draw.
#pragma once

#include <cstdint>
#include <mutex>

#include "bridge/guest_global.h"
#include "game/core/core_math.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

inline constexpr uint32_t kEffectRandomMask = core::kRandomFloatCount - 1;
inline constexpr bridge::GuestGlobal<orvix::be<uint32_t>> kEffectRandomCursor{0x828F133C};  // EffectRandomCursor

inline float EffectRandomEntry(uint32_t cursor) { return core::g_random_float_table->entries[cursor & kEffectRandomMask]; }

// The spawn queue's flush and the particles' emission draw from the cursor on different job
// threads in one frame: a run of draws that reads the cursor and stores it back holds this lock
// (recursive: a spawn inside a run draws too).
inline std::recursive_mutex& EffectRandomLock() {
  static std::recursive_mutex lock;
  return lock;
}

inline float EffectRandomDraw() {
  std::lock_guard hold(EffectRandomLock());
  const uint32_t cursor = *kEffectRandomCursor;
  *kEffectRandomCursor = cursor + 1;
  return EffectRandomEntry(cursor);
}

}  // namespace tarn::render
