/*
 * Turns batches of reported kit shapes into items appended to the collector's results.
 * Installation puts the batch routine in the class table, and that routine passes the shapes one
 * at a time to the add routine, which filters them and writes the items. Both share the collector
 * record, whose mode decides whether an object may appear more than once.
 */
#include "game/physics/overlap_collector.h"

#include <algorithm>

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/core/vectors.h"
#include "game/objects/game_object.h"
#include "game/physics/physics_reports.h"
#include "orvix/memory/memory.h"

namespace tarn::physics {

bridge::PlacedGuestGlobal<orvix::physics::KitEntityReportClass> g_overlap_collector_class{
    "physics.overlap_collector_class"};

namespace {

using core::GuestRef;

constexpr uint32_t kResultsOffset = offsetof(SphereReportRecord, results);

// With a found number of 3 and 5 items in the array, just the first 3 are compared; a negative
// item count is taken as 0.
bool FoundBefore(const SphereReportRecord& c, uint32_t object) {
  // The found number bounds the search; never past the items the array holds.
  const uint32_t n = std::min<uint32_t>(c.result_count, uint32_t(std::max<int32_t>(c.results.count, 0)));
  for (uint32_t i = 0; i < n; ++i) {
    if (GuestRef<OverlapItem>(c.results.data + uint32_t(sizeof(OverlapItem)) * i).object == object) return true;
  }
  return false;
}

}  // namespace

uint32_t OverlapCollectorReport(uint32_t collector, uint32_t count, uint32_t shapes) {
  if (count == 0) return 1;
  // The first test keeps 4 * count from wrapping: a count of 0x40000001 would otherwise be checked
  // as 4 bytes.
  if (count > UINT32_MAX / 4 || !core::GuestReadable(shapes, 4 * count)) return 1;
  for (uint32_t i = 0; i < count; ++i) OverlapCollectorAdd(collector, GuestRef<be<uint32_t>>(shapes + 4 * i));
  return 1;
}
TARN_GUEST_FUNCTION(OverlapCollectorReport);

void OverlapCollectorAdd(uint32_t collector, uint32_t shape) {
  const PhysicsShapeRecord* r = KitShapeRecord(shape);
  if (r == nullptr) return;
  const uint32_t object = r->object;
  const objects::GameObject* o = core::GuestRecordOrNull<objects::GameObject>(object);
  if (o == nullptr || (o->flags8 & objects::ObjectFlagBits::kMarked) != 0) return;
  SphereReportRecord* c = core::GuestRecordOrNull<SphereReportRecord>(collector);
  if (c == nullptr) return;
  if (c->mode == 0 && FoundBefore(*c, object)) return;
  const ShapeTagOrKey tag = ShapeReportTag(*r);
  const uint32_t element = core::Vector8Emplace(collector + kResultsOffset);
  if (element == 0) return;
  OverlapItem& item = GuestRef<OverlapItem>(element);
  item.object = object;
  item.tag = tag.value;
  item.shape_entry = r->slot_index;
  item.is_tag = tag.is_tag;
  // Raised only once the item is filled in, so a failed append leaves the number unchanged and
  // FoundBefore does not count an item that was never written.
  c->result_count = c->result_count + 1;
}
TARN_GUEST_FUNCTION(OverlapCollectorAdd);

void OverlapCollectorInstall() {
  g_overlap_collector_class->on_event = TARN_GUEST_ADDRESS(OverlapCollectorReport);
  g_sphere_report->class_table = g_overlap_collector_class.address();
}

}  // namespace tarn::physics
