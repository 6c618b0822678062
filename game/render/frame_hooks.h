// What the HUD needs of the scene render entry and of the render engine's frame: the scene
// render of a panel's view, the renderer's target update, the frame's entry, the start of a
// render layer (its end is render_layer_table.h's), the overlay layer, and the preparation of a
// render item for the map. Until the renderer draws, these only record their calls; the frame
// entry empties the per-frame lists. The frame draw and the frame end are the render engine's own
// (frame_draw.h, frame_end.h).
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "game/render/frame_draw.h"
#include "game/render/frame_end.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

// The renderer's render layer table and the global overlay layer object.
extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_layer_table;
extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_overlay_layer;

void RenderScene(uint32_t renderer, uint32_t scene_mode, uint32_t scene_flags);
// Lets the renderer update its targets after the frame was presented.
void RendererTargetsUpdate(uint32_t renderer, uint32_t mode);
// Empties the renderer's 26 per-frame lists (their storage stays). The argument is not read: the
// renderer behind g_renderer is used.
void FrameEntry(uint32_t renderer);
void OverlayLayerDraw(uint32_t overlay_layer);
void RenderLayerBegin(uint32_t layer_table, uint32_t layer);
// Prepares the item for the position of the view node (a Matrix44) before it is queued.
void RenderItemPrepare(uint32_t item, uint32_t view_node);

}  // namespace tarn::render
