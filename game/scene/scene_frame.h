// One frame of the scene: RenderScene's fixed order of passes around the renderer behind
// g_renderer, the view pass that opens the frame and the end that closes it.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "game/render/render_target_resolve.h"
#include "orvix/memory/byte_order.h"

namespace tarn::scene {

// sceneFlags bits.
struct SceneFlags {
  static constexpr uint32_t kClearColour = 0x1;
  static constexpr uint32_t kClearDepth = 0x2;
  static constexpr uint32_t kClearStencil = 0x4;
  static constexpr uint32_t kKeepDepthStates = 0x8;  // without it the view pass ends with 40 and 48 at 0
  static constexpr uint32_t kScenePasses = 0x10;
  static constexpr uint32_t kOcclusion = 0x20;
  static constexpr uint32_t kProjectorEffects = 0x40;
  static constexpr uint32_t kManagerEntries = 0x80;
  static constexpr uint32_t kViewLayer = 0x100;
};
// The main loop's flags, and the same while lighting is suppressed.
inline constexpr uint32_t kMainLoopSceneFlags = 0x7F;
inline constexpr uint32_t kUnlitSceneFlags = 0x6F;

// renderFlags bits.
struct RenderFlags {
  static constexpr uint32_t kInFrame = 0x1;
  static constexpr uint32_t kListsPrepared = 0x2;
  static constexpr uint32_t kNoOcclusion = 0x4;
  static constexpr uint32_t kCellsKept = 0x8;  // the cell grids draw last frame's gathered cells
  static constexpr uint32_t kProjected = 0x10;  // the main object pass draws for the projectors
  static constexpr uint32_t kMainLight = 0x20;
};

// The game's data the frame reads.
inline constexpr float kDepthClearValue = render::kViewportFar;  // the far plane of the reversed depth
inline constexpr float kFullWeight = 1.0f;
inline constexpr uint32_t kFrameSamplerCount = 16;  // the end unbinds these, not the device's count

// Non-zero: the object passes take no occlusion results this frame (saved and restored by
// RenderScene, like g_occlusion_queries_off).
extern bridge::PlacedGuestGlobal<uint8_t> g_occlusion_results_ignored;  // occlusionResultsIgnored
// Non-zero: the views draw their alternate render layer.
extern bridge::PlacedGuestGlobal<uint8_t> g_view_layer_alternate;  // viewLayerAlternate

// Draws the frame into the current target: the renderer argument is not read, g_renderer's is
// drawn. Nothing without a renderer or a device record (logged once).
void RenderScene(uint32_t renderer, uint32_t clear_colour, uint32_t scene_flags);
// The frame summary's counts since the start: the scenes drawn with the scene passes (the main
// view's world and the secondary views', not the overlay scenes drawn over them), and the library
// draws those scenes sent.
uint64_t WorldScenesDrawn();
uint64_t WorldSceneDraws();
// The library's clear flags for sceneFlags' clear bits; 0: no clear.
uint32_t SceneClearFlags(uint32_t scene_flags);
void SceneViewPass(uint32_t renderer, uint32_t clear_colour, uint32_t scene_flags);
void SceneRenderEnd(uint32_t renderer);

}  // namespace tarn::scene
