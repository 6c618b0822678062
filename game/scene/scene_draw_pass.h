// The frame's draw under the fixed map camera: the map view, the map rectangles, the scene
// entries of object list 4, the draw-list flush, the odd effect lists and the interface overlay.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"

namespace tarn::scene {

inline constexpr uint32_t kSceneEntryBucket = 1;  // defaultBucket of the pass, and the list it flushes
// The odd effect lists, in the order the pass draws them.
inline constexpr uint32_t kOddEffectLists[] = {3, 7, 1, 5};
inline constexpr uint8_t kOverlayRequested = 1;  // overlayRequest: any other value draws nothing

// mapViewSwitch: raised by the HUD's map panel; the pass then draws the map view first.
extern bridge::PlacedGuestGlobal<uint8_t> g_map_view_switch;
// scenePassByte: 0 while the pass runs, the caller's value after it.
extern bridge::PlacedGuestGlobal<uint8_t> g_scene_pass_byte;

// Draws the pass; the renderer's projectionMode and scenePassByte are as they were on return, and
// defaultBucket stays 1. Nothing without a renderer.
void SceneDrawPass(uint32_t renderer);

}  // namespace tarn::scene
