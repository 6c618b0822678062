// The output layer's thread slots (sound_thread_slots.h) as one record for the whole program,
// made on first use; the first use is the output start on the manager's thread, so no lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/sound/output/sound_thread_slots.h"
#include "orvix/memory/byte_order.h"

namespace tarn::sound {

inline constexpr uint32_t kSoundSingletonBuilt = 1;  // bit 0 of a singleton's guard word

struct SoundOutThreadSlotsGlobal {
  SoundOutThreadSlots slots;
  orvix::be<uint32_t> guard;  // kSoundSingletonBuilt once the record has been made
};
static_assert(offsetof(SoundOutThreadSlotsGlobal, guard) == 16 && sizeof(SoundOutThreadSlotsGlobal) == 20);

extern bridge::PlacedGuestGlobal<SoundOutThreadSlotsGlobal> g_sound_out_thread_slots;

// The record's address; the first call makes it and registers its exit routine.
uint32_t SoundOutputSharedGet();

}  // namespace tarn::sound
