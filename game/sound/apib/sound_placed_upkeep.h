// Two small routines of the placed records: the listener's range kept at the largest range of
// the engine's sources, and the mirror image of a point in a line.
#pragma once

#include <cstdint>

namespace tarn::sound {

// A range change within this is no change.
inline constexpr float kSoundRangeTolerance = 0.01f;
// With two, SoundPointReflect gives the mirror image of the point in the line.
inline constexpr float kSoundMirrorFactor = 2.0f;

// The placed record's range becomes the largest range of the running engine's sources (from
// zero) when it differs by more than kSoundRangeTolerance; a raise clears its state word 1.
// Nothing without an engine or sources. Takes no lock: the caller holds the API group's.
void SoundPlacedRangeFromSources(uint32_t placed);
// out's x and y := kSoundMirrorFactor times the foot of the perpendicular from the point on the
// line through the segment's two PathNodes, less the point. The segment's ends must differ.
void SoundPointReflect(uint32_t point, uint32_t segment, uint32_t out);

}  // namespace tarn::sound
