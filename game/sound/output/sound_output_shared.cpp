#include "game/sound/output/sound_output_shared.h"

#include "game/core/guest_ref.h"

namespace tarn::sound {

bridge::PlacedGuestGlobal<SoundOutputShared> g_sound_output_shared{"sound.output_shared"};

uint32_t SoundOutputSharedGet() {
  SoundOutputShared& s = *g_sound_output_shared;
  if (s.built == 0) {
    s.processor[0] = kSoundThreadDefaultProcessor;
    s.processor[1] = kSoundThreadDefaultProcessor;
    s.running[0] = 0;
    s.running[1] = 0;
    s.built = 1;
  }
  return g_sound_output_shared.address();
}

uint32_t SoundOutputThreadProcessor(uint32_t shared, uint32_t kind) {
  if (kind > kSoundProcThreadKind) return kSoundThreadDefaultProcessor;
  return core::GuestRef<SoundOutputShared>(shared).processor[kind];
}

void SoundOutputThreadMarkRunning(uint32_t shared, uint32_t kind) {
  if (kind <= kSoundProcThreadKind) core::GuestRef<SoundOutputShared>(shared).running[kind] = 1;
}

void SoundOutputThreadMarkStopped(uint32_t shared, uint32_t kind) {
  if (kind <= kSoundProcThreadKind) core::GuestRef<SoundOutputShared>(shared).running[kind] = 0;
}

}  // namespace tarn::sound
