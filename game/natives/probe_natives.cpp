/*
 * Gives a script the current object's position and then runs as many raycasts and sphere queries
 * as two global counts ask for. The return values of those queries are not used, so out holds just
 * the position.
 */
#include "game/natives/probe_natives.h"

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/math/object_transform.h"
#include "game/natives/current_object.h"
#include "game/natives/guest_range.h"
#include "game/physics/physics_body.h"
#include "game/physics/scene_queries.h"

namespace tarn::natives {

bridge::PlacedGuestGlobal<orvix::be<int32_t>> g_probe_segment_count{"natives.probe_segment_count"};
bridge::PlacedGuestGlobal<orvix::be<int32_t>> g_probe_sphere_count{"natives.probe_sphere_count"};

void NativeObjectProbePosition(uint32_t out) {
  const uint32_t object = CurrentObject();
  if (object == 0 || Object(object).transform == 0) return;
  if (!GuestWritable(out, sizeof(math::Vec3))) return void(RefuseScriptAddress("NativeObjectProbePosition", out));
  // Written before the queries, because the sphere query below takes out as its position argument.
  VecAt(out) = VecAt(math::ObjectPositionPtr(object));
  // Added in 64 bits, as the sum of two large 32-bit counts could overflow. With both counts 0 the
  // physics system is not touched.
  if (int64_t(*g_probe_segment_count) + int64_t(*g_probe_sphere_count) == 0) return;
  const uint32_t state = *physics::g_physics_system;
  if (*g_probe_segment_count > 0) {
    bridge::GuestStackFrame frame;
    auto a = frame.Local<math::Vec3>();
    auto b = frame.Local<math::Vec3>();
    math::Store(*a, {kProbeSegmentStart, kProbeSegmentStart, 1.0f});
    math::Store(*b, {kProbeSegmentEnd, kProbeSegmentEnd, 1.0f});
    // The count is read again on each pass, so a change to the global during the loop takes
    // effect.
    for (int32_t i = 0; i < *g_probe_segment_count; ++i) {
      physics::PhysicsSegmentRaycast(state, a.address(), b.address(), 0, kProbeRayFlags, 0, 0);
    }
  }
  if (*g_probe_sphere_count > 0) {
    const float radius = kProbeSphereRadius;
    for (int32_t i = 0; i < *g_probe_sphere_count; ++i) physics::PhysicsSceneSphereQuery(state, out, radius, 1, 0, 1);
  }
}
TARN_GUEST_FUNCTION(NativeObjectProbePosition);

}  // namespace tarn::natives
