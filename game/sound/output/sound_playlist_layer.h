// The output layer's playlist layer, in its least form: a playlist start becomes a playing
// playlist on the playlist list, whose handle the type-5 operations pass back. It plays no
// entries yet; a playing playlist plays until it is stopped or
// ended (SoundPlaylistLayerEnd, as its last entry would end it), when the next level update
// answers 0 and frees it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/sound/sound_engine_globals.h"

namespace tarn::sound {

struct SoundPlayingPlaylist {
  be<uint32_t> node;
  be<uint32_t> owner;
  be<uint32_t> playing;
  be<uint32_t> paused;
  be<uint32_t> level_updates;
  be<int32_t> level;  // of the last update
};
static_assert(sizeof(SoundPlayingPlaylist) == 24);

void SoundPlaylistListConstruct(uint32_t list);
void SoundPlaylistListRelease(uint32_t list);
// The handle, or -1 when the playlist cannot be had.
uint32_t SoundPlaylistLayerStart(uint32_t list, uint32_t owner, uint32_t node, uint32_t params, uint32_t a,
                                 uint32_t b);
void SoundPlaylistLayerUpdate(uint32_t list);
int32_t SoundPlaylistLayerSetLevel(uint32_t list, uint32_t voice, uint32_t params, uint32_t vars, uint32_t items);
void SoundPlaylistLayerPause(uint32_t list, uint32_t voice);
void SoundPlaylistLayerResume(uint32_t list, uint32_t voice);
void SoundPlaylistLayerStop(uint32_t list, uint32_t voice);
float SoundPlaylistLayerFloat(uint32_t list, uint32_t voice);
int32_t SoundPlaylistLayerSixthOp(uint32_t list, uint32_t voice, uint32_t argument);
int32_t SoundPlaylistLayerQuery(uint32_t list, uint32_t voice, uint32_t argument);
// The playing playlist of a handle on the list, or 0.
uint32_t SoundPlaylistLayerFind(uint32_t list, uint32_t voice);
// The playlist has played its last entry: its next level update answers 0.
void SoundPlaylistLayerEnd(uint32_t list, uint32_t voice);
uint32_t SoundPlaylistLayerFrames();
// The two callback routines (guest routines) that the playlist list's creation registers with the
// manager; given no work, they change nothing.
void SoundPlaylistLayerCallbackA(uint32_t word);
void SoundPlaylistLayerCallbackB(uint32_t word);

}  // namespace tarn::sound
