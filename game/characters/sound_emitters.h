// The per-frame update of a sound-emitting object (type bits 0x800000 and 0x100, world list 7):
// its emitter request while it is in state 4, then its near sound (entry 0 of its sound set) when
// the listener comes within the set's range and its far sound (entry 1) while the listener is out
// of range and the near sound still plays. Whether a sound plays is asked of the sound manager
// each frame.
#pragma once

#include <cstdint>

namespace tarn::characters {

// A range equal to this is heard at any distance (no distance is below it).
inline constexpr float kSoundUnlimitedRange = -1.0f;
inline constexpr uint8_t kSoundEmitterRequestState = 4;

// The second record of the object's sound chain: its first word's bit 5 lets an entry's flags
// suppress the entry.
inline constexpr uint32_t kSoundEntriesSuppressible = 0x20;
inline constexpr uint32_t kSoundEntrySuppressed = 0x8;

void SoundEmitterUpdate(uint32_t object, float frame_time);

}  // namespace tarn::characters
