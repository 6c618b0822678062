#include "game/render/scene_services.h"

#include <algorithm>
#include <bit>

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/core/radix_sort.h"
#include "game/core/least_form_calls.h"
#include "game/render/scene_record.h"
#include "game/core/core_log.h"
#include "orvix/log.h"
#include "orvix/console/thread_local_storage.h"

namespace tarn::render {

void ObjectCameraDistanceUpdate(uint32_t object, uint32_t point) {
  core::LeastFormCallRecord("ObjectCameraDistanceUpdate", object, point);
  SceneObject& o = core::GuestRef<SceneObject>(object);
  if (o.bounds == 0) return;
  const SceneBox& box = core::GuestRef<SceneBox>(o.bounds);
  const math::Vec3f p = math::Load(core::GuestRef<math::Vec3>(point));
  const math::Vec3f lo = math::Load(box.min), hi = math::Load(box.max);
  auto outside = [](float v, float a, float b) { return v < a ? a - v : v > b ? v - b : 0.0f; };
  const float dx = outside(p.x, lo.x, hi.x), dy = outside(p.y, lo.y, hi.y), dz = outside(p.z, lo.z, hi.z);
  o.distance_key = std::bit_cast<uint32_t>(dx * dx + dy * dy + dz * dz);
}

uint32_t SceneObjectDistanceKey(uint32_t element) {
  return core::GuestRef<SceneObject>(core::GuestRef<orvix::be<uint32_t>>(element)).distance_key;
}
TARN_GUEST_FUNCTION(SceneObjectDistanceKey);

void PrepareStreamTransforms(uint32_t list, uint32_t) {
  const core::ShortArray& a = core::GuestRef<core::ShortArray>(list);
  if (a.data == 0 || a.count < 2) return;
  core::ArraySortCopy(a.data, sizeof(uint32_t), a.count, TARN_GUEST_ADDRESS(SceneObjectDistanceKey));
}

void SceneDrawPass(uint32_t scene, uint32_t pass) { core::LeastFormCallRecord("SceneDrawPass", scene, pass); }

}  // namespace tarn::render
