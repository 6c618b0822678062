// Collecting the words a node tree's voice-backed nodes list into a caller's collection: the
// node dispatch and the containers' collect routines, which succeed only when every child gives
// the words the first child gave. Other names are listed in docs/.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/sound/sound_engine_globals.h"

namespace tarn::sound {

struct SoundCollection {
  be<uint32_t> class_table;
  SoundDynArray words;  // u32 words
};
static_assert(offsetof(SoundCollection, words) == 4 && sizeof(SoundCollection) == 16);

// By the node's type: 0 for types 1, 8 and 9, for no node and past the container depth bound.
int32_t SoundNodeCollect(uint32_t node, uint32_t out);
uint32_t SoundLayerCollect(uint32_t node, uint32_t out);
uint32_t SoundPlaylistCollect(uint32_t node, uint32_t out);
uint32_t SoundRandomCollect(uint32_t node, uint32_t out);
uint32_t SoundSwitchCollect(uint32_t node, uint32_t out);
uint32_t SoundSequenceCollect(uint32_t node, uint32_t out);
// Copy-assigns a SoundDynArray of words; a copy without storage leaves the destination empty.
uint32_t SoundCollectionWordsAssign(uint32_t destination, uint32_t source);
uint32_t SoundCollectionEqual(uint32_t a, uint32_t b);

}  // namespace tarn::sound
