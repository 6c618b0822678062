// An object's animation playback record: what the object's type word, release and collector mark
// need of it until the playback manager builds it.
#pragma once

#include <cstdint>

namespace tarn::characters {

// Playback back to its start when its object leaves the world.
void AnimPlaybackReset(uint32_t record, uint32_t object);
void GcMarkAnimPlayback(uint32_t record);

}  // namespace tarn::characters
