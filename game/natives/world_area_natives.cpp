#include "game/natives/world_area_natives.h"

#include <algorithm>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/app/world_record.h"
#include "game/areas/area_agent.h"
#include "game/areas/area_agent_get_path_step.h"
#include "game/areas/table_record.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/math/shapes.h"
#include "game/natives/agent_area_natives.h"
#include "game/natives/agent_group_natives.h"
#include "game/natives/current_object.h"
#include "game/natives/native_conventions.h"
#include "game/natives/vec3_arithmetic_natives.h"
#include "game/script/script_array.h"

namespace tarn::natives {

namespace {

using core::GuestRef;

constexpr uint32_t kRoutePointWords = sizeof(areas::PathStepInfo) / 4;

}  // namespace

uint32_t NativeListAreaVerticesNear(uint32_t point, float radius, uint32_t mask) {
  bridge::GuestStackFrame frame;
  const bridge::GuestLocal<math::Sphere> query = frame.Local<math::Sphere>();
  const bridge::GuestLocal<areas::AreaVector> hits = frame.Local<areas::AreaVector>();
  if (Vec3Readable(point)) {
    query->centre = VecAt(point);
    query->radius = radius;
    app::AreaVerticesInRadius(*app::kCurrentWorld, query.address(), hits.address(), uint16_t(mask));
  }
  const uint32_t n = hits->data != 0 ? std::min<uint32_t>(hits->count, hits->capacity) : 0u;
  const uint32_t handle = script::ScriptArrayCreate(kAreaVertexHitBytes, std::max<uint32_t>(n, 1), 0, 0);
  const uint32_t array = handle != script::kScriptHandleNone ? script::HandleToEntry(handle) : 0u;
  if (array != 0) {
    for (uint32_t i = 0; i < n; ++i) {
      script::ArrayPush(array, script::ArrayRecord(array).count, hits->data + i * uint32_t(kAreaVertexHitBytes));
    }
  }
  if (hits->data != 0) core::HeapFreeLocked(hits->data);
  return handle;
}
TARN_GUEST_FUNCTION_POSITIONAL(NativeListAreaVerticesNear);  // the mask stands in position 2

uint32_t NativeIsPointInMaskedArea(uint32_t point, uint32_t mask) {
  uint16_t m = uint16_t(mask);
  if (mask == kAgentOwnAreaMask) {
    const uint32_t agent = CurrentAgent();
    m = agent != 0 ? uint16_t(GuestRef<areas::AreaAgent>(agent).parameter_half) : uint16_t(0);
  }
  if (m == 0 || !Vec3Readable(point)) return 0;
  return app::AreaObjectFindAtPoint(*app::kCurrentWorld, point, m, 1) != 0 ? 1 : 0;
}
TARN_GUEST_FUNCTION(NativeIsPointInMaskedArea);

uint32_t NativeGetAgentRoutePoint(uint32_t index) {
  bridge::GuestStackFrame frame;
  const bridge::GuestLocal<areas::PathStepInfo> record = frame.Local<areas::PathStepInfo>();
  areas::AreaAgentGetPathStep(CurrentAgent(), index, record.address());
  return NativePushWords(record.address(), kRoutePointWords) ? uint32_t(sizeof(areas::PathStepInfo)) : 0u;
}
TARN_GUEST_FUNCTION(NativeGetAgentRoutePoint);

uint32_t NativeAgentAreaCommand(uint8_t a, uint32_t b, uint32_t c) {
  const uint32_t agent = CurrentAgent();
  if (agent == 0) return 0;
  return areas::AreaAgentSetActive(agent, CurrentObject(), a, uint8_t(b), uint16_t(c));
}
TARN_GUEST_FUNCTION(NativeAgentAreaCommand);

}  // namespace tarn::natives
