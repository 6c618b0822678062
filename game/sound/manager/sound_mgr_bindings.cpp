#include "game/sound/manager/sound_mgr_bindings.h"

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "game/core/guest_ref.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/manager/sound_mgr_device_calls.h"
#include "game/sound/manager/sound_playback.h"
#include "game/sound/manager/sound_slot_params.h"
#include "game/sound/output/sound_node_calls.h"
#include "game/sound/output/sound_out_node.h"
#include "game/sound/output/sound_output_ops.h"
#include "game/sound/output/sound_voice_object.h"
#include "game/sound/sound_engine_globals.h"
#include "orvix/registration/guest_function.h"

namespace tarn::sound {

namespace {

using core::GuestRecordOrNull;
using core::GuestRef;

constexpr uint32_t kCreateFailed = 0xFFFFFFFF;

// The playback object's source of stream i (its slot 10), or 0.
uint32_t StreamSource(uint32_t object, uint32_t stream) {
  const uint32_t target = SoundOutSlotTarget(object, kSoundNodeSlotTrackOutput);
  return target != 0 ? bridge::GuestInvoke<uint32_t>(target, object, stream) : 0;
}

uint32_t PlatformVoiceCreate(uint32_t source, uint32_t description_word, uint32_t priority) {
  const uint32_t op = SoundMgrDeviceOp(kSoundOutputSlotStreamCreate);
  if (op == 0) return kSoundMgrNoPlatformVoice;
  return bridge::GuestInvoke<uint32_t>(op, SoundMgrDevice(), source, description_word, priority);
}

void PlatformVoiceSettings(uint32_t handle, uint32_t settings, uint32_t element) {
  if (const uint32_t op = SoundMgrDeviceOp(kSoundOutputSlotStreamSetParams); op != 0) {
    bridge::GuestInvoke<void>(op, SoundMgrDevice(), handle, settings, element);
  }
}

uint32_t ElementAddress(const SoundPlaybackVoice& b, uint32_t i) {
  return b.routes + i * uint32_t(sizeof(SoundSlotRoute));
}

// The element array lies whole in guest memory: its count cannot wrap the address.
bool ElementsReadable(const SoundPlaybackVoice& b) {
  const uint32_t count = b.slot_count;
  if (count == 0) return true;
  if (b.routes == 0 || count > UINT32_MAX / sizeof(SoundSlotRoute)) return false;
  return uint32_t(b.routes) <= UINT32_MAX - (count * uint32_t(sizeof(SoundSlotRoute)) - 1);
}

uint32_t KeyZeroCount(const SoundPlaybackVoice& b) {
  uint32_t n = 0;
  for (uint32_t i = 0; i < b.slot_count; ++i) {
    if (GuestRef<SoundSlotRoute>(ElementAddress(b, i)).through_voice == 0) ++n;
  }
  return n;
}

}  // namespace

uint32_t SoundMgrBindingConnect(uint32_t state, uint32_t binding, uint32_t description, uint32_t settings,
                                uint32_t priority) {
  const SoundPlaybackVoice* b = GuestRecordOrNull<SoundPlaybackVoice>(binding);
  if (b == nullptr || !ElementsReadable(*b)) return 0;
  const uint32_t settings_count = b->direct_slot_count;
  if (settings_count != 0 && settings == 0) return 0;
  // Each key-0 element takes the next settings block: more of them than blocks would read past
  // the request's entries.
  if (KeyZeroCount(*b) > settings_count) return 0;
  const uint32_t object = b->voice_object;
  const uint32_t mixer = GuestRef<SoundEngineManager>(state).mixer;
  const be<uint32_t>* description_word = GuestRecordOrNull<be<uint32_t>>(description);
  const uint32_t word = description_word != nullptr ? uint32_t(*description_word) : 0;
  uint32_t cursor = settings;
  for (uint32_t i = 0; i < b->slot_count; ++i) {
    const uint32_t element = ElementAddress(*b, i);
    SoundSlotRoute& e = GuestRef<SoundSlotRoute>(element);
    const uint32_t source = StreamSource(object, i);
    if (source == 0) return 0;
    if (e.through_voice != 0) {
      const int32_t handle = SoundOutCallAddSource(mixer, source);
      e.handle = uint32_t(handle);
      if (handle == -1) return 0;
      continue;
    }
    const uint32_t handle = PlatformVoiceCreate(source, word, priority);
    e.handle = handle;
    if (handle == kSoundMgrNoPlatformVoice) return 0;
    PlatformVoiceSettings(handle, cursor, element);
    cursor += kSoundMgrSettingsBlockBytes;
  }
  return 1;
}

uint32_t SoundMgrBindingAcquire(uint32_t state, uint32_t binding, uint32_t description, uint32_t settings,
                                uint32_t priority) {
  SoundPlaybackVoice* b = GuestRecordOrNull<SoundPlaybackVoice>(binding);
  if (b == nullptr || b->voice_object == 0) return 0;
  if (SoundMgrBindingConnect(state, binding, description, settings, priority) != 0) {
    b->state = 1;
    return 1;
  }
  SoundPlaybackRoutesRelease(state, binding);
  return 0;
}

uint32_t SoundMgrOpsCreate(uint32_t sound, uint32_t description, uint32_t settings, uint32_t priority,
                           uint32_t may_virtualise, uint32_t params) {
  const SoundLockBScope lock;
  if (!lock) return kCreateFailed;
  const uint32_t manager = SoundEngineManagerRecordAddress();
  if (sound != 0) {
    // The user word is the scheduler's copy: a sound no longer listed is never read.
    if (!SoundPlaybackIsListed(manager, sound)) return kCreateFailed;
    const SoundPlayback& s = GuestRef<SoundPlayback>(sound);
    if (s.has_voice_part != 0) {
      const uint32_t binding = sound + uint32_t(offsetof(SoundPlayback, voice));
      return SoundMgrBindingAcquire(manager, binding, description, settings, priority) != 0 ? sound
                                                                                           : kCreateFailed;
    }
  }
  const be<uint32_t>* word = GuestRecordOrNull<be<uint32_t>>(description);
  return uint32_t(SoundOutputVoiceStart(word != nullptr ? uint32_t(*word) : 0, settings, priority, may_virtualise,
                                        params));
}
TARN_GUEST_FUNCTION(SoundMgrOpsCreate);

}  // namespace tarn::sound
