#include "game/sound/manager/sound_playback_voice.h"

#include "game/sound/manager/sound_mgr_bindings.h"

#include <cstddef>

#include "game/core/guest_ref.h"
#include "game/sound/manager/sound_instance_registry.h"
#include "game/sound/manager/sound_node_copies.h"
#include "game/sound/manager/sound_playback_start.h"
#include "orvix/registration/guest_function.h"
#include "game/sound/api_a/sound_param_quads.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/core/sound_play_params.h"
#include "game/sound/manager/sound_event_list.h"
#include "game/sound/manager/sound_mgr_chain_sound.h"
#include "game/sound/manager/sound_mgr_voice_ops.h"
#include "game/sound/manager/sound_mix_level.h"
#include "game/sound/manager/sound_mgr_sequence_sound.h"
#include "game/sound/manager/sound_playback.h"
#include "game/sound/manager/sound_slot_params.h"
#include "game/sound/output/sound_node_calls.h"
#include "game/sound/output/sound_out_node.h"
#include "game/sound/output/sound_out_requests.h"
#include "game/sound/output/sound_wave_voice.h"
#include "game/sound/sound_engine_globals.h"

namespace tarn::sound {

namespace {

using core::GuestRef;

constexpr uint32_t kMultiPartKind = 2;
constexpr uint32_t kType9Kind = 3;

SoundPlaybackVoice& Voice(uint32_t voice_part) { return GuestRef<SoundPlaybackVoice>(voice_part); }

SoundSlotRoute& Route(const SoundPlaybackVoice& v, uint32_t slot) {
  return GuestRef<SoundSlotRoute>(v.routes + slot * uint32_t(sizeof(SoundSlotRoute)));
}

bool HandleSet(const SoundSlotRoute& r) {
  return r.through_voice == 0 ? r.handle != kSoundRouteNoSend : r.handle != kSoundRouteNoHandle;
}

bool FirstRouteHeld(const SoundPlaybackVoice& v) { return v.slot_count != 0 && HandleSet(Route(v, 0)); }

uint32_t VoicePartOf(uint32_t playback) { return playback + uint32_t(offsetof(SoundPlayback, voice)); }

// The manager's own playback with a voice part: true for a listed one. A pointer the list does
// not hold is stale and is never read.
bool ListedWithVoicePart(uint32_t manager, uint32_t playback, bool& stale) {
  stale = false;
  if (playback == 0) return false;
  if (!SoundPlaybackIsListed(manager, playback)) {
    stale = true;
    return false;
  }
  return GuestRef<SoundPlayback>(playback).has_voice_part != 0;
}

}  // namespace

void SoundPlaybackVoiceRelease(uint32_t manager, uint32_t voice_part) {
  SoundPlaybackVoice& v = Voice(voice_part);
  const uint32_t object = v.voice_object;
  if (object == 0) return;
  if (v.kind == kMultiPartKind) SoundMgrSequenceRelease(object);
  if (FirstRouteHeld(v)) SoundPlaybackRoutesRelease(manager, voice_part);
  SoundOutVoiceCallDelete(object, kSoundOutDeleteFree);
  v.voice_object = 0;
  v.state = kSoundVoicePartIdle;
}

uint32_t SoundPlaybackVoicePoll(uint32_t manager, uint32_t voice_part) {
  SoundPlaybackVoice& v = Voice(voice_part);
  uint32_t alive = v.state != kSoundVoicePartIdle ? 1 : 0;
  if (v.voice_object != 0) {
    // A playback object has ended once any of its streams has.
    if (SoundOutVoiceBaseAnyEnded(v.voice_object) != 0) {
      alive = 0;
    } else if (alive != 0) {
      return 1;
    }
  } else {
    alive = 0;
  }
  SoundPlaybackVoiceRelease(manager, voice_part);
  return alive;
}

// A direct slot's record goes to its platform voice at the device, which places it anew; a
// playback object takes its through-voice slots' settings at its build.
uint32_t SoundPlaybackSlotApply(uint32_t manager, uint32_t voice_part, uint32_t params, uint32_t slot) {
  if (SoundPlaybackVoicePoll(manager, voice_part) == 0) return 0;
  const SoundPlaybackVoice& v = Voice(voice_part);
  if (params == 0 || slot >= v.slot_count) return 1;
  const SoundSlotRoute& r = Route(v, slot);
  if (r.through_voice == 0 && r.handle != kSoundRouteNoSend) {
    SoundMgrPlatformVoiceSettings(r.handle, params, v.routes + slot * uint32_t(sizeof(SoundSlotRoute)));
  }
  return 1;
}

uint32_t SoundMgrInstanceIsDone(uint32_t, uint32_t playback) {
  const SoundPlaybackVoice& v = GuestRef<SoundPlayback>(playback).voice;
  if (v.voice_object == 0) return 1;
  return v.state == kSoundVoicePartFinished ? 1 : 0;
}

namespace {

SoundEngineManager& Manager(uint32_t manager) { return GuestRef<SoundEngineManager>(manager); }
uint32_t VoiceManagerOf(uint32_t manager) { return manager + uint32_t(offsetof(SoundEngineManager, scheduler)); }

// A playback whose voice part is played by its voice object rather than the voice manager.
bool ThroughVoiceObject(const SoundPlayback& p) { return p.has_voice_part != 0 && p.voice.direct_slot_count == 0; }

void PauseOrResume(uint32_t manager, uint32_t playback, bool pause) {
  const SoundLockBScope lock;
  if (!lock || Manager(manager).started == 0 || !SoundPlaybackIsListed(manager, playback)) return;
  SoundPlayback& p = GuestRef<SoundPlayback>(playback);
  if (ThroughVoiceObject(p)) {
    if (p.voice.voice_object == 0) return;
    if (pause) {
      SoundMgrBindingHold(manager, VoicePartOf(playback));
    } else {
      SoundMgrBindingUnhold(manager, VoicePartOf(playback));
    }
  } else if (p.request != kSoundPlaybackNoRequest) {
    if (pause) {
      SoundOutRequestHold(VoiceManagerOf(manager), p.request);
    } else {
      SoundOutRequestUnhold(VoiceManagerOf(manager), p.request);
    }
  }
}

}  // namespace

void SoundMgrInstancePause(uint32_t manager, uint32_t playback) { PauseOrResume(manager, playback, true); }
void SoundMgrInstanceResume(uint32_t manager, uint32_t playback) { PauseOrResume(manager, playback, false); }

namespace {

// A playback object is one player: each of the three queries asks whether it still plays, which
// it does until it is stopped. A voice chain answers for the part the query names (its sends A
// and B, C, D).
uint32_t InstanceQuery(uint32_t manager, uint32_t playback, uint32_t part) {
  const SoundLockBScope lock;
  if (!lock || Manager(manager).started == 0 || !SoundPlaybackIsListed(manager, playback)) return 0;
  const SoundPlayback& p = GuestRef<SoundPlayback>(playback);
  if (p.voice.voice_object == 0) return 0;
  if (const uint32_t chain = SoundMgrChainOf(manager, playback)) return SoundMgrChainSendPlaying(chain, part);
  return p.voice.state != kSoundVoicePartIdle ? 1 : 0;
}

}  // namespace

uint32_t SoundMgrInstanceCheck(uint32_t manager, uint32_t playback) {
  return InstanceQuery(manager, playback, kSoundMgrChainSendsAB);
}
uint32_t SoundMgrInstanceCheckB(uint32_t manager, uint32_t playback) {
  return InstanceQuery(manager, playback, kSoundMgrChainSendC);
}
uint32_t SoundMgrInstanceCheckC(uint32_t manager, uint32_t playback) {
  return InstanceQuery(manager, playback, kSoundMgrChainSendD);
}

uint32_t SoundPlaybackVoiceControl(uint32_t manager, uint32_t playback, uint32_t control) {
  const SoundLockBScope lock;
  if (!lock || Manager(manager).started == 0 || !SoundPlaybackIsListed(manager, playback)) return 0;
  const uint32_t object = GuestRef<SoundPlayback>(playback).voice.voice_object;
  if (object == 0) return 0;
  // Only a voice chain has parts to halt (control 0: its tone and effect) or reset (1 and 2: its
  // sends C and D); any other playback object plays on until it ends.
  if (const uint32_t chain = SoundMgrChainOf(manager, playback)) SoundMgrChainSendReset(chain, control);
  if (SoundOutVoiceBaseAnyEnded(object) == 0) return 1;
  SoundPlaybackStopAndDestroy(manager, playback);
  return 0;
}

float SoundPlaybackCurrentTime(uint32_t manager, uint32_t playback) {
  const SoundLockBScope lock;
  if (!lock || Manager(manager).started == 0 || !SoundPlaybackIsListed(manager, playback)) return kSoundUnsetMarker;
  const SoundPlayback& p = GuestRef<SoundPlayback>(playback);
  if (!ThroughVoiceObject(p)) {
    return p.request != kSoundPlaybackNoRequest ? SoundOutRequestQueryFloat(VoiceManagerOf(manager), p.request)
                                                : kSoundUnsetMarker;
  }
  if (p.voice.voice_object == 0) return kSoundUnsetMarker;
  return SoundOutVoiceCall<float>(p.voice.voice_object, kSoundNodeSlotGetTime);
}

namespace {

// The sound itself is a bound sound's voice handle; any other handle is a platform voice holder.
bool BoundVoice(uint32_t manager, uint32_t voice, uint32_t sound, bool& stale) {
  return ListedWithVoicePart(manager, sound, stale) && voice == sound;
}

bool HolderVoice(uint32_t voice) {
  return voice != 0 && voice != kSoundOutVoiceRefused && voice != kSoundOutNoVoice;
}

// Each direct slot takes the next settings block of the run (none: the voice is only polled); a
// slot whose voice has gone keeps no handle for a later release to free.
uint32_t DeliverDirectSlots(uint32_t manager, uint32_t voice_part, uint32_t entries) {
  if (entries == 0) return SoundPlaybackVoicePoll(manager, voice_part);
  uint32_t result = 0;
  uint32_t cursor = entries;
  for (uint32_t i = 0; i < Voice(voice_part).slot_count; ++i) {
    if (Route(Voice(voice_part), i).through_voice != 0) continue;
    if (SoundPlaybackSlotApply(manager, voice_part, cursor, i) != 0) {
      result = 1;
    } else if (Voice(voice_part).routes != 0) {
      Route(Voice(voice_part), i).handle = kSoundRouteNoSend;
    }
    cursor += kSoundMgrSettingsBlockBytes;
  }
  return result;
}

}  // namespace

void SoundCbVoiceStop(uint32_t voice, uint32_t sound, uint32_t immediate) {
  const SoundLockBScope lock;
  if (!lock) return;
  const uint32_t manager = SoundEngineManagerRecordAddress();
  bool stale = false;
  if (BoundVoice(manager, voice, sound, stale)) {
    const uint32_t voice_part = VoicePartOf(sound);
    SoundPlaybackVoice& v = Voice(voice_part);
    if (immediate != 0) {
      SoundPlaybackVoiceRelease(manager, voice_part);
      return;
    }
    // A chain is halted: its tone and effect stop.
    if (v.kind == kType9Kind && v.voice_object != 0) SoundMgrChainSendReset(v.voice_object, kSoundMgrChainSendsAB);
    v.state = kSoundVoicePartFinished;
    if (FirstRouteHeld(v)) SoundPlaybackRoutesRelease(manager, voice_part);
    return;
  }
  if (!stale && HolderVoice(voice)) SoundOutVoiceHolderStop(voice);
}

uint32_t SoundCbVoiceIsPlaying(uint32_t voice, uint32_t sound) {
  const SoundLockBScope lock;
  if (!lock) return 0;
  const uint32_t manager = SoundEngineManagerRecordAddress();
  bool stale = false;
  if (BoundVoice(manager, voice, sound, stale)) return SoundPlaybackVoicePoll(manager, VoicePartOf(sound));
  return !stale && HolderVoice(voice) ? SoundOutVoiceHolderPoll(voice) : 0;
}

uint32_t SoundCbSlotParams(uint32_t voice, uint32_t sound, uint32_t entries, uint32_t record) {
  const SoundLockBScope lock;
  if (!lock) return 0;
  const uint32_t manager = SoundEngineManagerRecordAddress();
  bool stale = false;
  if (BoundVoice(manager, voice, sound, stale)) return DeliverDirectSlots(manager, VoicePartOf(sound), entries);
  if (stale || !HolderVoice(voice) || sound == 0 || !SoundPlaybackIsListed(manager, sound)) return 0;
  // The platform voice plays the request's first entry, changed by its parameter record: the new
  // ones when the update hands them over.
  const uint32_t request = GuestRef<SoundPlayback>(sound).request;
  if (request == kSoundPlaybackNoRequest) return 0;
  const SoundOutVoiceRequest& r = GuestRef<SoundOutVoiceRequest>(request);
  if (entries != 0 && record != 0) return SoundOutWaveVoiceUpdate(voice, entries, record);
  if (r.entry_count == 0 || r.entries == 0) return SoundOutVoiceHolderPoll(voice);
  return SoundOutWaveVoiceUpdate(voice, r.entries, request + uint32_t(offsetof(SoundOutVoiceRequest, params)));
}

TARN_GUEST_FUNCTION(SoundCbVoiceStop);
TARN_GUEST_FUNCTION(SoundCbSlotParams);

namespace {

uint32_t CbHoldOrUnhold(uint32_t voice, uint32_t sound, bool hold) {
  const SoundLockBScope lock;
  if (!lock) return 0;
  bool stale = false;
  if (BoundVoice(SoundEngineManagerRecordAddress(), voice, sound, stale)) {
    SoundPlaybackVoice& v = Voice(VoicePartOf(sound));
    if (v.voice_object == 0) return 0;
    const uint32_t manager = SoundEngineManagerRecordAddress();
    if (hold) {
      SoundMgrBindingHold(manager, VoicePartOf(sound));
    } else {
      SoundMgrBindingUnhold(manager, VoicePartOf(sound));
    }
    return 1;
  }
  if (stale || !HolderVoice(voice)) return 0;
  return hold ? SoundOutVoiceHolderHold(voice) : SoundOutVoiceHolderUnhold(voice);
}

}  // namespace

uint32_t SoundCbVoicePause(uint32_t voice, uint32_t sound) { return CbHoldOrUnhold(voice, sound, true); }
TARN_GUEST_FUNCTION(SoundCbVoicePause);
uint32_t SoundCbVoiceResume(uint32_t voice, uint32_t sound) { return CbHoldOrUnhold(voice, sound, false); }
TARN_GUEST_FUNCTION(SoundCbVoiceResume);

TARN_GUEST_FUNCTION(SoundCbVoiceIsPlaying);

uint32_t SoundCbVoiceQuery(uint32_t playback, uint32_t node_ref) {
  const SoundLockBScope lock;
  if (!lock) return 0;
  bool stale = false;
  if (ListedWithVoicePart(SoundEngineManagerRecordAddress(), playback, stale)) {
    const SoundPlayback& p = GuestRef<SoundPlayback>(playback);
    if (p.voice.kind > kMultiPartKind) {
      const uint32_t reg = SoundInstanceRegistryGet();
      // A group whose last entry has gone is freed while the playback still names it.
      if (p.voice.kind != kType9Kind || !SoundRegGroupIsListed(reg, p.group)) return 0;
      return SoundRegAnyKind(reg, p.group + uint32_t(offsetof(SoundRegGroup, members)));
    }
  }
  if (stale || node_ref == 0) return 0;
  return SoundNodeKindFlag(GuestRef<be<uint32_t>>(node_ref));
}
TARN_GUEST_FUNCTION(SoundCbVoiceQuery);

// The manager keeps one slot of the whole budget: every request takes slot 0.
uint32_t SoundCbVoiceCheck(uint32_t, uint32_t) { return 0; }
TARN_GUEST_FUNCTION(SoundCbVoiceCheck);

}  // namespace tarn::sound
