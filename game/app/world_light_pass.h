// The application core's light pass: every frame each light of the current world's lights list
// (per-kind list 3) is brought up to date for the frame (its falloffs, its slot, its colour at the
// renderer clock), and each loaded light of type 4 (a batch light) goes to the renderer's node
// slots; then the renderer clock moves on, so that the next frame's lights see the clock as this
// frame left it.
#pragma once

#include <cstdint>

namespace tarn::app {

// The light of an object of the lights list, 0 when it has none.
uint32_t ObjectLightRecord(uint32_t object);
// The pass over the world's lights; nothing without a world.
void WorldLightPass(uint32_t world);
// The renderer clock plus step; nothing while no renderer exists.
void RendererClockAdvance(float step);

}  // namespace tarn::app
