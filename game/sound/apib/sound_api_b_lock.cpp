/*
 * Each guard remembers at construction what it took and releases exactly that, so a lock made or
 * cleared while the scope is open cannot unbalance it.
 */
#include "game/sound/apib/sound_api_b_lock.h"

#include "game/sound/core/sound_locks.h"
#include "orvix/console/critical_section.h"

namespace tarn::sound {

bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_sound_api_b_lock{"sound.api_b_lock"};

SoundApiBLockScope::SoundApiBLockScope() : section_(*g_sound_api_b_lock) {
  if (section_ != 0) orvix::console::RtlEnterCriticalSection(section_);
}

SoundApiBLockScope::~SoundApiBLockScope() {
  if (section_ != 0) orvix::console::RtlLeaveCriticalSection(section_);
}

// SoundLockA is asked only once mutex A exists; otherwise held stays false.
SoundApiBEntryScope::MutexAHold::MutexAHold() : held(g_sound_lock_state->mutex_a != 0 && SoundLockA()) {}

SoundApiBEntryScope::MutexAHold::~MutexAHold() {
  if (held) SoundUnlockA();
}

}  // namespace tarn::sound
