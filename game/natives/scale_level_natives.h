// The natives that report how large the current object is (its axis lengths, its mesh, the extent
// of its level record, the centre of its bounds box) and set and read the level of its level
// record. An object without the record a native reads leaves out as it was and gives 0.
#pragma once

#include <cstdint>

namespace tarn::natives {

// The level a value at or below 0 stands for, the level a value above 1 (or a NaN) stands for, and
// the level of one step of the level byte.
inline constexpr float kLevelLowClamp = 0.0f;
inline constexpr float kLevelHighClamp = 1.0f;
inline constexpr float kLevelPerByte = 1.0f / 255.0f;

// The lengths of the three axis rows; 1 each without a full transform.
void NativeObjectGetScale(uint32_t out);
float NativeObjectGetMaxScale();
// The first mesh part's width (x) and depth (z), times the object's smallest scale.
float NativeObjectGetMeshWidth();
float NativeObjectGetMeshDepth();
// The size of the union of the level record's base part boxes (inverted, so negative, without
// parts).
void NativeObjectGetLevelRecordExtent(uint32_t out);
void NativeBoundsGetCentre(uint32_t out);
void NativeObjectSetLevel(float value);
// The level byte times the level per byte; 1 without a level record.
float NativeObjectGetLevel();

}  // namespace tarn::natives
