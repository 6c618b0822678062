#include "game/render/resource_services.h"

#include "game/core/least_form_calls.h"
#include "game/core/ref_counted16.h"

namespace tarn::render {

bridge::PlacedGuestGlobal<TextureSlots8> g_texture_slots8{"render.texture_slots8"};


void TextureDropRef(uint32_t texture) {
  core::LeastFormCallRecord("TextureDropRef", texture);
  core::RefCounted16Release(texture);
}

void RefCounted16ReleaseG(uint32_t texture) {
  core::LeastFormCallRecord("RefCounted16ReleaseG", texture);
  core::RefCounted16Release(texture);
}

}  // namespace tarn::render
