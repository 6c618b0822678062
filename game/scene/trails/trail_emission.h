// A switched-on trail's segments for one frame: eight sub-steps along the Hermite curves of its
// points' recent paths, m segments per sub-step into the newest block.
#pragma once

#include <cstdint>

#include "game/math/types.h"
#include "game/scene/trails/trail_records.h"

namespace tarn::scene {

inline constexpr uint32_t kTrailSubSteps = 8;
inline constexpr uint32_t kTrailMaxPoints = kTrailMaxLinks + 1;
inline constexpr float kTrailSubStepFraction = 1.0f / float(kTrailSubSteps);
inline constexpr float kTrailTexCoordScale = 0.1f;

// Nothing is written when the newest block has no slots or a link (or its history) is missing.
void TrailEmitterEmit(uint32_t emitter, float dt);
// E[0..m] from P[0..m] and the emitter's end-shape mode.
void TrailEmitterEndPoints(const TrailEmitter& emitter, const math::Vec3* p, math::Vec3* e);

}  // namespace tarn::scene
