#include "game/render/scene_bindings.h"

#include <algorithm>

#include "game/core/guest_ref.h"
#include "game/render/renderer.h"

namespace tarn::render {

namespace {

// Removes every entry equal to word, searching from the front again after each removal. A count
// past the capacity is read as the capacity.
void RemoveEvery(core::ShortArray& list, uint32_t word) {
  if (list.data == 0) return;
  uint16_t count = std::min<uint16_t>(list.count, list.capacity);
  for (uint16_t i = 0; i < count;) {
    orvix::be<uint32_t>* entries = &core::GuestRef<orvix::be<uint32_t>>(list.data);
    if (entries[i] != word) {
      ++i;
      continue;
    }
    --count;
    entries[i] = uint32_t(entries[count]);
    list.count = count;
    i = 0;
  }
}

}  // namespace

void SceneRemoveBinding(uint32_t /*scene*/, uint32_t binding) {
  const uint32_t renderer = *g_renderer;
  if (renderer == 0) return;
  SceneRenderer& r = core::GuestRef<SceneRenderer>(renderer);
  RemoveEvery(r.pointer_list_b, binding);
  RemoveEvery(r.pointer_list_a, binding);
}

}  // namespace tarn::render
