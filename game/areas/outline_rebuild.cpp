/*
 * Rebuilds an area's outline from the positions of corner objects and maps between link tables and
 * the contours they produced. The rebuild takes outline objects in order, tests each later contour
 * against those already kept, and appends the ones that fit before deriving the index list, rays,
 * circles and height range. Objects left out shift the numbers of those after them, so the rebuild
 * stores each contour number in its object and sets contours_renumbered. The lookup functions at
 * the end choose by that flag between the stored number and the table's own index.
 */
#include "game/areas/outline_rebuild.h"

#include <algorithm>
#include <vector>

#include "game/areas/area_constants.h"
#include "game/areas/area_vectors.h"
#include "game/areas/outline_read.h"
#include "game/areas/table_record.h"
#include "game/areas/vertex_rays.h"
#include "game/core/guest_ref.h"
#include "game/math/object_transform.h"
#include "game/math/outline_intersect.h"
#include "game/objects/counted_record40.h"
#include "game/objects/game_object.h"
#include "game/objects/object_area.h"

namespace tarn::areas {

using core::GuestRef;
using orvix::be;

namespace {

uint32_t Field(uint32_t record, size_t offset) { return record + uint32_t(offset); }

// A vector without storage counts as empty, and a count above the capacity is held to it, so loops
// over the result stay inside the storage.
uint32_t ReadableCount(const AreaVector& v) { return v.data == 0 ? 0u : std::min<uint32_t>(v.count, v.capacity); }

// The corner positions of an outline object, in list order; a missing entry, object or transform
// stands at the origin.
std::vector<math::Vec3> CornerPositions(uint32_t outline_object) {
  const core::ShortArray& corners = GuestRef<objects::CountedRecord40>(outline_object).edges;
  std::vector<math::Vec3> out(corners.count, math::Vec3{0.0f, 0.0f, 0.0f});
  for (uint32_t j = 0; j < out.size(); ++j) {
    const uint32_t entry = GuestRef<be<uint32_t>>(corners.data + 4 * j);
    const uint32_t object = entry != 0 ? uint32_t(GuestRef<objects::CountedRecord40Entry>(entry).object) : 0;
    // Skipping leaves the origin from the vector's initial fill, so the corner keeps its place in
    // the list and the contour its length.
    if (object == 0 || GuestRef<objects::GameObject>(object).transform == 0) continue;
    out[j] = GuestRef<math::Vec3>(math::ObjectPositionPtr(object));
  }
  return out;
}

// Whether a contour of these corners may join the record's contours: inside contour 0, crossing
// none.
bool FitsInside(uint32_t record, const std::vector<math::Vec3>& corners) {
  const AreaOutline& o = GuestRef<AreaOutline>(record);
  const uint32_t n = uint32_t(corners.size());
  bool keep = true;
  uint32_t first = 0;
  for (uint32_t k = 0; k < o.polygon_sizes.count; ++k) {
    const uint32_t len = GuestRef<be<uint16_t>>(o.polygon_sizes.data + 2 * k);
    // Each kept contour is presented as an outline of its own: one contour, starting at its first
    // vertex, with contour_sizes pointing at its single size.
    math::OutlineInfo info{};
    info.contour_count = 1;
    info.vertex_count = uint16_t(len);
    info.vertices = o.vertices.data + 12 * first;
    info.contour_sizes = o.polygon_sizes.data + 2 * k;
    for (uint32_t j = 0; j < n; ++j) {
      // Edge j runs from the previous corner, and j = 0 closes the loop from the last one: with
      // four corners the edges are 3-0, 0-1, 1-2 and 2-3.
      const math::Vec3& from = corners[j == 0 ? n - 1 : j - 1];
      if (math::OutlineSegmentIntersect(&info, &from, &corners[j], nullptr, nullptr, nullptr) != 0) keep = false;
      if (k == 0 && math::OutlineContainsPoint(&info, &corners[j]) == 0) keep = false;
    }
    first += len;
  }
  return keep;
}

}  // namespace

void TableRecordRebuildOutline(uint32_t record, uint32_t object, uint32_t outline_objects, uint32_t extra) {
  // The arrays go and the flag is cleared ahead of the gate, so a record that fails it ends with
  // an empty outline and not a stale one.
  FreeRecordArrays(record);
  GuestRef<TableRecord>(record).contours_renumbered = 0;
  // Only the three masked bits decide: flags 0x03 and 0x0B pass, 0x07 and 0x01 do not.
  if (object == 0 || (GuestRef<objects::OwnerLinkHead>(object).link_flags & kRebuildGateMask) != kRebuildGateValue) {
    return;
  }
  float zmin = kCornerHeightEmptyMin, zmax = kCornerHeightEmptyMax;
  const uint32_t vertices = Field(record, offsetof(AreaOutline, vertices));
  const uint32_t sizes = Field(record, offsetof(AreaOutline, polygon_sizes));
  const uint32_t count = uint16_t(GuestRef<AreaVector>(outline_objects).count);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t o = GuestRef<be<uint32_t>>(GuestRef<AreaVector>(outline_objects).data + 4 * i);
    // An empty slot makes no contour, so later objects no longer match their index and the flag
    // must be set.
    if (o == 0) {
      GuestRef<TableRecord>(record).contours_renumbered = 1;
      continue;
    }
    const std::vector<math::Vec3> corners = CornerPositions(o);
    // The count before the push is the number this contour will have if it is kept.
    const uint32_t contour = GuestRef<AreaOutline>(record).polygon_sizes.count;
    const bool fits = contour == 0 || corners.empty() || FitsInside(record, corners);
    // A vertex index is 16-bit wherever an outline is read.
    if (!fits || uint32_t(GuestRef<AreaOutline>(record).vertices.count) + corners.size() > 0xFFFF) {
      // With 65530 vertices kept, 5 more corners are accepted and 6 are not. Nothing of this
      // object has been pushed yet, so leaving it out needs no undoing.
      GuestRef<objects::CountedRecord40>(o).outline_contour = kNoContour;
      GuestRef<TableRecord>(record).contours_renumbered = 1;
      continue;
    }
    for (const math::Vec3& c : corners) {
      if (!Vec3VectorPush(vertices, &c)) return FreeRecordArrays(record);
      const float z = c.z;
      if (z < zmin) zmin = z;
      if (z > zmax) zmax = z;
    }
    // An object without corners still adds a size of 0 and so takes a contour number.
    if (!U16VectorPush(sizes, uint16_t(corners.size()))) return FreeRecordArrays(record);
    GuestRef<objects::CountedRecord40>(o).outline_contour = uint16_t(contour);
  }
  const uint32_t n = GuestRef<AreaOutline>(record).vertices.count;
  const uint32_t index = Field(record, offsetof(AreaOutline, index_list));
  if (U16VectorReserve(index, n)) {
    for (uint32_t v = 0; v < n; ++v) U16VectorPush(index, uint16_t(v));
  }
  // Rays and circles are derived from the finished arrays, so both calls must follow the loop.
  OutlineComputeVertexRays(record, extra);
  OutlinePolygonCircles(record);
  float span = zmax - zmin;
  // A flat outline is widened upwards only: the minimum span counts from zmin, and the margins are
  // added after it.
  if (span < kCornerHeightMinimumSpan) span = kCornerHeightMinimumSpan;
  AreaOutline& r = GuestRef<AreaOutline>(record);
  r.min_height = zmin - kCornerHeightMarginBelow;
  r.max_height = zmin + span + kCornerHeightMarginAbove;
}

