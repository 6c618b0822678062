/*
 * Both lookups run over the same filtered walk of the world's area list and differ in when they
 * stop. The containing-area search ends at the first area that passes its tests, so list order
 * decides between overlapping areas. The nearest-area search visits every qualifying area, lets
 * each outline improve one running best record, and afterwards fetches the winner's outline again
 * to turn the stored edge into a point.
 */
#include "game/areas/world_find_area.h"

#include <algorithm>

#include "game/app/world_record.h"
#include "game/areas/area_object.h"
#include "game/areas/table_record.h"
#include "game/core/guest_ref.h"
#include "game/math/aabb.h"
#include "game/math/outline_nearest_edge.h"
#include "game/math/segment_distance.h"
#include "game/objects/object_area.h"

namespace tarn::areas {

using core::GuestRef;
using math::Vec3;

namespace {

constexpr uint32_t kAreaListEntry = uint32_t(sizeof(orvix::be<uint32_t>));

bool Qualifies(uint32_t object, uint16_t kind_mask) {
  const AreaObject& o = GuestRef<AreaObject>(object);
  const uint8_t flags = o.link_flags;
  // The excluded bit wins over the linked bit, so an object carrying both is left out.
  if (!(flags & AreaLinkBits::kLinked) || (flags & AreaLinkBits::kExcluded)) return false;
  // One shared bit is enough: a query mask of 0x5 passes for a kind mask of 0x4 and fails for 0x2.
  return (o.query_mask & kind_mask) != 0;
}

// visit(object) for the qualifying area objects of the world's area list, in order, until it
// returns true. Entries past the list's capacity are not read.
template <typename Visit>
void ForEachArea(uint32_t world, uint16_t kind_mask, Visit&& visit) {
  const app::WorldRecord* w = core::GuestRecordOrNull<app::WorldRecord>(world);
  if (w == nullptr) return;
  const app::WorldListRecord& list = w->area_list;
  const uint32_t data = list.data;
  if (data == 0) return;
  const uint32_t count = std::min<uint32_t>(list.count, list.capacity);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t object = GuestRef<orvix::be<uint32_t>>(data + i * kAreaListEntry);
    // Empty entries, and entries carrying the list tag bit, are passed over before Qualifies,
    // which would otherwise read them as object addresses.
    if (object == 0 || (object & app::kWorldListTag) != 0 || !Qualifies(object, kind_mask)) continue;
    if (visit(object)) return;
  }
}

}  // namespace

uint32_t WorldFindAreaAt(uint32_t world, const Vec3& point, uint16_t kind_mask) {
  uint32_t found = 0;
  ForEachArea(world, kind_mask, [&](uint32_t object) {
    const uint32_t box = AreaObjectChildBox(object);
    // The child's box is tested first, so the area record is consulted only for points inside the
    // box.
    if (box == 0 || math::AabbContainsPoint(&GuestRef<math::Aabb>(box), &point) == 0) return false;
    const uint32_t record = objects::GetOwnerLink(object);
    if (record != 0 && TableRecordContainsPoint(record, &point) != 0) found = object;
    // True ends the walk, which is what makes the first match final.
    return found != 0;
  });
  return found;
}

uint32_t WorldFindNearestArea(uint32_t world, const Vec3& point, Vec3* out, uint16_t kind_mask, uint8_t* no_point,
                              float radius) {
  const Vec3 query = point;
  if (no_point != nullptr) *no_point = 1;
  if (!(radius > 0.0f)) return 0;  // squared, a negative radius would reach as far as its size
  // Distances are compared squared: a radius of 5 starts the record at 25, so an edge has to beat
  // that before it is taken. Id 0 means no area has been found yet.
  math::NearestOutlineRecord nearest{0, radius * radius, 0, 0};
  ForEachArea(world, kind_mask, [&](uint32_t object) {
    const uint32_t record = objects::GetOwnerLink(object);
    if (record == 0) return false;
    math::OutlineInfo info;
    TableRecordGetInfo(ForwardOrSelf(record), &info, ChangeTable::kWithout);
    if (info.contour_count != 0) math::OutlineNearestEdgeUpdate(&info, &query, &nearest, object);
    return false;
  });
  const uint32_t best = nearest.id;
  // With a null out the caller still gets the area's id, while no_point keeps the 1 written at the
  // start.
  if (best == 0 || out == nullptr) return best;

  const uint32_t record = objects::GetOwnerLink(best);
  math::OutlineInfo info;
  // The outline is fetched with the same arguments as in the search, because the stored edge
  // indices count into that vertex array.
  TableRecordGetInfo(ForwardOrSelf(record), &info, ChangeTable::kWithout);
  const Vec3 a = GuestRef<Vec3>(info.vertices + nearest.edge_start * uint32_t(sizeof(Vec3)));
  const Vec3 b = GuestRef<Vec3>(info.vertices + nearest.edge_end * uint32_t(sizeof(Vec3)));
  Vec3 on_edge;
  math::ClosestPointOnSegment(&on_edge, &query, &a, &b);
  // The height range is the area record's own, whichever outline its polygons come from.
  const AreaOutline& heights = GuestRef<AreaOutline>(record);
  const float z = query.z;
  // For a height range of 0 to 10, a query at 12 ends at 10, one at -3 ends at 0, and one at 5
  // stays at 5.
  on_edge.z = z < float(heights.min_height) ? float(heights.min_height)
              : z > float(heights.max_height) ? float(heights.max_height)
                                              : z;
  *out = on_edge;
  if (no_point != nullptr) *no_point = 0;
  return best;
}

}  // namespace tarn::areas
