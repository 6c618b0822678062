#include "game/sound/output/sound_playlist_layer.h"

#include <atomic>

#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/api_a/sound_param_quads.h"
#include "game/sound/core/sound_play_params.h"
#include "game/sound/manager/sound_instance_slots.h"
#include "game/sound/manager/sound_manager_entries.h"
#include "game/sound/manager/sound_playback.h"
#include "game/sound/manager/sound_playback_start.h"
#include "orvix/registration/guest_function.h"

namespace tarn::sound {

namespace {

using core::GuestRef;

std::atomic<uint32_t> g_frames{0};

SoundPlayingPlaylist* Find(uint32_t list, uint32_t voice) {
  const uint32_t found = SoundPlaylistLayerFind(list, voice);
  return found == 0 ? nullptr : &GuestRef<SoundPlayingPlaylist>(found);
}

// The manager destroys a sound that has ended at its next update, so a sound it no longer lists
// has ended.
bool Sounding(const SoundPlayingPlaylist& p) {
  return SoundPlaybackIsListed(SoundEngineManagerRecordAddress(), p.sound);
}

// Unlinks and frees the playing playlist; its sound is the caller's to have stopped.
void Forget(uint32_t list, uint32_t voice) {
  for (uint32_t node = GuestRef<SoundList>(list).head; node != 0; node = GuestRef<SoundListNode>(node).next) {
    if (GuestRef<SoundListNode>(node).payload != voice) continue;
    SoundListUnlink(list, node);
    SoundHeapFree(voice);
    return;
  }
}

// An answer of 0 (the sound has ended) takes the playing playlist off the list.
int32_t Answer(uint32_t list, uint32_t voice, uint32_t result) {
  if (result == 0) Forget(list, voice);
  return result != 0 ? 1 : 0;
}

}  // namespace

void SoundPlaylistListConstruct(uint32_t list) { GuestRef<SoundList>(list) = SoundList{}; }

void SoundPlaylistListRelease(uint32_t list) {
  for (uint32_t node = GuestRef<SoundList>(list).head; node != 0; node = GuestRef<SoundListNode>(node).next) {
    const uint32_t voice = GuestRef<SoundListNode>(node).payload;
    if (Sounding(GuestRef<SoundPlayingPlaylist>(voice))) SoundMgrVoiceStop(GuestRef<SoundPlayingPlaylist>(voice).sound);
    SoundHeapFree(voice);
  }
  SoundListFreeAll(list);
}

uint32_t SoundPlaylistLayerStart(uint32_t list, uint32_t owner, uint32_t node, uint32_t params, uint32_t a,
                                 uint32_t b) {
  const uint32_t playlist = SoundHeapAlloc(sizeof(SoundPlayingPlaylist));
  if (playlist == 0) return kSoundStartFailed;
  // The manager's sound reads a node reference, as every start through its entries does.
  const uint32_t sound = SoundMgrVoiceStart(node, params, a, b, 0);
  if (sound == kSoundStartFailed) {
    SoundHeapFree(playlist);
    return kSoundStartFailed;
  }
  GuestRef<SoundPlayingPlaylist>(playlist) =
      SoundPlayingPlaylist{node, owner, sound, 0, 0, GuestRef<SoundPlayParams>(params).level};
  if (SoundListAppendB(list, playlist) == 0) {
    SoundMgrVoiceStop(sound);
    SoundHeapFree(playlist);
    return kSoundStartFailed;
  }
  return playlist;
}

uint32_t SoundPlaylistLayerFind(uint32_t list, uint32_t voice) {
  for (uint32_t node = GuestRef<SoundList>(list).head; node != 0; node = GuestRef<SoundListNode>(node).next) {
    if (GuestRef<SoundListNode>(node).payload == voice) return voice;
  }
  return 0;
}

void SoundPlaylistLayerUpdate(uint32_t) { g_frames.fetch_add(1, std::memory_order_relaxed); }

uint32_t SoundPlaylistLayerFrames() { return g_frames.load(std::memory_order_relaxed); }

int32_t SoundPlaylistLayerSetLevel(uint32_t list, uint32_t voice, uint32_t params, uint32_t, uint32_t items) {
  SoundPlayingPlaylist* p = Find(list, voice);
  if (p == nullptr) return 0;
  p->level_updates = p->level_updates + 1;
  p->level = GuestRef<SoundPlayParams>(params).level;
  return Answer(list, voice, Sounding(*p) ? SoundMgrVoiceSetLevel(p->sound, params, items) : 0);
}

void SoundPlaylistLayerPause(uint32_t list, uint32_t voice) {
  SoundPlayingPlaylist* p = Find(list, voice);
  if (p == nullptr) return;
  p->paused = 1;
  if (Sounding(*p)) SoundMgrInstancePauseEntry(p->sound);
}

void SoundPlaylistLayerResume(uint32_t list, uint32_t voice) {
  SoundPlayingPlaylist* p = Find(list, voice);
  if (p == nullptr) return;
  p->paused = 0;
  if (Sounding(*p)) SoundMgrInstanceResumeEntry(p->sound);
}

void SoundPlaylistLayerStop(uint32_t list, uint32_t voice) {
  const SoundPlayingPlaylist* p = Find(list, voice);
  if (p == nullptr) return;
  if (Sounding(*p)) SoundMgrVoiceStop(p->sound);
  Forget(list, voice);
}

float SoundPlaylistLayerFloat(uint32_t list, uint32_t voice) {
  const SoundPlayingPlaylist* p = Find(list, voice);
  if (p == nullptr || !Sounding(*p)) return kSoundUnsetMarker;
  return SoundMgrPlaybackTimeEntry(p->sound);
}

int32_t SoundPlaylistLayerSixthOp(uint32_t list, uint32_t voice, uint32_t argument) {
  const SoundPlayingPlaylist* p = Find(list, voice);
  if (p == nullptr) return 0;
  if (!Sounding(*p)) return Answer(list, voice, 0);
  return Answer(list, voice, SoundMgrPlaybackUpdateEntry(p->sound, argument == 0 ? SoundNoRequestPair() : argument));
}

// The entries' timelines are delivered by the player as it moves on, and the type-5 node has none
// of its own to flush: the status is whether the sound still plays.
int32_t SoundPlaylistLayerQuery(uint32_t list, uint32_t voice, uint32_t) {
  const SoundPlayingPlaylist* p = Find(list, voice);
  if (p == nullptr) {
    SoundSlotFlagSettle(8);
    return 0;
  }
  return Sounding(*p) ? 1 : 0;
}

// The output layer's two setting words name these; no work is given for them, so the layer may
// rely on a call returning at once and changing nothing.
void SoundPlaylistLayerCallbackA(uint32_t) {}
TARN_GUEST_FUNCTION(SoundPlaylistLayerCallbackA);

void SoundPlaylistLayerCallbackB(uint32_t) {}
TARN_GUEST_FUNCTION(SoundPlaylistLayerCallbackB);

}  // namespace tarn::sound
