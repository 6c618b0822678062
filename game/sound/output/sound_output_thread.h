// The output thread: every 10 ms, under mutex B, it services the stream list, pulls as many 25 ms
// frames from the device's source as the ring voice has played since the last fill and writes them
// behind the play position, then runs the manager's event list; the application callback gets
// phase 1 under mutex B and phase 0 under mutex A. It never holds both mutexes and ends when the
// stop event is set.
#pragma once

#include <cstdint>

namespace tarn::sound {

inline constexpr uint32_t kSoundOutputSleepMs = 10;
inline constexpr uint32_t kSoundOutputPhaseBegin = 1;
inline constexpr uint32_t kSoundOutputPhaseEnd = 0;

uint32_t SoundOutputThreadMain(uint32_t device);
// Fills the frames the ring voice has played up to the byte position in the ring.
void SoundOutputFillToPosition(uint32_t device, uint32_t position);
void SoundOutputFillFrames(uint32_t device, int32_t count);
// 1 with the frame buffer copied into the ring at the fill position, 0 when it lies past the ring.
uint32_t SoundOutputRingWrite();
// The sample frames written into the ring since the last reset (the device's construction): the
// output clock.
uint64_t SoundOutputFramesFilled();
void SoundOutputFramesReset();

}  // namespace tarn::sound
