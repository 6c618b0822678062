// The script natives on four fields of the current world's colour record: two parameters and the
// packed colour, each set, read or blended by a weight the natives clamp, and the record's mode.
// Without a world, or a world without colour record, setters and blends do nothing, the parameter
// getters answer 0, the colour getter 0xFFFFFFFF and the mode 0.
#pragma once

#include <cstdint>

namespace tarn::natives {

inline constexpr uint32_t kPackedColourAlpha = 0xFF000000;
inline constexpr uint32_t kNoPackedColour = 0xFFFFFFFF;
inline constexpr uint8_t kWorldColourModeMask = 3;

// A value kept to the unit as the blends take their weight and the object colours their channels:
// the title's low value at or below 0, its high value past 1 or for NaN, else the value.
double TitleClampToUnit(float weight);

void NativeSetWorldColourParamA(float value);
float NativeGetWorldColourParamA();
void NativeBlendWorldColourParamA(float from, float to, float weight);
void NativeSetWorldColourParamB(float value);
float NativeGetWorldColourParamB();
void NativeBlendWorldColourParamB(float from, float to, float weight);
void NativeSetWorldPackedColour(uint32_t rgb);
uint32_t NativeGetWorldPackedColour();
void NativeBlendWorldPackedColour(uint32_t from, uint32_t to, float weight);
uint32_t NativeGetWorldColourMode();

}  // namespace tarn::natives
