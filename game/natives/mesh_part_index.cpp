#include "game/natives/mesh_part_index.h"

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/render/mesh_set.h"
#include "game/render/render_object.h"

namespace tarn::natives {

using core::GuestRef;

uint8_t MeshPartIndexById(uint32_t render_object, uint32_t id) {
  if (render_object == 0) return kNoMeshPart;
  const uint32_t set = GuestRef<render::RenderObject>(render_object).mesh_set;
  if (set == 0) return kNoMeshPart;
  const uint32_t count = GuestRef<render::MeshSet>(set).part_count;
  // The part id is the part's cached data word.
  for (uint32_t i = 0; i < count && i < kNoMeshPart; ++i) {
    if (GuestRef<render::MeshPart>(render::MeshPartAddress(set, i)).cached_data == id) return uint8_t(i);
  }
  return kNoMeshPart;
}
TARN_GUEST_FUNCTION(MeshPartIndexById);

}  // namespace tarn::natives
