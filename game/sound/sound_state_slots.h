// Manager-wide sound state: the five state slots that hold counted sound state records (level
// sets), the hand-over of a mode and value to the records of the first four, and the global state
// number that the per-frame step applies once the previous change has settled.
#pragma once

#include <cstdint>

namespace tarn::sound {

// The time a broadcast sends in place of a mode above 1 or a negative value.
inline constexpr float kSoundStateEpsilon = 0.001f;

// Slot (below kSoundLayerCount; others are refused, logged) of the manager in the global takes
// record, counted unless it is 0 or the default record; its previous occupant loses its two state
// bytes and, unless it is the default record, one reference. The new reference is taken before the
// old one goes, so re-assigning the occupant never ends it.
void SoundStateSlotAssign(uint32_t ignored, uint8_t slot, uint32_t record);
// Hands mode and value to the records of slots 0 to 3; a mode above 1 (as a signed byte) or a
// value below zero becomes mode 0 with kSoundStateEpsilon.
void SoundStateSlotsBroadcast(uint32_t manager, uint8_t mode, float value);
// Records state as the requested global state when the manager is enabled and started and state
// is not the current one; a request not yet applied is overwritten.
void SoundGlobalStateRequest(uint32_t manager, int32_t state);

}  // namespace tarn::sound
