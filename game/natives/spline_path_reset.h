// The path natives' reset of a SplinePath before they build it anew.
#pragma once

#include <cstdint>

namespace tarn::natives {

// Empties the position, length and (when they are computed) tangent arrays without freeing their
// storage (the natives hand it on), and sets the steps per segment.
void SplinePathReset(uint32_t path);

}  // namespace tarn::natives
