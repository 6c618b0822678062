/*
 * Adds circles to the obstacle map, moves a disc out of them and turns a segment's detour points
 * into a script array. The natives first check that a map exists and that the guest addresses they
 * were given can be used. Query blocks live in a guest stack frame because the core calls take
 * guest addresses. The detour query also hands back heap data, which is copied into the script
 * array and then freed here.
 */
#include "game/natives/circle_list_natives.h"

#include <algorithm>
#include <cmath>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/obstacle_map.h"
#include "game/core/obstacle_queries.h"
#include "game/core/vectors.h"
#include "game/natives/current_object.h"
#include "game/natives/guest_range.h"
#include "game/natives/vec3_arithmetic_natives.h"
#include "game/script/handle_index_table.h"
#include "game/script/script_array.h"

namespace tarn::natives {

namespace {

using core::GuestRef;

bool HaveMap() { return *core::g_obstacle_map_instance != 0; }

// The segment query block from a to b: a's third float is the swept radius, the normal is the
// unit left normal and offset makes n·p + offset the signed distance from the line.
void FillSegment(core::DetourSegment& s, const math::Vec3& a, const math::Vec3& b) {
  const float ax = a.x, ay = a.y, bx = b.x, by = b.y;
  const float dx = bx - ax, dy = by - ay;
  const float inverse = kOne / std::sqrt(dx * dx + dy * dy);  // not finite for a = b; the query refuses it
  const float nx = -dy * inverse, ny = dx * inverse;
  // From a = (0, 0) to b = (4, 0) the inverse length is 0.25, the normal (0, 1) and the offset 0,
  // so the point (2, 3) lies at distance 3, positive on the left.
  s = core::DetourSegment{ax, ay, float(a.z), bx, by, dx, dy, nx, ny, -(nx * ax + ny * ay)};
}

}  // namespace

void NativeAddCircle(uint32_t point) {
  if (!HaveMap() || !Vec3Readable(point)) return;
  const math::Vec3 p = VecAt(point);
  core::ObstacleMapAddCircle(p.x, p.y, p.z);
}
TARN_GUEST_FUNCTION(NativeAddCircle);

void NativePushPointOutOfCircles(uint32_t point) {
  if (!HaveMap() || !Vec3Writable(point)) return;
  bridge::GuestStackFrame frame;
  const bridge::GuestLocal<core::ObstacleCircle> block = frame.Local<core::ObstacleCircle>();
  // The push works on a copy in the frame, so the script's radius stays untouched when x and y are
  // written back.
  const math::Vec3 p = VecAt(point);
  *block = core::ObstacleCircle{p.x, p.y, p.z};
  core::ObstacleMapPushOut(block.address());
  math::Vec3& out = VecAt(point);
  out.x = block->x;
  out.y = block->y;
}
TARN_GUEST_FUNCTION(NativePushPointOutOfCircles);

uint32_t NativeCircleSegmentPoints(uint32_t a, uint32_t b, uint32_t with_ends) {
  if (!HaveMap() || !Vec3Readable(a) || !Vec3Readable(b)) return kNoCirclePoints;
  bridge::GuestStackFrame frame;
  const bridge::GuestLocal<core::DetourSegment> query = frame.Local<core::DetourSegment>();
  const bridge::GuestLocal<core::U32Vector> points = frame.Local<core::U32Vector>();  // zeroed: empty
  FillSegment(*query, VecAt(a), VecAt(b));
  core::ObstacleMapDetour(query.address(), points.address(), with_ends);
  const uint32_t data = points->data;
  // The count is held to the capacity, and to 0 without data, so the copy stays within the block.
  // It is signed: a negative count also yields no points.
  const int32_t count = points->data != 0 ? std::min<int32_t>(points->count, points->capacity) : 0;
  uint32_t result = kNoCirclePoints;
  if (count >= 1) {
    result = script::ScriptArrayCreate(uint16_t(sizeof(math::Vec3)), uint32_t(count), 0, 0);
    const uint32_t array = result != script::kScriptHandleNone ? script::HandleToEntry(result) : 0u;
    if (array != 0) {
      script::ScriptArray& r = script::ArrayRecord(array);
      // The new array's own capacity bounds the copy too, and its count is set to what was really
      // written.
      const uint32_t n = std::min<uint32_t>(uint32_t(count), uint32_t(r.capacity));
      for (uint32_t i = 0; i < n; ++i) {
        const core::DetourPoint& q = GuestRef<core::DetourPoint>(data + i * uint32_t(sizeof(core::DetourPoint)));
        GuestRef<math::Vec3>(r.data + i * uint32_t(sizeof(math::Vec3))) = math::Vec3{q.x, q.y, kZero};
      }
      r.count = int32_t(n);
    }
  }
  // The points are freed here on every path after the query, also when the count is 0 or no array
  // entry was found.
  if (data != 0) core::HeapFreeLocked(data);
  return result;
}
TARN_GUEST_FUNCTION(NativeCircleSegmentPoints);

}  // namespace tarn::natives
