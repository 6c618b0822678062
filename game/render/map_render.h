// What the tactical map needs of the map and view rendering and of the render resources: the map
// camera's matrices, the panel and overlay draws, the channel table, the view-volume tests and
// the channel lists' front drop. Until the renderer draws, the draws and the camera set-up only
// record their calls, and the view-volume tests answer "inside".
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "game/math/shapes.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

inline constexpr uint8_t kViewVolumeInside = 3;  // ViewVectorKernel's class of a box wholly inside

// Builds the map camera's view and projection matrices from matrix (a Matrix44).
void MapCameraMatrices(uint32_t renderer, uint32_t matrix);
// Draws a texture-pass block through the map camera.
void MapOverlayDraw(uint32_t block, uint32_t entry);
// Draws the tactical map of the panel in the renderer's map panel slot.
void MapPanelDraw(uint32_t renderer);
// Draws the tactical-map view into the current render target (the grid stage's map draw, mode 2).
void MapViewDraw(uint32_t renderer, uint32_t mode);
// Draws a secondary view's scene into its rectangle; alternate selects its alternate draw.
void ViewSceneDraw(uint32_t renderer, uint32_t view, uint32_t alternate);
// Submits the renderer's channel table at the end of the frame draw.
void ChannelTableSubmit();
// The batches of the renderer's current channel: its batch list's count.
uint32_t ChannelBatchCount(uint32_t renderer, uint32_t thread_flag);

// Computes the camera's view values from the renderer's view block (six words).
void ViewSetupMath(uint32_t camera, uint32_t view_block);
// The class (0 outside, 3 inside, 1 and 2 partly) of a box (min x, y, z, max x, y, z, an Aabb
// address) against the camera's view volume.
uint8_t ViewVectorKernel(uint32_t camera, const math::Aabb& box);
// 0 when the item's bounds lie outside the camera's view volume.
uint32_t ViewVectorKernelB(uint32_t camera, uint32_t item);
// Drops the first n elements of both arrays of the pair (n above a count drops all of it).
void ParallelArraysDropFront(uint32_t pair, uint32_t n);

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
