#include "game/render/object_bounds.h"

#include <algorithm>

#include "game/core/guest_ref.h"
#include "game/math/shapes.h"
#include "game/render/render_object.h"
#include "game/scene/mesh_set.h"

namespace tarn::render {

namespace {

// The running minimum takes the part's value unless it is already below it; the running maximum
// only when it is below the part's.
void TakeLow(orvix::be<float>& run, float part) {
  if (!(float(run) < part)) run = part;
}
void TakeHigh(orvix::be<float>& run, float part) {
  if (float(run) < part) run = part;
}

}  // namespace

void ObjectVectorKernel(uint32_t object, uint32_t box) {
  math::Aabb& b = core::GuestRef<math::Aabb>(box);
  b.min.x = kEmptyBoxBound;
  b.min.y = kEmptyBoxBound;
  b.min.z = kEmptyBoxBound;
  b.max.x = -kEmptyBoxBound;
  b.max.y = -kEmptyBoxBound;
  b.max.z = -kEmptyBoxBound;
  const uint32_t set = core::GuestRef<RenderObject>(object).mesh_set;
  if (set == 0) return;
  const scene::MeshSet& s = core::GuestRef<scene::MeshSet>(set);
  // The base parts are the first records; no more than part_count records follow the header.
  const uint32_t count = std::min<uint32_t>(s.count, s.part_count);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t resource = core::GuestRef<scene::MeshPart>(scene::MeshPartAddress(set, i)).resource;
    if (resource == 0) continue;
    const scene::MeshResource& r = core::GuestRef<scene::MeshResource>(resource);
    TakeLow(b.min.x, r.low_x);
    TakeLow(b.min.y, r.low_y);
    TakeLow(b.min.z, r.low_z);
    TakeHigh(b.max.x, r.high_x);
    TakeHigh(b.max.y, r.high_y);
    TakeHigh(b.max.z, r.high_z);
  }
}

}  // namespace tarn::render
