/*
 * Stores a scene's longest step, iteration limit and timestep method in its description under the
 * kit's lock, all three or none.
 */
#include <cmath>
#include <mutex>

#include "kit_internal.h"
#include "kit_log.h"
#include "kit_objects.h"
#include "orvix/physics/kit.h"

namespace orvix::physics {

void KitSceneSetTiming(uint32_t scene, float max_timestep, uint32_t max_iterations, uint32_t method) {
  KitLock lock;
  KitRecordCall("SceneSetTiming", scene, {max_timestep, double(max_iterations), double(method)});
  KitSceneObject* s = FindScene(scene, "SceneSetTiming");
  if (s == nullptr) return;
  // The negated comparison also refuses NaN, which compares false with every number; infinity
  // passes it and needs the second test.
  if (!(max_timestep > 0) || !std::isfinite(max_timestep) || method > 1) {
    ORVIX_LOG_WARN(KitLog(), "SceneSetTiming: step {} or method {} not usable: timing kept", max_timestep, method);
    return;
  }
  s->desc.max_timestep = max_timestep;
  s->desc.max_iterations = max_iterations;
  s->desc.timestep_method = method;
}

}  // namespace orvix::physics
