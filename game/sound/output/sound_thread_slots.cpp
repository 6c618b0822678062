/*
 * Keeps a processor number and a running flag for each of two slots; it only stores and reads
 * these words and neither starts, stops nor moves a thread.
 */
#include "game/sound/output/sound_thread_slots.h"

#include "game/core/guest_ref.h"

namespace tarn::sound {

namespace {

SoundOutThreadSlots& Slots(uint32_t slots) { return core::GuestRef<SoundOutThreadSlots>(slots); }

}  // namespace

void SoundOutThreadSlotsInit(uint32_t slots) {
  Slots(slots) = SoundOutThreadSlots{{kSoundThreadDefaultProcessor, kSoundThreadDefaultProcessor}, {0, 0}};
}

uint32_t SoundOutThreadSlotProcessor(uint32_t slots, uint32_t slot) {
  // The index is unsigned, so a negative value converted to it is large and fails this test too.
  if (slot >= kSoundThreadSlotCount) return kSoundThreadDefaultProcessor;
  return Slots(slots).processor[slot];
}

void SoundOutThreadSlotSetRunning(uint32_t slots, uint32_t slot) {
  if (slot < kSoundThreadSlotCount) Slots(slots).running[slot] = 1;
}

void SoundOutThreadSlotClearRunning(uint32_t slots, uint32_t slot) {
  if (slot < kSoundThreadSlotCount) Slots(slots).running[slot] = 0;
}

}  // namespace tarn::sound
