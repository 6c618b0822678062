#include "game/sound/sound_requests.h"

#include <algorithm>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/characters/sound_filter_effects.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_effect_types.h"
#include "game/sound/api_a/sound_positional.h"
#include "game/sound/core/sound_instances.h"
#include "game/sound/core/sound_modes.h"
#include "game/sound/core/sound_process.h"
#include "game/sound/core/sound_timer.h"
#include "game/sound/sound_front_end.h"
#include "game/sound/sound_shuffle_bags.h"

namespace tarn::sound {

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

bool Playing(const SoundChannel& c) { return c.sound != 0 && SoundInstanceExists(int32_t(uint32_t(c.handle))) != 0; }

// An engine instance posted for the descriptor's sound id, keyed by the object; kSoundNoHandle
// when the descriptor names nothing that the engine finds or plays.
uint32_t Post(uint32_t sound, uint32_t object) {
  const auto* d = core::GuestRecordOrNull<SoundRequestDesc>(sound);
  if (d == nullptr || d->sound_id == kSoundNoHandle) return kSoundNoHandle;
  bridge::GuestStackFrame frame;
  const auto definition = frame.Local<be<uint32_t>>();
  SoundModeDispatchChecked(definition.address(), d->sound_id);
  if (*definition == 0) return kSoundNoHandle;
  const int32_t key = object == 0 ? -1 : int32_t(object);
  // No engine channel object is made for the manager's channels: the instance has no owner.
  return uint32_t(SoundEngineChannelOpen(key, 0, definition.address(), 0, kSoundZero, 0, kSoundChannelOpenWord));
}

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
  if (m == nullptr) return kSoundNoHandle;
  SoundChannel* free = nullptr;
  for (SoundChannel& c : m->channels) {
    if (!Playing(c)) {
      free = &c;
      break;
    }
  }
  uint32_t handle = kSoundNoHandle;
  if (free == nullptr) {
    ORVIX_LOG_WARN(core::CoreLog(), "SoundChannelOpen: all {} channels play; sound {:#x} is not opened",
                   kSoundChannelCount, sound);
  } else {
    SoundVariantBagsAdvance(manager);
    handle = Post(sound, object);
    *free = handle == kSoundNoHandle ? SoundChannel{} : SoundChannel{object, sound, handle, gain, a, b, {}};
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
  uint32_t voice = kSoundNoHandle;
  if (entry == nullptr) {
    ORVIX_LOG_WARN(core::CoreLog(), "SoundVoiceCreate: all {} voice entries are taken; sound {:#x} is not played",
                   kSoundManagerEntryCount, sound);
  } else if (voice = Post(sound, object); voice != kSoundNoHandle) {
    entry->owner = object;
    entry->voice = voice;
  }
  Log(*m, SoundRequestKind::kVoice, sound, object, voice, gain, a, b);
}
TARN_GUEST_FUNCTION(SoundVoiceCreate);

void SoundHandleStop(uint32_t handle, float fade_time) {
  SoundStopInstance(int32_t(handle), fade_time > kSoundZero ? fade_time : kSoundZero, 0);
}

void SoundEntryStop(uint32_t manager, uint32_t handle, float fade_time) {
  if (handle == kSoundNoHandle) return;
  SoundLockScope lock;
  SoundManager* m = Enabled(manager);
  if (m == nullptr) return;
  for (SoundChannel& c : m->channels) {
    if (c.sound == 0 || c.handle != handle) continue;
    SoundHandleStop(handle, fade_time);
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
  bridge::GuestStackFrame frame;
  const auto desc = frame.Local<SoundEffectTypeDesc>();
  const uint32_t creates[2] = {TARN_GUEST_ADDRESS(SoundFilterEffect4Create),
                                TARN_GUEST_ADDRESS(SoundFilterEffect1Create)};
  for (uint32_t i = 0; i < 2; ++i) {
    *desc = SoundEffectTypeDesc{creates[i], TARN_GUEST_ADDRESS(SoundFilterEffectDestroy)};
    const uint32_t handle = core::GuestFieldAddress<SoundManager>(manager, m->effect_types[i]);
    // A refusal leaves the earlier type in place; the next call registers both anew.
    if (int32_t(SoundEffectTypeRegister(desc.address(), handle)) < 0) return;
  }
  m->effects_registered = 1;
}
TARN_GUEST_FUNCTION(SoundEffectFactoryRegister);

}  // namespace tarn::sound
