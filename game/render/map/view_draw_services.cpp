#include "game/render/map/view_draw_services.h"

#include <bit>

#include "game/core/guest_ref.h"
#include "game/core/least_form_calls.h"
#include "game/render/object_lights.h"
#include "game/render/resources/registered_resource.h"
#include "game/scene/draw_key.h"

namespace tarn::render {

void NearestLightShade(uint32_t renderer, uint32_t light, float w) {
  core::LeastFormCallRecord("NearestLightShade", renderer, light, std::bit_cast<uint32_t>(w));
}

void NearestLightNone(uint32_t renderer) { core::LeastFormCallRecord("NearestLightNone", renderer); }

void ObjectDrawInViewParts(uint32_t scene, uint32_t object, uint32_t mode) {
  core::LeastFormCallRecord("ObjectDrawInViewParts", scene, object, mode);
}

}  // namespace tarn::render

namespace tarn::scene {

void EntryPartPassDraw(uint32_t, uint32_t part, uint32_t entry, uint32_t key, uint32_t pass) {
  core::LeastFormCallRecord("EntryPartPassDraw", part, entry, pass);
  const DrawKey& k = core::GuestRef<DrawKey>(key);
  core::LeastFormCallRecord("EntryPartPassDraw key", k.state_word, k.flag_word, k.context_word);
}

}  // namespace tarn::scene
