#include "game/natives/scene_query_natives.h"

#include <algorithm>
#include <cmath>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/math/types.h"
#include "game/natives/current_body.h"
#include "game/natives/guest_range.h"
#include "game/physics/physics_reports.h"
#include "game/physics/scene_queries.h"
#include "game/physics/scene_raycasts.h"
#include "game/script/handle_index_table.h"
#include "game/script/script_array.h"
#include "game/script/script_vm.h"

namespace tarn::natives {

namespace {

using physics::g_ray_report;
using physics::g_sphere_report;

// to - from, componentwise in single precision.
void Direction(uint32_t from, uint32_t to, math::Vec3& d) {
  const math::Vec3f p = math::Load(core::GuestRef<math::Vec3>(from)), q = math::Load(core::GuestRef<math::Vec3>(to));
  math::Store(d, {q.x - p.x, q.y - p.y, q.z - p.z});
}

// Both ends readable and within kRayCoordinateLimit on every axis (NaN refused): a script's
// ray across the whole float range would have the kit walk every cell and mesh node it crosses.
bool RayEndsInReach(uint32_t from, uint32_t to) {
  if (!ScriptVecReadable(from) || !ScriptVecReadable(to)) return false;
  for (const uint32_t end : {from, to}) {
    const math::Vec3f p = math::Load(core::GuestRef<math::Vec3>(end));
    for (const float c : {p.x, p.y, p.z}) {
      if (!(std::fabs(c) < physics::kRayCoordinateLimit)) return false;
    }
  }
  return true;
}

// The closest shape's record along from → to, with the impact written to hit where it can be; 0
// when nothing is hit or a point cannot be read.
const physics::PhysicsShapeRecord* ClosestRecord(uint32_t from, uint32_t to, uint32_t hit) {
  if (!RayEndsInReach(from, to)) return nullptr;
  bridge::GuestStackFrame frame;
  auto d = frame.Local<math::Vec3>();
  Direction(from, to, *d);
  const uint32_t out = hit != 0 && ScriptVecWritable(hit) ? hit : 0;
  const uint32_t record = physics::PhysicsRaycastClosestObject(PhysicsState(), from, d.address(), 0, 0, 0, out);
  return core::GuestRecordOrNull<physics::PhysicsShapeRecord>(record);
}

// The ignore list of a scan: the byte counts only with a list, and a list that cannot be read
// whole is none.
struct ScanFilter {
  uint32_t list = 0;
  uint8_t count = 0;
};
ScanFilter Filter(uint32_t list, uint32_t byte) {
  const uint8_t count = list != 0 ? uint8_t(byte) : 0;
  if (count != 0 && !GuestReadable(list, 4u * count)) return {};
  return {list, count};
}
// A script array's elements and the low byte of its count; nothing for a dead handle.
ScanFilter ArrayFilter(uint32_t handle) {
  const uint32_t array = script::HandleToEntry(handle);
  if (array == 0) return {};
  const script::ScriptArray& a = script::ArrayRecord(array);
  return Filter(a.data, uint32_t(a.count) & 0xFF);
}

uint32_t Scan(uint32_t from, uint32_t to, uint32_t a, uint32_t b, ScanFilter f) {
  if (!RayEndsInReach(from, to)) return 0;
  return physics::PhysicsSegmentRaycast(PhysicsState(), from, to, a, b, f.list, f.count);
}

// Pushes bytes of record onto the script value stack: bytes, or 0 when they do not fit (the VM
// refuses them whole and stops the run).
uint32_t PushRecord(uint32_t record, uint32_t bytes) {
  return script::VmPushWords(*script::kGameSingleton, record, bytes / 4) ? bytes : 0;
}
// Pushes element i of a vector of count records of bytes each at data, a zero record past them.
uint32_t PushElement(uint32_t data, uint32_t count, uint32_t i, uint32_t bytes) {
  if (data != 0 && i < count) return PushRecord(data + bytes * i, bytes);
  bridge::GuestStackFrame frame;
  return PushRecord(frame.Allocate(bytes), bytes);
}

uint32_t ScanNearest(uint32_t from, uint32_t to, uint32_t a, uint32_t b, ScanFilter f) {
  if (RayEndsInReach(from, to)) {
    physics::PhysicsRaycastAllFirst(PhysicsState(), from, to, a, b, f.list, f.count);
  }
  return PushRecord(physics::g_first_ray_result.address(), kRayScanHitBytes);
}

uint32_t VectorCount(const core::U32Vector& v) { return uint32_t(std::max<int32_t>(v.count, 0)); }

}  // namespace

uint32_t NativeRayHitAny(uint32_t from, uint32_t to) {
  if (!RayEndsInReach(from, to)) return 0;
  bridge::GuestStackFrame frame;
  auto d = frame.Local<math::Vec3>();
  Direction(from, to, *d);
  return physics::PhysicsRaycastAny(PhysicsState(), from, d.address(), 0, kRayHitAnyMask);
}
TARN_GUEST_FUNCTION(NativeRayHitAny);

uint32_t NativeRayClosestOwner(uint32_t from, uint32_t to, uint32_t, uint32_t hit) {
  const physics::PhysicsShapeRecord* r = ClosestRecord(from, to, hit);
  return r != nullptr ? uint32_t(r->object) : 0;
}
TARN_GUEST_FUNCTION(NativeRayClosestOwner);

uint32_t NativeRayClosestTag(uint32_t from, uint32_t to, uint32_t, uint32_t hit) {
  const physics::PhysicsShapeRecord* r = ClosestRecord(from, to, hit);
  return r != nullptr ? r->list_entry : 0;
}
TARN_GUEST_FUNCTION(NativeRayClosestTag);

uint32_t NativeLastRayHitTag() {
  const physics::PhysicsShapeRecord* r = physics::KitShapeRecord(physics::g_last_ray_hit->shape);
  return r != nullptr ? r->list_entry : 0;
}
TARN_GUEST_FUNCTION(NativeLastRayHitTag);

uint32_t NativeRayScan(uint32_t from, uint32_t to, uint32_t a, uint32_t b, uint32_t filter_object,
                       uint32_t filter_byte) {
  return Scan(from, to, a, b, Filter(filter_object, filter_byte));
}
TARN_GUEST_FUNCTION(NativeRayScan);

uint32_t NativeRayScanFor(uint32_t from, uint32_t to, uint32_t a, uint32_t b, uint32_t handle) {
  return Scan(from, to, a, b, ArrayFilter(handle));
}
TARN_GUEST_FUNCTION(NativeRayScanFor);

uint32_t NativeRayScanNearest(uint32_t from, uint32_t to, uint32_t a, uint32_t b, uint32_t filter_object,
                              uint32_t filter_byte) {
  return ScanNearest(from, to, a, b, Filter(filter_object, filter_byte));
}
TARN_GUEST_FUNCTION(NativeRayScanNearest);

uint32_t NativeRayScanNearestFor(uint32_t from, uint32_t to, uint32_t a, uint32_t b, uint32_t handle) {
  return ScanNearest(from, to, a, b, ArrayFilter(handle));
}
TARN_GUEST_FUNCTION(NativeRayScanNearestFor);

uint32_t NativeRayScanHit(uint32_t i) {
  const physics::RayReportRecord& r = *g_ray_report;
  return PushElement(r.hits.data, VectorCount(r.hits), i, kRayScanHitBytes);
}
TARN_GUEST_FUNCTION(NativeRayScanHit);

uint32_t NativeSphereScan(uint32_t centre, float radius, uint32_t a, uint32_t b, uint32_t filter_byte) {
  if (!ScriptVecReadable(centre)) return 0;
  return physics::PhysicsSceneSphereQuery(PhysicsState(), centre, radius, a, b, uint8_t(filter_byte));
}
TARN_GUEST_FUNCTION_POSITIONAL(NativeSphereScan);  // the filter words follow the radius by position

uint32_t NativeSphereScanEntry(uint32_t i) {
  const physics::SphereReportRecord& r = *g_sphere_report;
  const uint32_t count = std::min<uint32_t>(r.result_count, VectorCount(r.results));
  return PushElement(r.results.data, count, i, kSphereScanEntryBytes);
}
TARN_GUEST_FUNCTION(NativeSphereScanEntry);

}  // namespace tarn::natives
