// Small routines of the path layer: an element of a record's array of 12-byte elements, the slope
// of a segment between two nodes, a range test with a tolerance, a sign, and the changed word of
// a source.
#pragma once

#include <cstdint>

namespace tarn::sound {

// How far outside its range a value still counts as between.
inline constexpr float kPathBetweenTolerance = 1.0e-3f;

// Element i of the 12-byte elements whose storage pointer is the record's third word.
uint32_t PathRecordAt12(uint32_t record, uint32_t i);
// (first.y - second.y) / (first.x - second.x) of a PathSegment; the slope cap when the two x are
// equal.
float PathSegmentSlope(uint32_t segment);
// 1 when v lies within the tolerance of the range between a and b (either order); a NaN v gives 0.
uint32_t PathValueBetween(float v, float a, float b);
// -1 below zero, else 1 (a NaN gives 1).
int32_t PathSignOf(float v);
// The source's changed word.
uint32_t PathEmitterChangedGet(uint32_t source);

}  // namespace tarn::sound
