#include "game/sound/apib/sound_api_b_lock.h"

#include "orvix/console/critical_section.h"

namespace tarn::sound {

bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_sound_api_b_lock{"sound.api_b_lock"};

SoundApiBLockScope::SoundApiBLockScope() : section_(*g_sound_api_b_lock) {
  if (section_ != 0) orvix::console::RtlEnterCriticalSection(section_);
}

SoundApiBLockScope::~SoundApiBLockScope() {
  if (section_ != 0) orvix::console::RtlLeaveCriticalSection(section_);
}

}  // namespace tarn::sound
