#include "game/render/lod_select.h"

#include <cmath>

#include "game/core/guest_ref.h"
#include "game/render/render_object.h"
#include "game/render/resources/registered_resource.h"
#include "game/render/view_frustum.h"
#include "game/render/view_rect.h"

namespace tarn::render {
namespace {

static_assert(kLodLevelCount == kMaterialGraphCount);

// A level's graph is drawable once it holds more than its root.
bool LevelAvailable(const RegisteredResource& r, int32_t level) { return r.graphs[level].node_count > 1u; }

}  // namespace

int32_t LodSelectByDistance(uint32_t resource, uint32_t entry, uint32_t fraction) {
  const RegisteredResource& r = core::GuestRef<RegisteredResource>(resource);
  orvix::be<float>& out = core::GuestRef<orvix::be<float>>(fraction);
  const float dist = std::sqrt(float(core::GuestRef<RenderObject>(entry).view_distance_squared));
  const float t[kLodLevelCount] = {r.parameters[0], r.parameters[1], r.parameters[2], r.parameters[3]};
  int32_t level = 0;
  // Each test runs whatever the one before found: the last that holds wins. Equal thresholds
  // give a non-finite fraction.
  if (dist >= t[0]) out = t[1] > kViewZero ? (dist - t[0]) / (t[1] - t[0]) : kViewZero;
  for (int32_t i = 1; i < int32_t(kLodLevelCount); ++i) {
    if (!(dist >= t[i] && t[i] > kViewZero)) continue;
    level = i;
    const bool last = i + 1 == int32_t(kLodLevelCount);
    out = !last && t[i + 1] > kViewZero ? (dist - t[i]) / (t[i + 1] - t[i]) : kViewZero;
  }
  while (level >= 1 && !LevelAvailable(r, level)) {
    --level;
    out = kViewUnit;
  }
  return level;
}

}  // namespace tarn::render
