/*
 * Answers script queries about the areas round a point and passes the current agent's path and
 * area requests to the area code. The two vertex lists share one path: QueryVertices fills a
 * vector in a guest stack frame, ArrayOfRecords turns records into a script array, and the native
 * then frees the vector's heap storage. The point test asks the current world directly, with a
 * mask that may come from the agent. The route native pushes its record on the script stack and
 * returns the byte count.
 */
#include "game/natives/world_area_natives.h"

#include <algorithm>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/app/world_record.h"
#include "game/areas/area_agent.h"
#include "game/areas/area_agent_get_path_step.h"
#include "game/areas/area_query_collect.h"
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

// The vertices of the areas of mask within radius of *point (none for an unreadable point), in
// hits; the caller frees the storage.
void QueryVertices(uint32_t point, float radius, uint32_t mask, bridge::GuestStackFrame& frame, uint32_t hits) {
  // Returning here leaves hits as the frame supplied it; the callers then go by its data and
  // count.
  if (!Vec3Readable(point)) return;
  const bridge::GuestLocal<math::Sphere> query = frame.Local<math::Sphere>();
  query->centre = VecAt(point);
  query->radius = radius;
  app::AreaVerticesInRadius(*app::kCurrentWorld, query.address(), hits, uint16_t(mask));
}

uint32_t HitCount(const areas::AreaVector& hits) {
  // The count is held to the capacity, so a reader stays within the storage; a vector without
  // storage counts as empty.
  return hits.data != 0 ? std::min<uint32_t>(hits.count, hits.capacity) : 0u;
}

}  // namespace

uint32_t ArrayOfRecords(uint16_t size, uint32_t data, uint32_t count) {
  // An empty result still asks for room for one element, so a count of 0 gives a valid handle to
  // an empty array.
  const uint32_t handle = script::ScriptArrayCreate(size, std::max<uint32_t>(count, 1), 0, 0);
  const uint32_t array = handle != script::kScriptHandleNone ? script::HandleToEntry(handle) : 0u;
  if (array == 0) return handle;
  // Each push goes to the array's present count, which appends. The source moves by whole records:
  // with 84-byte records the third is read at data + 168.
  for (uint32_t i = 0; i < count; ++i) script::ArrayPush(array, script::ArrayRecord(array).count, data + i * size);
  return handle;
}

uint32_t NativeListAreaVerticesNear(uint32_t point, float radius, uint32_t mask) {
  bridge::GuestStackFrame frame;
  const bridge::GuestLocal<areas::AreaVector> hits = frame.Local<areas::AreaVector>();
  QueryVertices(point, radius, mask, frame, hits.address());
  const uint32_t handle = ArrayOfRecords(kAreaVertexHitBytes, hits->data, HitCount(*hits));
  // The storage may go only now, since ArrayOfRecords reads the hits from it.
  if (hits->data != 0) core::HeapFreeLocked(hits->data);
  return handle;
}
TARN_GUEST_FUNCTION_POSITIONAL(NativeListAreaVerticesNear);  // the mask stands in position 2

uint32_t NativeListAreaVertexRecordsNear(uint32_t point, float radius, uint32_t mask) {
  bridge::GuestStackFrame frame;
  const bridge::GuestLocal<areas::AreaVector> hits = frame.Local<areas::AreaVector>();
  QueryVertices(point, radius, mask, frame, hits.address());
  // Each hit may yield two records, so 10 hits reserve 10 * 2 * 84 = 1680 bytes. The product is
  // formed in 64 bits so that a size past 32 bits is noticed; it then gets no buffer and the
  // script an empty array.
  const uint64_t bytes = uint64_t(HitCount(*hits)) * 2 * kAreaVertexRecordBytes;
  // The heap, not the guest stack: a wide query's records would run past the thread's stack.
  const uint32_t buffer = bytes != 0 && bytes <= 0xFFFFFFFFu ? core::NewLocked(uint32_t(bytes)) : 0u;
  const uint32_t m = buffer != 0 ? areas::AreaQueryCollect(buffer, hits.address()) : 0u;
  const uint32_t handle = ArrayOfRecords(kAreaVertexRecordBytes, buffer, m);
  if (buffer != 0) core::HeapFreeLocked(buffer);
  if (hits->data != 0) core::HeapFreeLocked(hits->data);
  return handle;
}
TARN_GUEST_FUNCTION_POSITIONAL(NativeListAreaVertexRecordsNear);  // the mask stands in position 2

uint32_t NativeIsPointInMaskedArea(uint32_t point, uint32_t mask) {
  uint16_t m = uint16_t(mask);
  // The full word is compared before narrowing. Without an agent the mask becomes 0, which the
  // next test answers with 0.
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
  // The 52-byte record goes out as 13 words; the answer is in bytes.
  return NativePushWords(record.address(), kRoutePointWords) ? uint32_t(sizeof(areas::PathStepInfo)) : 0u;
}
TARN_GUEST_FUNCTION(NativeGetAgentRoutePoint);

uint32_t NativeAgentAreaCommand(uint8_t a, uint32_t b, uint32_t c) {
  const uint32_t agent = CurrentAgent();
  if (agent == 0) return 0;
  // The shape keeps its low 8 bits and the kinds their low 16, so a b of 0x102 arrives as 2.
  return areas::AreaAgentSetActive(agent, CurrentObject(), a, uint8_t(b), uint16_t(c));
}
TARN_GUEST_FUNCTION(NativeAgentAreaCommand);

}  // namespace tarn::natives
