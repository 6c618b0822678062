// The corners a route may bend around: which vertex of an outline counts as a corner seen from a
// point.
#pragma once

#include <cstdint>

namespace tarn::sound {

// 1 when vertex index of the outline is a corner that a route from point may bend around: an end
// of an open outline always, else when both neighbours lie on one side of the sight line through
// it, or the outline turns away from the point there.
uint32_t SoundCornerTest(uint32_t anchor, uint32_t index, uint32_t point);

}  // namespace tarn::sound
