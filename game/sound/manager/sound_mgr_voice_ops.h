// The manager's operations on a sound's playback object: hold and unhold of a binding (the pause
// and resume path, which already holds lock B, is started and has chosen the object route), the
// second resume entry, and handing a further node to the playback object. A sound's record is
// SoundPlayback, its binding SoundPlaybackVoice (sound_playback.h).
#pragma once

#include <cstdint>

namespace tarn::sound {

// With a playback object: its hold (unhold) slot, then the held flag 1 (0). No lock, no started
// test; a binding without object is left as it was.
void SoundMgrBindingHold(uint32_t state, uint32_t binding);
void SoundMgrBindingUnhold(uint32_t state, uint32_t binding);

// A second entry of the resume that continues there unchanged.
void SoundMgrVoiceResumeEntry(uint32_t state, uint32_t sound);

// Under lock B, when started: the node held in node_slot to the sound's sequence player as its
// next node (1 or 0). A type-1 node with nothing to play is refused with a debug message; 0 too
// for no sound, a sound not on the manager's list, no playback object, or a playback object that
// is not a sequence player (binding kind 2).
uint32_t SoundMgrValueSet(uint32_t state, uint32_t sound, uint32_t node_slot);

}  // namespace tarn::sound
