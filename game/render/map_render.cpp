#include "game/render/map_render.h"

#include <array>
#include <cstring>

#include "game/core/guest_ref.h"
#include "game/core/step_order_log.h"
#include "game/render/frame_hooks.h"
#include "game/render/renderer.h"
#include "game/render/view_record.h"
#include "game/scene/camera_matrices.h"
#include "game/scene/map_overlay_quad.h"
#include "game/scene/scene_frame.h"
#include "game/scene/scene_draw_pass.h"

namespace tarn::render {

using core::GuestRef;

bridge::PlacedGuestGlobal<ColourSlotTable> g_colour_slots{"render.colour_slots"};
bridge::PlacedGuestGlobal<ViewFrustum> g_map_view_volume{"render.map_view_volume"};

// The block is the pass entry's quad; the entry itself carries nothing the draw reads.
void MapOverlayDraw(uint32_t block, uint32_t) { scene::MapOverlayQuadDraw(block); }

// A panel that lists entries turns the scene pass's map view on; the scene pass reads the switch
// at its next draw. The panel's own picture is not known: nothing else is drawn.
void HudMapPanelDraw(uint32_t renderer) {
  if (renderer == 0) return;
  const uint32_t panel = GuestRef<SceneRenderer>(renderer).map_panel;
  if (panel == 0) return;
  if (GuestRef<ViewRecord>(panel).entries.count != 0) *scene::g_map_view_switch = 1;
}

namespace {

// The renderer's camera view: its projection mode, the view matrices, world view and aspect.
constexpr size_t kCameraViewFirst = offsetof(SceneRenderer, projection_mode);
constexpr size_t kCameraViewEnd = offsetof(SceneRenderer, camera);
using CameraViewBytes = std::array<uint8_t, kCameraViewEnd - kCameraViewFirst>;

}  // namespace

void ViewSceneDraw(uint32_t renderer, uint32_t view, uint32_t alternate) {
  if (renderer == 0 || view == 0) return;
  SceneRenderer& r = GuestRef<SceneRenderer>(renderer);
  CameraViewBytes kept;
  std::memcpy(kept.data(), reinterpret_cast<const uint8_t*>(&r) + kCameraViewFirst, kept.size());
  r.projection_mode = 0;
  scene::MapCameraMatrices(renderer, 0);
  const uint32_t flags = alternate != 0 ? kViewSceneFlagsAlternate : kViewSceneFlags;
  core::StepOrderLogStep("RenderScene", renderer, 0, flags);
  scene::RenderScene(renderer, 0, flags);
  FrameEntry(renderer);
  std::memcpy(reinterpret_cast<uint8_t*>(&r) + kCameraViewFirst, kept.data(), kept.size());
}

void MapViewVolumeSetup(uint32_t camera, uint32_t view_projection) {
  const uint32_t volume = g_map_view_volume.address();
  FrustumInit(volume);
  g_map_view_volume->centre_matrix = camera + uint32_t(offsetof(MapCameraRecord, matrix));
  ViewSetupMath(volume, view_projection);
}

uint32_t MapViewVolumeBoxClass(uint32_t, math::Vec4f box_min, math::Vec4f box_max) {
  return ViewVectorKernel(g_map_view_volume.address(), box_min, box_max);
}

uint32_t MapViewVolumeItemClass(uint32_t, uint32_t item) { return ViewVectorKernelB(g_map_view_volume.address(), item); }

}  // namespace tarn::render
