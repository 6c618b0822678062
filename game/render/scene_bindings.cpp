#include "game/render/scene_bindings.h"

#include <cstddef>

#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/render/renderer.h"
#include "game/sound/small_vector.h"

namespace tarn::render {

namespace {

// Each removal lowers the count, so the loop ends after at most count rounds.
void RemoveEvery(uint32_t list, uint32_t value) {
  if (core::GuestRef<core::ShortArray>(list).data == 0) return;
  while (sound::SmallVectorRemoveSwap16(list, value)) {
  }
}

}  // namespace

void SceneRemoveBinding(uint32_t /*scene*/, uint32_t binding) {
  const uint32_t renderer = *g_renderer;
  if (renderer == 0) return;
  bridge::GuestStackFrame frame;
  auto value = frame.Local<orvix::be<uint32_t>>();
  *value = binding;
  RemoveEvery(renderer + uint32_t(offsetof(SceneRenderer, pointer_list_b)), value.address());
  RemoveEvery(renderer + uint32_t(offsetof(SceneRenderer, pointer_list_a)), value.address());
}

}  // namespace tarn::render
