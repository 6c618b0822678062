// The report objects the game hands the kit: the contact report, the trigger report and the
// notification object that the scene calls during a step, and the two query report records whose
// result vectors the callers read after a ray or sphere query. Each is one global whose first word
// is its class table.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::physics {

using orvix::be;

struct ReportObject {
  be<uint32_t> class_table;
};
static_assert(sizeof(ReportObject) == 4);

extern bridge::PlacedGuestGlobal<ReportObject> g_contact_report;
extern bridge::PlacedGuestGlobal<ReportObject> g_trigger_report;
extern bridge::PlacedGuestGlobal<ReportObject> g_physics_notify;

// The ray report: the accepted hits of the last segment query (68-byte hit records), its filter.
struct RayReportRecord {
  be<uint32_t> class_table;
  be<uint32_t> hits_data;  // RecordVector {data, capacity, count}
  be<uint32_t> hits_capacity;
  be<uint32_t> hits_count;
  be<uint32_t> hit_count;
  be<uint32_t> mask_a;
  be<uint32_t> mask_b;
  be<uint32_t> ignore_list;  // game object addresses whose hits are dropped
  uint8_t ignore_count;
  uint8_t padding33[3];
};
static_assert(offsetof(RayReportRecord, hits_data) == 4 && offsetof(RayReportRecord, hits_count) == 12);
static_assert(offsetof(RayReportRecord, hit_count) == 16 && offsetof(RayReportRecord, mask_a) == 20);
static_assert(offsetof(RayReportRecord, ignore_count) == 32 && sizeof(RayReportRecord) == 36);

// The sphere report: the 8-byte entries of the shapes that touched the last query's sphere.
struct SphereReportRecord {
  be<uint32_t> class_table;
  uint8_t mode;  // 0: one entry per game object; otherwise one per shape
  uint8_t padding5[3];
  be<uint32_t> results_data;  // RecordVector {data, capacity, count}
  be<uint32_t> results_capacity;
  be<uint32_t> results_count;
  be<uint32_t> result_count;
};
static_assert(offsetof(SphereReportRecord, mode) == 4 && offsetof(SphereReportRecord, results_data) == 8);
static_assert(offsetof(SphereReportRecord, results_count) == 16 && offsetof(SphereReportRecord, result_count) == 20);
static_assert(sizeof(SphereReportRecord) == 24);

extern bridge::PlacedGuestGlobal<RayReportRecord> g_ray_report;
extern bridge::PlacedGuestGlobal<SphereReportRecord> g_sphere_report;

}  // namespace tarn::physics
