// A settings block turned into library calls on a platform voice: level and pitch always, then
// the pan of a 2D voice, or for a 3D voice its emitter placed against the listener, its speaker
// matrix, its distance level and its Doppler shift.
#pragma once

#include <cstdint>

namespace tarn::sound {

// The pitch unit is the library's: the natural logarithm of the frequency ratio. The ratio word
// (16.16) is read as ratio x Kl x Kr, truncated, then times Kd.
inline constexpr float kSoundOutRatioScale = 65536.0f;                  // Kr
inline constexpr double kSoundOutRatioReference = 1.0 / 65536.0;       // Kd
inline constexpr double kSoundOutPitchFactor = 1.0;                    // Kp
inline constexpr float kSoundOutOne = 1.0f;

// The library pitch of a ratio word; a ratio outside the library's range (0 and negative ones
// among them) is held at its bound, logged.
float SoundOutRatioPitch(uint32_t ratio);

// 1 when every step succeeded, else 0 (later steps not made). The block is not changed.
uint32_t SoundOutPlatformVoiceApplyParams(uint32_t voice, uint32_t block);
// The 3D steps on the caller's copy of the block: 1, or 0 when the library refused the
// calculation or the pitch.
uint32_t SoundOutPlatformVoiceApply3D(uint32_t voice, uint32_t block);

}  // namespace tarn::sound
