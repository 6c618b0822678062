#include "game/render/frame_draw.h"

#include "game/render/device_record.h"
#include "game/render/frame_end.h"
#include "game/render/frame_hooks.h"
#include "game/render/renderer.h"

namespace tarn::render {

bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_frame_draw_counter{"render.frame_draw_counter"};

void FrameDraw(uint32_t) {
  *g_frame_draw_counter = *g_frame_draw_counter + 1;
  FrameEndPresent(*g_device_record_pointer, 0, 0, 0.0f);
  RendererTargetsUpdate(*g_renderer, 0);
}

}  // namespace tarn::render
