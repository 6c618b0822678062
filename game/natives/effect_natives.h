// The script natives that ask for effects: queued for the frame's flush, or spawned at once.
#pragma once

#include <cstdint>

namespace tarn::natives {

// Queues a request of the current object (nothing for a marked object or a full queue).
void NativeEffectQueue(uint32_t kind, uint32_t count, uint32_t value, uint32_t scale, uint32_t params);
// Spawns into the pool at once.
void NativeEffectSpawnNow(uint32_t kind, uint32_t count, uint32_t value, uint32_t matrix, uint32_t scale,
                          uint32_t params);

}  // namespace tarn::natives
