// How sound reaches the thread's listener from a source of its own geometry or of another
// geometry of its vertical stack: path A inside one geometry, and path B with the source's output
// level for the leak through a floor or ceiling that the upper party stands close to.
#pragma once

#include <cstdint>

namespace tarn::sound {

// A party nearer than this to its geometry's floor or ceiling hears through it.
inline constexpr float kSoundLeakClearance = 1.0f;
// The output level per unit of clearance below kSoundLeakClearance: one on the plane itself.
inline constexpr float kSoundLeakSlope = 1.0f;

// The source lies in the listener's geometry and the straight line between them is blocked:
// path A around the walls, and path B through the neighbour behind a near floor or ceiling.
void SoundSourcePropagateSame(uint32_t engine, uint32_t source);
// The source lies in another geometry of the listener's stack: path A in the upper geometry
// (around its walls when the line there is blocked), path B through the neighbour behind its
// near plane.
void SoundSourcePropagateStacked(uint32_t engine, uint32_t source);

}  // namespace tarn::sound
