// The output layer's two worker threads as the layer records them: for slot 0 (the output thread)
// and slot 1 (the ambient layer's processing worker) the processor the thread runs on and whether
// it runs. Plain words without a lock: each flag has one writer at a time, the thread that starts
// or ends its worker.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::sound {

inline constexpr uint32_t kSoundOutputThreadSlot = 0;
inline constexpr uint32_t kSoundProcThreadSlot = 1;
inline constexpr uint32_t kSoundThreadSlotCount = 2;
inline constexpr uint32_t kSoundThreadDefaultProcessor = 4;

struct SoundOutThreadSlots {
  orvix::be<uint32_t> processor[kSoundThreadSlotCount];
  orvix::be<uint32_t> running[kSoundThreadSlotCount];  // 1 running, 0 not
};
static_assert(offsetof(SoundOutThreadSlots, processor) == 0 && offsetof(SoundOutThreadSlots, running) == 8);
static_assert(sizeof(SoundOutThreadSlots) == 16);

// Processor 4 for both slots, neither running.
void SoundOutThreadSlotsInit(uint32_t slots);
// The processor of slot 0 or 1; any other slot gives the default processor.
uint32_t SoundOutThreadSlotProcessor(uint32_t slots, uint32_t slot);
// The running flag of slot 0 or 1 becomes 1 (0); other slots change nothing.
void SoundOutThreadSlotSetRunning(uint32_t slots, uint32_t slot);
void SoundOutThreadSlotClearRunning(uint32_t slots, uint32_t slot);

}  // namespace tarn::sound
