/*
 * Turns two stored mute flags into bus levels. Each setter holds the sound lock while it stores
 * its own flag and recomputes both levels from the pair, so the outcome depends on the flags held,
 * not on the order they were set in.
 */
#include "game/sound/sound_mute.h"

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/sound/core/sound_timer.h"
#include "game/sound/sound_front_end.h"
#include "game/sound/sound_levels.h"

namespace tarn::sound {

namespace {

void BusLevelApply(uint32_t manager, uint32_t bus, float level) {
  SoundBusRecord& b = core::GuestRef<SoundManager>(manager).buses[bus];
  // The stored level decides whether the engine is called, so it must be written after each send;
  // a stale one would make a later change back look like no change.
  if (float(b.level) == level) return;
  SoundBusLevelSet(manager, bus, level);
  core::GuestRef<SoundManager>(manager).buses[bus].level = level;
}

void MuteLevelsApply(uint32_t manager) {
  const SoundManager& m = core::GuestRef<SoundManager>(manager);
  const bool system = m.system_mute != 0;
  const bool script = m.script_mute != 0;
  // Any nonzero flag counts as set. With system 0 and script going from 1 to 0, a drops from
  // kSoundZero to -96 while b stays at kSoundZero, so only bus 1 needs a send.
  const float a = system || !script ? kSoundMuteLevel : kSoundZero;
  const float b = system ? kSoundMuteLevel : kSoundZero;
  BusLevelApply(manager, kSoundMuteBusA, a);
  BusLevelApply(manager, kSoundMuteBusB, b);
}

}  // namespace

void SoundScriptMuteSet(uint32_t, uint8_t flag) {
  SoundLockScope lock;
  const uint32_t manager = *g_sound_manager;
  if (manager == 0) return;
  core::GuestRef<SoundManager>(manager).script_mute = flag;
  MuteLevelsApply(manager);
}
TARN_GUEST_FUNCTION(SoundScriptMuteSet);

void SoundSystemMuteSet(uint32_t, uint8_t flag) {
  SoundLockScope lock;
  const uint32_t manager = *g_sound_manager;
  if (manager == 0) return;
  core::GuestRef<SoundManager>(manager).system_mute = flag;
  MuteLevelsApply(manager);
}
TARN_GUEST_FUNCTION(SoundSystemMuteSet);

}  // namespace tarn::sound
