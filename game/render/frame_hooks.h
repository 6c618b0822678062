// What the HUD needs of the render engine's frame: the renderer's target update, the frame's
// entry, the start of a render layer (its end is render_layer_table.h's), the device's unbinding,
// the overlay layer, and the preparation of a render item for the map. The scene render of a
// panel's view is scene_frame.h's RenderScene. The frame draw and the frame end are in
// frame_draw.h and frame_end.h.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "game/render/frame_draw.h"
#include "game/render/frame_end.h"
#include "game/render/renderer.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

// The renderer's render layer table and the global overlay layer object.
extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_layer_table;
extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_overlay_layer;
// The render core's default binding record, which DeviceUnbindAll points the renderer at.
extern bridge::PlacedGuestGlobal<RendererBindingRecord> g_default_binding;

// Empties the renderer's 26 per-frame lists (their storage stays). The argument is not read: the
// renderer behind g_renderer is used.
void FrameEntry(uint32_t renderer);
// The global overlay layer's draw is not built: it draws nothing and leaves the layer as it is.
void OverlayLayerDraw(uint32_t overlay_layer);
// Starts drawing into layer index of the render layer table (g_layer_table; the first argument is
// not read): its target bound (a cube layer's by SetupRenderTarget), the layer pushed on the
// table's active stack, and the renderer's rectangle set to the layer's size. 1; 0 for an index at
// or past the layer count, and (logged) for an empty slot, a layer with nothing to bind, a full
// render-target stack, or an active stack that holds 255 layers already.
uint32_t RenderLayerBegin(uint32_t ignored, uint8_t index);
// Unbinds the device's indices, its 16 vertex streams and the samplers its capability record
// counts, and forgets the renderer's cached bindings: the default binding back, the two binding
// records' common words, the current view and argument, the node slots, the word block and the
// unbound lists' counts.
void DeviceUnbindAll();
// Prepares the item for the position of the view node (a Matrix44) before it is queued; the
// preparation is not built, so the item is queued as it stands and a caller may rely on nothing more.
void RenderItemPrepare(uint32_t item, uint32_t view_node);

}  // namespace tarn::render
