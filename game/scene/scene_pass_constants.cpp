/*
 * Writes the mode byte straight into the renderer's record; the caller keeps both arguments valid.
 */
#include "game/scene/scene_pass_constants.h"

#include "game/core/guest_ref.h"
#include "game/render/renderer.h"

namespace tarn::scene {

void RendererSetConstantMode(uint32_t renderer, uint8_t mode) {
  core::GuestRef<render::SceneRenderer>(renderer).constant_mode = mode;
}

}  // namespace tarn::scene
