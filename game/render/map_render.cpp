#include "game/render/map_render.h"

#include "game/core/guest_ref.h"
#include "game/render/renderer.h"
#include "game/scene/map_overlay_quad.h"

namespace tarn::render {

bridge::PlacedGuestGlobal<ColourSlotTable> g_colour_slots{"render.colour_slots"};
bridge::PlacedGuestGlobal<ViewFrustum> g_map_view_volume{"render.map_view_volume"};

// The block is the pass entry's quad; the entry itself carries nothing the draw reads.
void MapOverlayDraw(uint32_t block, uint32_t) { scene::MapOverlayQuadDraw(block); }

void MapPanelDraw(uint32_t) {}

void ViewSceneDraw(uint32_t, uint32_t, uint32_t) {}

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