uint32_t OwnContourCount(uint32_t area) {
  if (area == 0) return 0;
  const TableRecord& r = GuestRef<TableRecord>(area);
  return r.contours_renumbered != 0 ? uint32_t(r.outline.polygon_sizes.count) : ReadableCount(r.link_tables);
}

uint32_t ContourOfLinkTable(uint32_t area, uint32_t j) {
  if (area == 0) return kNoContour;
  const TableRecord& r = GuestRef<TableRecord>(area);
  if (j >= ReadableCount(r.link_tables)) return kNoContour;
  // Without renumbering, table j made contour j. If the second of three tables was left out, the
  // stored numbers are 0, kNoContour and 1, so table 2 gives contour 1.
  if (r.contours_renumbered == 0) return j;
  // The natives ask with tables from outside: one that cannot be read has no contour.
  const auto* table = core::GuestRecordOrNull<objects::CountedRecord40>(GuestRef<be<uint32_t>>(r.link_tables.data + 4 * j));
  if (table == nullptr) return kNoContour;
  // A number of an earlier rebuild past the area's contours names none.
  const uint32_t c = table->outline_contour;
  return c < r.outline.polygon_sizes.count ? c : kNoContour;
}

uint32_t OutlineObjectOfContour(uint32_t area, uint32_t contour) {
  if (area == 0) return 0;
  const AreaVector& tables = GuestRef<TableRecord>(area).link_tables;
  // Searches the tables through ContourOfLinkTable, so both numberings are handled there; the
  // first table that matches is returned.
  for (uint32_t j = 0; j < ReadableCount(tables); ++j) {
    if (ContourOfLinkTable(area, j) == contour) return GuestRef<be<uint32_t>>(tables.data + 4 * j);
  }
  return 0;
}

}  // namespace tarn::areas
