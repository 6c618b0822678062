// The allocation pass: gives platform voices to the highest-ranking requests that fit the budget
// and their slots, taking them from those that no longer fit. Runs under lock B.
#pragma once

#include <cstdint>

namespace tarn::sound {

// At or below this level (16.16 level units) a sound is quiet and may go without a voice.
inline constexpr int32_t kSoundOutQuietLevel = -0x300000;

// Does nothing while the scheduler has no slot table.
void SoundOutSchedulerAllocate(uint32_t scheduler);

}  // namespace tarn::sound
