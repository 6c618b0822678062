/*
 * Defines the big-endian word through which passes find the renderer.
 */
#include "game/render/renderer.h"

namespace tarn::render {

bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_renderer{"render.renderer"};

}  // namespace tarn::render
