// An object's animation record (AnimRecord): what the object's type word, release and collector
// mark need of it until the playback manager builds it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/characters/playback/anim_record.h"

namespace tarn::characters {

// A new record for object, zero-filled (nothing held, not listed); 0 when the heap has no room.
uint32_t AnimPlaybackCreate(uint32_t object);
// Frees the blocks of the record's part (its address, record + 124).
void AnimPlaybackClearPart(uint32_t part);
// Playback back to its start when its object leaves the world.
void AnimPlaybackReset(uint32_t record, uint32_t object);
void GcMarkAnimPlayback(uint32_t record);

}  // namespace tarn::characters
