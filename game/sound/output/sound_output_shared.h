// The output layer's two records for the whole program, each made on first use: its thread slots
// (sound_thread_slots.h) and its engine id registry (sound_engine_ids.h). The first use is the
// output start on the manager's thread, so no lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/sound/output/sound_engine_ids.h"
#include "game/sound/output/sound_thread_slots.h"
#include "orvix/memory/byte_order.h"

namespace tarn::sound {

inline constexpr uint32_t kSoundSingletonBuilt = 1;  // bit 0 of a singleton's guard word

struct SoundOutThreadSlotsGlobal {
  SoundOutThreadSlots slots;
  orvix::be<uint32_t> guard;  // kSoundSingletonBuilt once the record has been made
};
static_assert(offsetof(SoundOutThreadSlotsGlobal, guard) == 16 && sizeof(SoundOutThreadSlotsGlobal) == 20);

struct SoundOutIdRegistryGlobal {
  SoundOutIdRegistry registry;
  orvix::be<uint32_t> guard;
};
static_assert(offsetof(SoundOutIdRegistryGlobal, guard) == 16 && sizeof(SoundOutIdRegistryGlobal) == 20);

extern bridge::PlacedGuestGlobal<SoundOutThreadSlotsGlobal> g_sound_out_thread_slots;
extern bridge::PlacedGuestGlobal<SoundOutIdRegistryGlobal> g_sound_out_id_registry;

// The records' addresses; the first call of each makes its record and registers its exit routine.
uint32_t SoundOutputSharedGet();
uint32_t SoundOutIdRegistryGet();

}  // namespace tarn::sound
