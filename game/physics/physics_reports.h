// The report objects the game hands the kit: the contact report, the trigger report and the
// notification object that the scene calls during a step, and the two query report records whose
// result vectors the callers read after a ray or sphere query. Each is one global whose first word
// is its class table.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/core/guest_ref.h"
#include "game/physics/physics_shape_record.h"
#include "game/physics/record_vector.h"
#include "orvix/memory/byte_order.h"
#include "orvix/physics/kit.h"

namespace tarn::physics {

using orvix::be;

struct ReportObject {
  be<uint32_t> class_table;
};
static_assert(sizeof(ReportObject) == 4);

extern bridge::PlacedGuestGlobal<ReportObject> g_contact_report;
extern bridge::PlacedGuestGlobal<ReportObject> g_trigger_report;
extern bridge::PlacedGuestGlobal<ReportObject> g_physics_notify;

// The class tables the kit calls the report objects through.
extern bridge::PlacedGuestGlobal<orvix::physics::KitContactReportClass> g_contact_report_class;
extern bridge::PlacedGuestGlobal<orvix::physics::KitTriggerReportClass> g_trigger_report_class;
extern bridge::PlacedGuestGlobal<orvix::physics::KitUserNotifyClass> g_physics_notify_class;
extern bridge::PlacedGuestGlobal<orvix::physics::KitEntityReportClass> g_overlap_collector_class;

// The ray report: the accepted hits of the last segment query (68-byte hit records), its filter.
struct RayReportRecord {
  be<uint32_t> class_table;
  RecordVector hits;
  be<uint32_t> hit_count;
  be<uint32_t> mask_a;
  be<uint32_t> mask_b;
  be<uint32_t> ignore_list;  // game object addresses whose hits are dropped
  uint8_t ignore_count;
  uint8_t padding33[3];
};
static_assert(offsetof(RayReportRecord, hits) == 4);
static_assert(offsetof(RayReportRecord, hit_count) == 16 && offsetof(RayReportRecord, mask_a) == 20);
static_assert(offsetof(RayReportRecord, ignore_count) == 32 && sizeof(RayReportRecord) == 36);

// The sphere report, the overlap collector: the OverlapItems of the shapes that an overlap query
// reported (overlap_collector.h).
struct SphereReportRecord {
  be<uint32_t> class_table;
  uint8_t mode;  // the duplicate switch: 0: one item per game object; otherwise one per shape
  uint8_t padding5[3];
  RecordVector results;
  be<uint32_t> result_count;  // items this query found: the bound of the duplicate search
};
static_assert(offsetof(SphereReportRecord, mode) == 4 && offsetof(SphereReportRecord, results) == 8);
static_assert(offsetof(SphereReportRecord, result_count) == 20);
static_assert(sizeof(SphereReportRecord) == 24);

extern bridge::PlacedGuestGlobal<RayReportRecord> g_ray_report;
extern bridge::PlacedGuestGlobal<SphereReportRecord> g_sphere_report;

// The shape record behind a kit shape's user data; null when it has none.
inline const PhysicsShapeRecord* KitShapeRecord(uint32_t shape) {
  return shape != 0 ? core::GuestRecordOrNull<PhysicsShapeRecord>(orvix::physics::KitShapeGetUserData(shape)) : nullptr;
}

// Reports name a shape by its tag, or by its key when the tag is unset: the byte and whether it is
// the tag.
inline constexpr uint8_t kShapeTagUnset = 0xFF;
struct ShapeTagOrKey {
  uint8_t value;
  uint8_t is_tag;
};
inline ShapeTagOrKey ShapeReportTag(const PhysicsShapeRecord& r) {
  if (r.list_entry == kShapeTagUnset) return {r.mesh_index, 0};
  return {r.list_entry, 1};
}

}  // namespace tarn::physics
