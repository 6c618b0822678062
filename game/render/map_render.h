// What the tactical map needs of the map and view rendering and of the render resources: the panel
// and overlay draws, a secondary view's scene draw and the map camera's view volume (the
// view-volume tests and the channel lists' front drop come with the headers below; the camera
// matrices and the query channels are the scene renderer's, game/scene/). The panel's picture is
// not built.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "game/math/shapes.h"
#include "game/render/ptr_list_sorts.h"
#include "game/render/view_box_tests.h"
#include "game/render/view_frustum.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

// Draws a texture-pass block, a scene::MapOverlayQuad, through the map camera.
void MapOverlayDraw(uint32_t block, uint32_t entry);
// The tactical-map draw of the panel in the renderer's map_panel slot: a panel whose entries list
// holds any raises scene::g_map_view_switch. The panel's picture itself is not drawn.
void HudMapPanelDraw(uint32_t renderer);
// A secondary view's scene draw into the view's rectangle, which the caller made current (its
// camera the renderer's): the world queued for the frame, under the view's camera, over what the
// target holds (only the depth is cleared), with the scene passes (the alternate draw without
// them: unlit), no occlusion queries (the main view's channel keeps its results) and no layer of
// its own. The frame lists are emptied after it, as after a panel's scene; the renderer's camera
// view (its projection mode, matrices and aspect) is put back as it was.
void ViewSceneDraw(uint32_t renderer, uint32_t view, uint32_t alternate);
inline constexpr uint32_t kViewSceneFlags = 0x5A;         // depth clear, depth states kept, scene passes, projectors
inline constexpr uint32_t kViewSceneFlagsAlternate = 0x4A;  // the same without the scene passes
// The map camera's view volume: one ViewFrustum, set up from the view's world-to-clip matrix
// (the view_projection that scene::MapCameraMatrices built for the map camera) and its centre
// turned by the camera's matrix (camera: a MapCameraRecord). The box tests classify against it;
// their camera argument names the camera it was set up for.
extern bridge::PlacedGuestGlobal<ViewFrustum> g_map_view_volume;
void MapViewVolumeSetup(uint32_t camera, uint32_t view_projection);
uint32_t MapViewVolumeBoxClass(uint32_t camera, math::Vec4f box_min, math::Vec4f box_max);
uint32_t MapViewVolumeItemClass(uint32_t camera, uint32_t item);


// The three colour slots (red, green, blue) that the map and view drawing reads; slot n of the
// scripts is entry n - 1.
inline constexpr uint32_t kColourSlotCount = 3;
struct ColourSlotValues {
  orvix::be<float> rgb[3];
};
struct ColourSlotTable {
  ColourSlotValues slots[kColourSlotCount];
};
static_assert(sizeof(ColourSlotTable) == 36);
extern bridge::PlacedGuestGlobal<ColourSlotTable> g_colour_slots;

}  // namespace tarn::render
