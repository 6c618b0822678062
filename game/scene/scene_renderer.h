// The scene renderer's life: SceneRendererCreate builds the one SceneRenderer (its vertex
// declarations, the shared camera, the view-math records, the ambient record, the render targets,
// the quad buffers, the query set and its own render object) and SceneRendererDestroy takes all of
// it down again. The globals it owns are here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/app/world_record.h"
#include "game/math/types.h"
#include "game/render/query_boxes.h"
#include "orvix/console/graphics.h"
#include "orvix/memory/byte_order.h"

namespace tarn::scene {

inline constexpr uint32_t kSceneDeclarationCount = 53;
inline constexpr uint32_t kSceneElementListLength = 7;  // elements of the longest list, its end included
// Declarations the draws bind by number: the occlusion box, the map quads and the map overlays.
inline constexpr uint32_t kBoxDeclaration = 24;
inline constexpr uint32_t kMapQuadDeclarations[] = {46, 47};
inline constexpr uint32_t kMapOverlayDeclarations[] = {50, 51};

inline constexpr uint32_t kSceneQueryCount = render::kQuerySetFirstQueries;

// The game's data the creation reads.
inline constexpr float kUnit = 1.0f;                  // constant A
inline constexpr float kZero = 0.0f;                  // constant B
inline constexpr float kSharedCameraDepth = -100.0f;  // constant D
inline constexpr float kAmbientLighting = 1.0f;       // constant E
inline constexpr float kSharedCameraHeight = 100.0f;  // constant F
inline constexpr float kScenePassDepthScale = 0.5f;   // constant H
inline constexpr float kAmbientGrey = 0.5f;           // constant K
inline constexpr float kTargetParamA = 1.0f;
inline constexpr float kTargetParamB = 0.5f;
inline constexpr uint32_t kSamplerRegProjector = 10;  // SamplerRegProjector
inline constexpr uint32_t kSceneSamplers[] = {8, 9};

// The 53 vertex-element lists, each ended by an element of stream 255.
struct SceneElementLists {
  orvix::console::GpuVertexElement lists[kSceneDeclarationCount][kSceneElementListLength];
  uint8_t written;
};

extern bridge::PlacedGuestGlobal<SceneElementLists> g_scene_element_lists;
extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_shared_camera;  // ViewRenderRecord, or 0
using render::g_query_set;  // the renderer's query set, declared with its record
extern bridge::PlacedGuestGlobal<math::Matrix44> g_shared_camera_matrix;  // sharedCameraMatrix
extern bridge::PlacedGuestGlobal<math::Matrix44> g_scene_pass_matrix;     // scenePassMatrix
extern bridge::PlacedGuestGlobal<app::WorldColourRecord> g_ambient_record;  // AmbientRecord

// Writes the element lists into their global (once) and returns its address.
uint32_t SceneElementListsAddress();

// A zeroed SceneRenderer from the game heap with everything it owns, or 0 (logged) without a
// device record or when the heap has no room for the record itself. The caller stores it in
// g_renderer.
uint32_t SceneRendererCreate();
// Takes down the renderer named by g_renderer (the argument is not read), freeing every block it
// owns, and clears g_renderer, g_shared_camera and g_query_set. Nothing without a renderer.
void SceneRendererDestroy(uint32_t ignored);

}  // namespace tarn::scene
