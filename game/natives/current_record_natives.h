// The script natives on the current object's loaded record (its light): the colour stored times
// the intensity, the intensity itself, the near and far ranges with the outer radius that follows
// the far one, the packed 16-bit value and shadow level, the four cascade bytes and the flag that
// scripts see; and the world's six colours.
//
// An object without a loaded record leaves everything as it is: getters answer 0, setters write
// nothing, the colour read without a record is 0. An intensity of 0 (or any intensity whose ratio
// is not a finite number) leaves the stored colour as it is when the intensity changes, and leaves
// the caller's vector as it was when the colour is read.
#pragma once

#include <cstdint>

namespace tarn::natives {

// The flag bit that scripts set, clear and test.
inline constexpr uint16_t kScriptRecordFlag = 0x0040;

void NativeSetRecordVector(float x, float y, float z);
void NativeGetRecordVector(uint32_t out);
void NativeSetRecordScale(float s);
float NativeGetRecordScale();
void NativeSetRecordLowerLimit(float v);
void NativeSetRecordUpperLimit(float v);
void NativeSetRecordFraction(float a, float b);
void NativeSetRecordBytes(uint32_t a, uint32_t b, uint32_t c, uint32_t d);
void NativeSetRecordFlag(uint32_t on);
uint32_t NativeTestRecordFlag();
// The index stands in position 3; 0 to 5 sets that colour, any other index all six.
void NativeSetWorldColour(float red, float green, float blue, uint32_t index);
uint32_t NativeGetWorldColour(uint32_t index);

}  // namespace tarn::natives
