// The tactical map panel update: on the frames a map panel is due, its draw channel, the map
// camera over its view, the classification of the map tree against that camera and the walks of
// the world's lists 16, 17 and 3 that queue what the panel draws; and the two steps before the
// HUD walk, the HUD clocks and the collection of the marked objects.
#pragma once

#include <cstdint>

namespace tarn::app {

// Map camera constants: the camera's spread k = (K1 / focal)² × (height × K2), the square's half
// size min(k × K3, the view's range), used instead of the view volume while below K4.
inline constexpr float kMapCameraK1 = 1.0f;
inline constexpr float kMapCameraK2 = 1.0f;
inline constexpr float kMapCameraK3 = 1.0f;
inline constexpr float kMapCameraK4 = 1200.0f;
// HUD clock steps, in seconds.
inline constexpr float kHudPausedStep = 0.0f;
inline constexpr float kHudMaxStep = 0.1f;
inline constexpr float kHudFallbackStep = 1.0f / 60.0f;

// The pass callback of a map panel's entry: a chain that is off passes through; a panel that is
// not due gives 1; otherwise the panel's map is updated and the chain passes through.
uint32_t MapPanelPass(uint32_t world, uint32_t entry, uint32_t chain);
void MapPanelUpdate(uint32_t world, uint32_t panel, uint32_t word_c_flag, uint32_t word_c, uint32_t ignored,
                    uint32_t option);
void HudClockStep(uint32_t world, uint32_t ignored);
void HudPrePass(uint32_t world);
// The object's node record: through the render frame arena with a thread flag, else through its
// extension (the record its first word holds); 0 for none.
uint32_t NodeRecordFromHandle(uint32_t object, uint32_t thread_flag);
// The squared distance of point (a Vec3) to the object's box, stored in its render record; 1 when
// range_squared is larger.
uint32_t ObjectBoxWithinRange(uint32_t world, uint32_t object, uint32_t thread_flag, uint32_t point,
                              float range_squared);

}  // namespace tarn::app
