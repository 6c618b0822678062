// The clock and frame-value natives: the frame delta (limited as the frame jobs limit it), the
// clock's time and value, the unit scale, the animation time scale, the renderer's map view
// value and the script's sound silence. Without the clock (or the renderer) a read answers 0 and
// a write does nothing.
#pragma once

#include <cstdint>

namespace tarn::natives {

float NativeGetFrameDelta();
float NativeGetClockTime();
float NativeGetClockValue();
float NativeGetIdentityScale();
// A scale not above the zero constant (or not a number) stores the unit scale.
void NativeSetAnimationTimeScale(float scale);
float NativeGetRendererValue();
// Silence is on for a value above the title's threshold; nothing before the sound manager exists.
void NativeSetSoundSilence(float value);

}  // namespace tarn::natives
