// The output layer's playlist layer: a playlist start hands the type-5 node to the manager, whose
// sound of a type-5 node is a sequence player that plays the entries back to back (its loop region
// again and again, from the start index). The playing playlist on the playlist list keeps that
// sound; its handle is what the type-5 operations pass back, and each of them reaches the sound
// through the manager's entry functions. A playing playlist leaves the list when it is stopped or
// when an update finds its sound ended.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/sound/sound_engine_globals.h"

namespace tarn::sound {

struct SoundPlayingPlaylist {
  be<uint32_t> node;
  be<uint32_t> owner;
  be<uint32_t> sound;  // the manager's sound playing the node
  be<uint32_t> paused;
  be<uint32_t> level_updates;
  be<int32_t> level;  // of the last update
};
static_assert(offsetof(SoundPlayingPlaylist, sound) == 8 && sizeof(SoundPlayingPlaylist) == 24);

void SoundPlaylistListConstruct(uint32_t list);
// Stops every playing playlist's sound and frees the list's nodes.
void SoundPlaylistListRelease(uint32_t list);
// The handle, or -1 when the playlist cannot be had or the manager cannot start its sound.
uint32_t SoundPlaylistLayerStart(uint32_t list, uint32_t owner, uint32_t node, uint32_t params, uint32_t a,
                                 uint32_t b);
void SoundPlaylistLayerUpdate(uint32_t list);
// Non-zero while the sound plays; 0 once it has ended, the playing playlist gone.
int32_t SoundPlaylistLayerSetLevel(uint32_t list, uint32_t voice, uint32_t params, uint32_t vars, uint32_t items);
void SoundPlaylistLayerPause(uint32_t list, uint32_t voice);
void SoundPlaylistLayerResume(uint32_t list, uint32_t voice);
void SoundPlaylistLayerStop(uint32_t list, uint32_t voice);
// The sound's playing time.
float SoundPlaylistLayerFloat(uint32_t list, uint32_t voice);
// The sound's update with the request pair (0: none); 0 once it has ended, the playing playlist gone.
int32_t SoundPlaylistLayerSixthOp(uint32_t list, uint32_t voice, uint32_t argument);
// 1 while the sound plays.
int32_t SoundPlaylistLayerQuery(uint32_t list, uint32_t voice, uint32_t argument);
// The playing playlist of a handle on the list, or 0.
uint32_t SoundPlaylistLayerFind(uint32_t list, uint32_t voice);
uint32_t SoundPlaylistLayerFrames();
// The two callback routines (guest routines) that the playlist list's creation registers with the
// manager; given no work, they change nothing.
void SoundPlaylistLayerCallbackA(uint32_t word);
void SoundPlaylistLayerCallbackB(uint32_t word);

}  // namespace tarn::sound
