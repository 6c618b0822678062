#include "game/render/map_render.h"

#include "game/core/guest_ref.h"
#include "game/render/renderer.h"
#include "game/render/view_record.h"
#include "game/scene/map_overlay_quad.h"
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
