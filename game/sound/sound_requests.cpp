#include "game/sound/sound_requests.h"

#include <algorithm>

#include "bridge/guest_function.h"
#include "game/characters/sound_filter_effects.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/sound/sound_front_end.h"
#include "orvix/sound/sound_engine.h"

namespace tarn::sound {

bridge::PlacedGuestGlobal<be<uint32_t>> g_sound_listener_list{"sound.listener_list"};

namespace {

// The manager while it takes requests, else nullptr.
SoundManager* Enabled(uint32_t manager) {
  SoundManager* m = core::GuestRecordOrNull<SoundManager>(manager);
  return m != nullptr && m->enabled != 0 ? m : nullptr;
}

void Log(SoundManager& m, SoundRequestKind kind, uint32_t subject, uint32_t object, uint32_t handle, float gain,
         uint8_t a, uint8_t b) {
  SoundRequestLog& log = m.request_log;
  const uint32_t n = log.count;
  if (n < kSoundRequestLogCapacity) {
    const int32_t depth = core::GuestRef<orvix::console::GuestCriticalSection>(g_sound_lock.address()).recursion_count;
    const uint8_t lock_depth = uint8_t(std::clamp<int32_t>(depth, 0, UINT8_MAX));
    log.requests[n] = SoundRequest{uint32_t(kind), subject, object, handle, gain, a, b, lock_depth, 0};
  } else if (n == kSoundRequestLogCapacity) {
    ORVIX_LOG_WARN(core::CoreLog(), "sound requests: the log holds {}; later ones are counted only", n);
  }
  if (n != UINT32_MAX) log.count = n + 1;
}

bool Playing(const SoundChannel& c) { return c.handle != 0 && orvix::sound::SoundEngineIsPlaying(c.handle); }

}  // namespace

uint8_t SoundChannelActive(uint32_t manager, uint32_t object, uint32_t sound) {
  if (sound == 0) return 0;
  SoundLockScope lock;
  const SoundManager* m = Enabled(manager);
  if (m == nullptr) return 0;
  for (const SoundChannel& c : m->channels) {
    if (c.object == object && c.sound == sound && Playing(c)) return 1;
  }
  return 0;
}
TARN_GUEST_FUNCTION(SoundChannelActive);

uint32_t SoundChannelOpen(uint32_t manager, uint32_t sound, uint8_t a, uint8_t b, uint32_t object, float gain) {
  SoundLockScope lock;
  SoundManager* m = Enabled(manager);
  if (m == nullptr) return 0;
  SoundChannel* free = nullptr;
  for (SoundChannel& c : m->channels) {
    if (!Playing(c)) {
      free = &c;
      break;
    }
  }
  uint32_t handle = 0;
  if (free == nullptr) {
    ORVIX_LOG_WARN(core::CoreLog(), "SoundChannelOpen: all {} channels play; sound {:#x} is not opened",
                   kSoundChannelCount, sound);
  } else {
    handle = orvix::sound::SoundEngineStart();
    *free = SoundChannel{object, sound, handle, gain, a, b, {}};
  }
  Log(*m, SoundRequestKind::kChannel, sound, object, handle, gain, a, b);
  return handle;
}
TARN_GUEST_FUNCTION(SoundChannelOpen);

void SoundVoiceCreate(uint32_t manager, uint32_t sound, uint8_t a, uint8_t b, uint32_t object, float gain) {
  SoundLockScope lock;
  SoundManager* m = Enabled(manager);
  if (m == nullptr) return;
  SoundManagerEntry* entry = nullptr;
  for (SoundManagerEntry& e : m->entries) {
    if (e.owner == 0) {
      entry = &e;
      break;
    }
  }
  uint32_t voice = 0;
  if (entry == nullptr) {
    ORVIX_LOG_WARN(core::CoreLog(), "SoundVoiceCreate: all {} voice entries are taken; sound {:#x} is not played",
                   kSoundManagerEntryCount, sound);
  } else {
    voice = orvix::sound::SoundEngineStart();
    entry->owner = object;
    entry->voice = voice;
  }
  Log(*m, SoundRequestKind::kVoice, sound, object, voice, gain, a, b);
}
TARN_GUEST_FUNCTION(SoundVoiceCreate);

void SoundEntryStop(uint32_t manager, uint32_t handle, float fade_time) {
  if (handle == 0) return;
  SoundLockScope lock;
  SoundManager* m = Enabled(manager);
  if (m == nullptr) return;
  for (SoundChannel& c : m->channels) {
    if (c.handle != handle) continue;
    orvix::sound::SoundEngineStop(handle, fade_time);
    c = SoundChannel{};
    return;
  }
}
TARN_GUEST_FUNCTION(SoundEntryStop);

void SoundEmitterRequest(uint32_t manager, uint32_t request, uint32_t object) {
  SoundLockScope lock;
  if (SoundManager* m = Enabled(manager); m != nullptr) {
    Log(*m, SoundRequestKind::kEmitter, request, object, 0, 0.0f, 0, 0);
  }
}
TARN_GUEST_FUNCTION(SoundEmitterRequest);

void SoundEffectFactoryRegister(uint32_t manager) {
  SoundLockScope lock;
  SoundManager* m = Enabled(manager);
  if (m == nullptr || m->effects_registered != 0) return;
  characters::SoundFilterEffectClassesInit();
  orvix::sound::SoundEngineEffectFactoryAdd(TARN_GUEST_ADDRESS(SoundFilterEffect4Create),
                                            TARN_GUEST_ADDRESS(SoundFilterEffectDestroy));
  orvix::sound::SoundEngineEffectFactoryAdd(TARN_GUEST_ADDRESS(SoundFilterEffect1Create),
                                            TARN_GUEST_ADDRESS(SoundFilterEffectDestroy));
  m->effects_registered = 1;
}
TARN_GUEST_FUNCTION(SoundEffectFactoryRegister);

}  // namespace tarn::sound
