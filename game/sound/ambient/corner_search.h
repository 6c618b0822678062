// The corners a route may bend around: which vertex of an outline counts as a corner seen from a
// point, and the corners one step from a corner.
#pragma once

#include <cstdint>

namespace tarn::sound {

// 1 when vertex index of the outline is a corner that a route from point may bend around: an end
// of an open outline always, else when both neighbours lie on one side of the sight line through
// it, or the outline turns away from the point there.
uint32_t SoundCornerTest(uint32_t anchor, uint32_t index, uint32_t point);
// Appends every outline vertex nearer to point than the squared radius that passes the corner
// test from it and is in sight of it past the walls, outline by outline in vertex order.
void SoundCornersVisible(uint32_t geometry, uint32_t point, float radius_squared, uint32_t out);
// Appends the corners reachable in one step from the corner, outline by outline in vertex order:
// corners by their own test seen from it, it by its own seen from them, not where the outline
// turns one way at it and the other at its outline neighbour, and in sight past every outline.
void SoundCornerNeighbours(uint32_t geometry, uint32_t corner, uint32_t out);

}  // namespace tarn::sound
