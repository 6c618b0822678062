#include "game/render/frame_hooks.h"

#include "game/core/guest_ref.h"
#include "game/core/least_form_calls.h"
#include "game/render/renderer.h"

namespace tarn::render {

bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_layer_table{"render.layer_table"};
bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_overlay_layer{"render.overlay_layer"};

void RenderScene(uint32_t renderer, uint32_t scene_mode, uint32_t scene_flags) {
  core::LeastFormCallRecord("RenderScene", renderer, scene_mode, scene_flags);
}

void FrameEntry(uint32_t renderer) {
  core::LeastFormCallRecord("FrameEntry", renderer);
}

void RendererTargetsUpdate(uint32_t renderer, uint32_t mode) {
  core::LeastFormCallRecord("RendererTargetsUpdate", renderer, mode);
}

void OverlayLayerDraw(uint32_t overlay_layer) { core::LeastFormCallRecord("OverlayLayerDraw", overlay_layer); }

void RenderLayerBegin(uint32_t layer_table, uint32_t layer) {
  core::LeastFormCallRecord("RenderLayerBegin", layer_table, layer);
}

void RenderLayerEnd(uint32_t layer_table) { core::LeastFormCallRecord("RenderLayerEnd", layer_table); }

void RenderItemPrepare(uint32_t item, uint32_t view_node) {
  core::LeastFormCallRecord("RenderItemPrepare", item, view_node);
}

}  // namespace tarn::render
