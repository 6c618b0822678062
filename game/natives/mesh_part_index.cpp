#include "game/natives/mesh_part_index.h"

#include <algorithm>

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
  // Only the base slots are searched (their indexes name per-part slots), and never past the part
  // records the set holds. The part id is the part's cached data word.
  const render::MeshSet& s = GuestRef<render::MeshSet>(set);
  const uint32_t count = std::min<uint32_t>(s.count, s.part_count);
  for (uint32_t i = 0; i < count && i < kNoMeshPart; ++i) {
    if (GuestRef<render::MeshPart>(render::MeshPartAddress(set, i)).cached_data == id) return uint8_t(i);
  }
  return kNoMeshPart;
}
TARN_GUEST_FUNCTION(MeshPartIndexById);

}  // namespace tarn::natives
