// The render engine's test of a box against an engine node, which the world asks of its views.
#pragma once

#include <cstdint>

namespace tarn::render {

// The level (0 for none) of the box (six f32: minimum x, y, z, then maximum x, y, z) against the
// node. The engine's visibility levels are not built: it answers 0 (no level) for every box, so a
// caller may rely only on a level of 0 and on nothing being written.
uint8_t NodeBoxTest(uint32_t node, uint32_t box, uint32_t mode);

}  // namespace tarn::render
