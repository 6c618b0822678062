// The output stop: empties the layer's lists, ends the output thread, releases the ring voice,
// the buffers and the send bus, destroys the device, withdraws the engine registrations and shuts
// the audio engine down. The manager calls it holding mutex B, which the thread's phase-0 callback
// may want: both waits are bounded, and on a thread that does not end nothing it uses is freed.
#pragma once

#include <cstdint>

namespace tarn::sound {

inline constexpr uint32_t kSoundOutputThreadStopMs = 5000;
inline constexpr uint32_t kSoundOutputVoiceStopMs = 2000;

void SoundOutputStop(uint32_t slot);
void SoundOutputVoiceRelease(uint32_t device);
// Sets the stop event, waits for the thread within the bound and closes its handle: true once it
// has ended (or there was none), false with the handle kept when it did not end (logged).
bool SoundOutputThreadEnd(uint32_t device);
// For tests: the two bounds in milliseconds.
void SoundOutputSetStopBounds(uint32_t thread_ms, uint32_t voice_ms);

}  // namespace tarn::sound
