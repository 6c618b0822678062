// The tactical map's noise overlay: one screen quad of two noise layers whose coordinates move by
// fresh random amounts on every draw.
#pragma once

#include <cstdint>

namespace tarn::scene {

inline constexpr uint32_t kNoiseRandomDraws = 20;  // GuestRand calls per draw

// Draws the overlay over the view behind the renderer's cameraAux; callers test its overlay level.
void MapNoiseOverlayDraw(uint32_t renderer);

}  // namespace tarn::scene
