#include "game/scene/map_quad_buffers.h"

#include "game/core/guest_ref.h"
#include "game/core/least_form_calls.h"
#include "game/render/renderer.h"

namespace tarn::scene {

void MapQuadBuffersCreate(uint32_t renderer) {
  core::LeastFormCallRecord("MapQuadBuffersCreate", renderer);
  core::GuestRef<render::SceneRenderer>(renderer).quad_buffer_count = kQuadVerticesPerBuffer;
}

void MapQuadBuffersRelease(uint32_t renderer) {
  core::LeastFormCallRecord("MapQuadBuffersRelease", renderer);
  core::GuestRef<render::SceneRenderer>(renderer).quad_buffer_count = 0u;
}

}  // namespace tarn::scene
