#include "game/sound/output/sound_output_shared.h"

#include "bridge/guest_function.h"
#include "orvix/console/xstart.h"

namespace tarn::sound {

bridge::PlacedGuestGlobal<SoundOutThreadSlotsGlobal> g_sound_out_thread_slots{"sound.output_shared"};

// The record's life ends at exit: a use after that makes it afresh.
void SoundOutThreadSlotsExit() { g_sound_out_thread_slots->guard = g_sound_out_thread_slots->guard & ~kSoundSingletonBuilt; }
TARN_GUEST_FUNCTION(SoundOutThreadSlotsExit);

uint32_t SoundOutputSharedGet() {
  SoundOutThreadSlotsGlobal& g = *g_sound_out_thread_slots;
  const uint32_t slots = g_sound_out_thread_slots.address() + uint32_t(offsetof(SoundOutThreadSlotsGlobal, slots));
  if ((g.guard & kSoundSingletonBuilt) == 0) {
    g.guard = g.guard | kSoundSingletonBuilt;
    SoundOutThreadSlotsInit(slots);
    orvix::console::GuestAtexit(TARN_GUEST_ADDRESS(SoundOutThreadSlotsExit));
  }
  return slots;
}

}  // namespace tarn::sound
