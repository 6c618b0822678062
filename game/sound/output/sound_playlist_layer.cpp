#include "game/sound/output/sound_playlist_layer.h"

#include <atomic>

#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/api_a/sound_param_quads.h"
#include "game/sound/core/sound_play_params.h"
#include "orvix/registration/guest_function.h"

namespace tarn::sound {

namespace {

using core::GuestRef;

std::atomic<uint32_t> g_frames{0};

SoundPlayingPlaylist* Find(uint32_t list, uint32_t voice) {
  const uint32_t found = SoundPlaylistLayerFind(list, voice);
  return found == 0 ? nullptr : &GuestRef<SoundPlayingPlaylist>(found);
}

}  // namespace

void SoundPlaylistListConstruct(uint32_t list) { GuestRef<SoundList>(list) = SoundList{}; }

void SoundPlaylistListRelease(uint32_t list) {
  for (uint32_t node = GuestRef<SoundList>(list).head; node != 0; node = GuestRef<SoundListNode>(node).next)
    SoundHeapFree(GuestRef<SoundListNode>(node).payload);
  SoundListFreeAll(list);
}

uint32_t SoundPlaylistLayerStart(uint32_t list, uint32_t owner, uint32_t node, uint32_t params, uint32_t, uint32_t) {
  const uint32_t playlist = SoundHeapAlloc(sizeof(SoundPlayingPlaylist));
  if (playlist == 0) return 0xFFFFFFFF;
  GuestRef<SoundPlayingPlaylist>(playlist) =
      SoundPlayingPlaylist{node, owner, 1, 0, 0, GuestRef<SoundPlayParams>(params).level};
  if (SoundListAppendB(list, playlist) == 0) {
    SoundHeapFree(playlist);
    return 0xFFFFFFFF;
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

int32_t SoundPlaylistLayerSetLevel(uint32_t list, uint32_t voice, uint32_t params, uint32_t, uint32_t) {
  SoundPlayingPlaylist* p = Find(list, voice);
  if (p == nullptr) return 0;
  p->level_updates = p->level_updates + 1;
  p->level = GuestRef<SoundPlayParams>(params).level;
  if (p->playing != 0) return 1;
  // An ended playlist goes at the update that reports its end.
  SoundPlaylistLayerStop(list, voice);
  return 0;
}

void SoundPlaylistLayerPause(uint32_t list, uint32_t voice) {
  if (SoundPlayingPlaylist* p = Find(list, voice)) p->paused = 1;
}

void SoundPlaylistLayerResume(uint32_t list, uint32_t voice) {
  if (SoundPlayingPlaylist* p = Find(list, voice)) p->paused = 0;
}

void SoundPlaylistLayerStop(uint32_t list, uint32_t voice) {
  for (uint32_t node = GuestRef<SoundList>(list).head; node != 0; node = GuestRef<SoundListNode>(node).next) {
    if (GuestRef<SoundListNode>(node).payload != voice) continue;
    SoundListUnlink(list, node);
    SoundHeapFree(voice);
    return;
  }
}

float SoundPlaylistLayerFloat(uint32_t list, uint32_t voice) {
  return Find(list, voice) == nullptr ? kSoundUnsetMarker : 0.0f;
}

int32_t SoundPlaylistLayerSixthOp(uint32_t list, uint32_t voice, uint32_t) {
  const SoundPlayingPlaylist* p = Find(list, voice);
  if (p == nullptr) return 0;
  if (p->playing != 0) return 1;
  SoundPlaylistLayerStop(list, voice);
  return 0;
}

int32_t SoundPlaylistLayerQuery(uint32_t list, uint32_t voice, uint32_t) {
  const SoundPlayingPlaylist* p = Find(list, voice);
  if (p == nullptr) SoundSlotFlagSettle(8);
  return p != nullptr && p->playing != 0 ? 1 : 0;
}

void SoundPlaylistLayerEnd(uint32_t list, uint32_t voice) {
  if (SoundPlayingPlaylist* p = Find(list, voice)) p->playing = 0;
}

// The output layer's two setting words name these; no work is given for them, so the layer may
// rely on a call returning at once and changing nothing.
void SoundPlaylistLayerCallbackA(uint32_t) {}
TARN_GUEST_FUNCTION(SoundPlaylistLayerCallbackA);

void SoundPlaylistLayerCallbackB(uint32_t) {}
TARN_GUEST_FUNCTION(SoundPlaylistLayerCallbackB);

}  // namespace tarn::sound
