// The wait timer of script threads: a thread calls it every frame until the wait has run out.
#pragma once

#include <cstdint>

namespace tarn::natives {

// The level at or below which a wait has run out.
inline constexpr float kWaitExpiry = 0.0f;

// 1 when the thread's wait (its float argument 0, in seconds) has run out, else 0. On its first
// call the native claims one pool word for the thread (its wait slot) and keeps the remaining time
// there; the time advances by the clamped frame step unless the world is paused. Without a free
// word nothing is kept and every call starts again from the argument; outside a delivery there is
// no thread and no slot is claimed.
uint32_t NativeWaitElapsed();

}  // namespace tarn::natives
