/*
 * Runs segment raycasts and sphere overlaps on the physics scene and collects the results in one
 * shared report record for each kind of query. For a segment, PhysicsSegmentRaycast sets the
 * filters in the report, RayReportOnHit receives the hits from the kit and appends those that
 * pass, and HitListSort then puts the nearest first. Both queries take the record lock before they
 * touch their report and hold it until they return, since a second query would overwrite the same
 * record.
 */
#include "game/physics/scene_queries.h"

#include <cstring>
#include <vector>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/math/types.h"
#include "game/physics/physics_locks.h"
#include "game/physics/physics_reports.h"
#include "game/physics/physics_shape_record.h"
#include "game/physics/physics_system.h"
#include "game/physics/record_vector.h"
#include "game/physics/scene_raycasts.h"
#include "orvix/physics/kit.h"
#include "orvix/physics/kit_records.h"

namespace tarn::physics {

namespace kit = orvix::physics;
using core::GuestRecordOrNull;
using core::GuestRef;

namespace {

bridge::PlacedGuestGlobal<kit::KitRaycastReportClass> g_ray_report_class{"physics.ray_report_class"};

// The hit fields a segment query asks for.
constexpr uint32_t kRayReportHints = 0x17F;


// Whether object is among the ignore list's first entries; a list that would run past the end of
// guest memory is no list.
bool Ignored(const RayReportRecord& report, uint32_t object) {
  const uint32_t list = report.ignore_list, count = report.ignore_count;
  // Keeps the addresses below from wrapping past the top of the 32-bit range: 4 entries at
  // 0xFFFFFFF0 are turned down, as the limit is then 0xFFFFFFEF.
  if (list == 0 || list > UINT32_MAX - 4 * count) return false;
  for (uint32_t i = 0; i < count; ++i) {
    if (GuestRef<be<uint32_t>>(list + 4 * i) == object) return true;
  }
  return false;
}

// The masks pair crosswise, mask_b with masks[0] and mask_a with masks[1]. One common bit in
// either pair is enough, and two masks of 0 let nothing through.
bool MasksPass(const RayReportRecord& report, const PhysicsShapeRecord& shape) {
  return (report.mask_b & shape.masks[0]) != 0 || (report.mask_a & shape.masks[1]) != 0;
}

}  // namespace

uint32_t PhysicsSegmentRaycast(uint32_t system, uint32_t start, uint32_t end, uint32_t mask_a, uint32_t mask_b,
                               uint32_t ignore_list, uint8_t ignore_count) {
  std::unique_lock<std::recursive_mutex> records;
  if (!QueryRecordLockTake(records, "PhysicsSegmentRaycast")) return 0;
  RayReportRecord& report = *g_ray_report;
  g_ray_report_class->on_hit = TARN_GUEST_ADDRESS(RayReportOnHit);
  report.class_table = g_ray_report_class.address();
  // Only the count is reset, so the list keeps its storage for the new hits.
  report.hits.count = 0;
  report.hit_count = 0;
  report.mask_a = mask_a;
  report.mask_b = mask_b;
  report.ignore_list = ignore_list;
  report.ignore_count = ignore_count;
  kit::KitVec3 origin, d;
  float length;
  const PhysicsSystem* physics = GuestRecordOrNull<PhysicsSystem>(system);
  // The report is already empty here, so a failed query leaves no earlier hits in it. Only a
  // segment that SegmentMeasure accepts reaches the division by length.
  if (physics == nullptr || !SegmentMeasure(start, end, &origin, &d, &length)) return 0;
  const uint32_t scene = physics->scene;
  const float k = 1.0f / length;
  // The direction is scaled to unit length and the length goes to the kit separately as the limit:
  // d = (3, 0, 4) with length 5 gives (0.6, 0, 0.8).
  const kit::KitRay ray{origin, {d.x * k, d.y * k, d.z * k}};
  const kit::KitGroupsMask groups_mask{0, 0, mask_b, mask_a};
  const uint32_t lock = PhysicsLockRecordAddress(PhysicsThreadSlot());
  TimedLockEnter(lock, 1);
  kit::KitSceneRaycastAllShapes(scene, ray, g_ray_report.address(), kit::KitShapesType::kAll, 0xFFFFFFFF, length,
                                kRayReportHints, &groups_mask);
  TimedLockLeave(lock, 1);
  HitListSort(g_ray_report.address() + uint32_t(offsetof(RayReportRecord, hits)));
  return report.hit_count;
}
TARN_GUEST_FUNCTION(PhysicsSegmentRaycast);

uint32_t RayReportOnHit(uint32_t report_address, uint32_t kit_hit) {
  bridge::GuestStackFrame frame;
  // The result needs a guest address, since both the builder and the vector push work on
  // addresses. The push copies it, so it may end with this frame.
  auto result = frame.Local<RaycastResult>();
  const PhysicsShapeRecord* shape = GuestRecordOrNull<PhysicsShapeRecord>(RaycastResultFromHit(kit_hit, result.address()));
  if (shape == nullptr) return 1;
  RayReportRecord& report = GuestRef<RayReportRecord>(report_address);
  if (Ignored(report, result->object) || !MasksPass(report, *shape)) return 1;
  // The result builder never marks a game material id, so no filter material decides a ray hit.
  if (RecordVectorPush68(report_address + uint32_t(offsetof(RayReportRecord, hits)), result.address())) {
    // Counts stored hits only; one that the vector had no room for is left out. The return value
    // is 1 whether or not the hit was kept.
    report.hit_count = report.hit_count + 1;
  }
  return 1;
}
TARN_GUEST_FUNCTION(RayReportOnHit);

void HitListSort(uint32_t hits_address) {
  const RecordVector& hits = GuestRef<RecordVector>(hits_address);
  if (hits.count < 2 || hits.data == 0) return;
  RaycastResult* first = &GuestRef<RaycastResult>(hits.data);
  const size_t n = size_t(hits.count);
  // Insertion: stable, and only a strictly nearer record moves ahead of another.
  for (size_t i = 1; i < n; ++i) {
    // Held as a copy, because the shifting below overwrites its place. Distances 5, 2, 2 become 2,
    // 5, 2 and then 2, 2, 5, where the second 2 stops behind the first.
    const RaycastResult record = first[i];
    const float distance = record.distance;
    size_t j = i;
    for (; j > 0 && distance < float(first[j - 1].distance); --j) first[j] = first[j - 1];
    first[j] = record;
  }
}
TARN_GUEST_FUNCTION(HitListSort);

uint32_t PhysicsSceneSphereQuery(uint32_t /*system*/, uint32_t centre, float radius, uint32_t mask_b, uint32_t mask_a,
                                 uint8_t mode) {
  std::unique_lock<std::recursive_mutex> records;
  if (!QueryRecordLockTake(records, "PhysicsSceneSphereQuery")) return 0;
  SphereReportRecord& report = *g_sphere_report;
  report.mode = mode;
  report.result_count = 0;
  report.results.count = 0;
  // The scene comes from the global physics system; the system argument is not used.
  const PhysicsSystem* physics = GuestRecordOrNull<PhysicsSystem>(*g_physics_system);
  if (physics == nullptr) return 0;
  const uint32_t scene = physics->scene;
  const math::Vec3& c = GuestRef<math::Vec3>(centre);
  // The masks fill the first two words here, mask_a before mask_b, whereas the segment query fills
  // the last two with mask_b first.
  const kit::KitGroupsMask groups_mask{mask_a, mask_b, 0, 0};
  kit::KitSceneOverlapSphereShapes(scene, {{c.x, c.y, c.z}, radius}, kit::KitShapesType::kAll, 0, 0,
                                   g_sphere_report.address(), 0xFFFFFFFF, &groups_mask);
  // Reset to 0 above, so it covers only what the report took in during this call.
  return report.result_count;
}
TARN_GUEST_FUNCTION(PhysicsSceneSphereQuery);

}  // namespace tarn::physics
