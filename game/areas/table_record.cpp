#include "game/areas/table_record.h"

#include <algorithm>

#include "game/areas/area_object.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/math/aabb.h"
#include "orvix/log.h"

namespace tarn::areas {

using core::GuestRef;
using orvix::be;

uint32_t ForwardOrSelf(uint32_t record) {
  const uint32_t derived = GuestRef<TableRecord>(record).derived;
  return derived != 0 ? derived : record;
}

void TableRecordGetInfo(uint32_t outline, math::OutlineInfo* info, uint8_t without_change_table) {
  const AreaOutline& o = GuestRef<AreaOutline>(outline);
  info->contour_count = uint16_t(o.polygon_sizes.count);
  info->vertex_count = uint16_t(o.vertices.count);
  info->vertices = o.vertices.data;
  info->contour_sizes = o.polygon_sizes.data;
  info->vertex_records = o.vertex_rays.data;
  info->contour_circles = o.polygon_circles.data;
  info->status_table = without_change_table != 0 ? 0u : uint32_t(o.change_table);
  info->status_first = without_change_table != 0 ? 0u : uint32_t(o.change_first);
}

uint32_t FindCumulativeIndex(uint32_t outline, uint32_t v, be<uint32_t>* first) {
  const AreaOutline& o = GuestRef<AreaOutline>(outline);
  const uint32_t n = uint16_t(o.polygon_sizes.count);
  uint32_t start = 0;
  for (uint32_t p = 0; p < n; ++p) {
    const uint32_t end = start + GuestRef<be<uint16_t>>(o.polygon_sizes.data + 2 * p);
    if (v < end) {
      *first = start;
      return p;
    }
    start = end;
  }
  *first = start;
  return kNoPolygon;
}

namespace {

// The height test of both point tests: a NaN z fails it.
bool WithinHeights(uint32_t record, const math::Vec3* point) {
  const AreaOutline& o = GuestRef<AreaOutline>(record);
  const float z = point->z;
  return z >= float(o.min_height) && z <= float(o.max_height);
}

}  // namespace

uint32_t TableRecordContainsPoint(uint32_t record, const math::Vec3* point) {
  if (!WithinHeights(record, point)) return 0;
  math::OutlineInfo info;
  TableRecordGetInfo(ForwardOrSelf(record), &info, 0);
  return math::OutlineContainsPoint(&info, point);
}

uint32_t TableRecordContainsPointOuter(uint32_t record, const math::Vec3* point) {
  if (!WithinHeights(record, point)) return 0;
  math::OutlineInfo info;
  TableRecordGetInfo(ForwardOrSelf(record), &info, 1);
  info.contour_count = info.contour_count != 0 ? 1 : 0;
  return math::OutlineContainsPoint(&info, point);
}

namespace {

// The box of the child object of the record's first object, or 0.
uint32_t FirstObjectBox(uint32_t record) {
  const TableRecord& r = GuestRef<TableRecord>(record);
  if (r.object_count == 0 || r.objects == 0) return 0;
  const uint32_t first = GuestRef<be<uint32_t>>(r.objects);
  return first != 0 ? AreaObjectChildBox(first) : 0;
}

bool PushIndex(uint32_t indices, uint32_t index) {
  IndexVector& v = GuestRef<IndexVector>(indices);
  const uint32_t count = v.count;
  if (count >= v.capacity) {
    const uint32_t data = count < 0x7FFFFFFFu ? core::HeapReallocLocked(v.data, 2 * (count + 1)) : 0;
    if (data == 0) {
      ORVIX_LOG_WARN(core::CoreLog(), "index vector {:#010x}: no room for {} indices", indices, uint64_t(count) + 1);
      return false;
    }
    v.data = data;
    v.capacity = count + 1;
  }
  GuestRef<be<uint16_t>>(v.data + 2 * count) = uint16_t(index);
  v.count = count + 1;
  return true;
}

}  // namespace

bool TableRecordVerticesInRadius(uint32_t record, const math::Sphere* circle, uint32_t indices) {
  const uint32_t box = FirstObjectBox(record);
  if (box == 0 || math::AabbSphereOverlap(&GuestRef<math::Aabb>(box), circle) == 0) return true;
  const AreaOutline& o = GuestRef<AreaOutline>(ForwardOrSelf(record));
  // Vertex indices are 16-bit wherever an outline is read.
  const uint32_t n = std::min<uint32_t>(uint16_t(o.vertices.count), o.vertices.capacity);
  const float cx = circle->centre.x, cy = circle->centre.y, r = circle->radius;
  const float reach = r * r;
  for (uint32_t v = 0; v < n; ++v) {
    const math::Vec3& p = GuestRef<math::Vec3>(o.vertices.data + uint32_t(sizeof(math::Vec3)) * v);
    const float dx = float(p.x) - cx, dy = float(p.y) - cy;
    if (dx * dx + dy * dy <= reach && !PushIndex(indices, v)) return false;
  }
  return true;
}

}  // namespace tarn::areas
