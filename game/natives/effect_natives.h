// The script natives that ask for effects: queued for the frame's flush, or spawned at once.
#pragma once

#include <cstdint>

namespace tarn::natives {

// Queues a request of the current object (nothing for a marked object; a full queue counts the drop).
void NativeQueueEffectSpawn(uint32_t kind, uint32_t count, uint32_t value, uint32_t scale, uint32_t params);
// Sets the node and options word that every later queued request copies.
void NativeSetSpawnAttachment(uint32_t node, uint32_t options);
// Spawns into the pool at once.
void NativeSpawnEffectNow(uint32_t kind, uint32_t count, uint32_t value, uint32_t matrix, uint32_t scale,
                          uint32_t params);

}  // namespace tarn::natives
