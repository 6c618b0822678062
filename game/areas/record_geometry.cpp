/*
 * Answers geometric questions about one area record and moves its outline by a matrix. The
 * neighbour lookup and the transform use the record's own outline, while the sphere and segment
 * queries first go through ForwardOrSelf. The segment queries fill a temporary OutlineInfo and
 * leave the calculation to the math routines.
 */
#include "game/areas/record_geometry.h"

#include <algorithm>

#include "game/areas/area_object.h"
#include "game/areas/area_vectors.h"
#include "game/areas/table_record.h"
#include "game/core/guest_ref.h"
#include "game/math/aabb.h"
#include "game/math/outline_intersect.h"

namespace tarn::areas {

using core::GuestRef;
using orvix::be;

void TableRecordAdjacentVertices(uint32_t record, uint32_t vertex, be<uint32_t>* previous, be<uint32_t>* next) {
  be<uint32_t> first = 0;
  const uint32_t c = FindCumulativeIndex(record, vertex, &first);
  if (c == kNoPolygon) {
    *previous = vertex;
    *next = vertex;
    return;
  }
  const uint32_t len = GuestRef<be<uint16_t>>(GuestRef<AreaOutline>(record).polygon_sizes.data + 2 * c);
  // For a polygon with first 4 and length 3, last is 6: vertex 4 gets neighbours 6 and 5, vertex 6
  // gets 5 and 4.
  const uint32_t last = first + len - 1;
  *previous = vertex == first ? last : vertex - 1;
  *next = vertex == last ? uint32_t(first) : vertex + 1;
}

namespace {

// The box of the child object of the record's first object, or 0.
uint32_t FirstObjectBox(uint32_t record) {
  const TableRecord& r = GuestRef<TableRecord>(record);
  if (r.object_count == 0 || r.objects == 0) return 0;
  const uint32_t first = GuestRef<be<uint32_t>>(r.objects);
  return first != 0 ? AreaObjectChildBox(first) : 0;
}

}  // namespace

bool TableRecordVerticesInSphere(uint32_t record, const math::Sphere* sphere, uint32_t indices) {
  const uint32_t box = FirstObjectBox(record);
  // The box is a cheap early test. Missing it returns true, because finding no vertex is not a
  // failure.
  if (box == 0 || math::AabbSphereOverlap(&GuestRef<math::Aabb>(box), sphere) == 0) return true;
  const AreaOutline& o = GuestRef<AreaOutline>(ForwardOrSelf(record));
  // Vertex indices are 16-bit wherever an outline is read.
  const uint32_t n = std::min<uint32_t>(uint16_t(o.vertices.count), o.vertices.capacity);
  const float cx = sphere->centre.x, cy = sphere->centre.y, r = sphere->radius;
  // Comparing squares avoids a root, and the limit itself counts: with radius 2, reach is 4 and a
  // vertex at dx 0, dy 2 is kept. Height plays no part in this test.
  const float reach = r * r;
  for (uint32_t v = 0; v < n; ++v) {
    const math::Vec3& p = GuestRef<math::Vec3>(o.vertices.data + uint32_t(sizeof(math::Vec3)) * v);
    const float dx = cx - float(p.x), dy = cy - float(p.y);
    if (reach < dx * dx + dy * dy) continue;
    // Room is secured before each push, whose own outcome is not checked. Indices already in the
    // vector on entry stay in front of the new ones.
    if (!U32VectorEnsure16(indices, GuestRef<AreaVector>(indices).count + 1)) return false;
    U16VectorPush(indices, uint16_t(v));
  }
  return true;
}

void TableRecordTransform(uint32_t record, const math::Matrix44* m) {
  const AreaOutline& o = GuestRef<AreaOutline>(record);
  const auto e = [m](int r, int c) { return float(m->m[r][c]); };
  const auto turn = [&](math::Vec3& v, bool translate) {
    // The vector is both input and output, so its old components are read before it is
    // overwritten.
    const float x = v.x, y = v.y, z = v.z;
    float out[3];
    for (int c = 0; c < 3; ++c) {
      out[c] = e(0, c) * x + e(1, c) * y + e(2, c) * z;
      if (translate) out[c] += e(3, c);
    }
    v = {out[0], out[1], out[2]};
  };
  const uint32_t n = o.vertices.count;
  for (uint32_t i = 0; i < n; ++i) turn(GuestRef<math::Vec3>(o.vertices.data + 12 * i), true);
  // The rays count as many as the vertices, unless the outline has fewer.
  const uint32_t rays = std::min<uint32_t>(n, o.vertex_rays.count);
  // Rays are directions and take no translation: with identity axes and row 3 at (10, 0, 0), a
  // vertex (1, 2, 3) becomes (11, 2, 3) while an equal ray stays as it is.
  for (uint32_t i = 0; i < rays; ++i) turn(GuestRef<math::Vec3>(o.vertex_rays.data + 12 * i), false);
}

uint32_t TableRecordSegmentQuery(uint32_t record, const math::Vec3* start, const math::Vec3* end) {
  math::OutlineInfo info;
  TableRecordGetInfo(ForwardOrSelf(record), &info, ChangeTable::kWith);
  return math::OutlineSegmentCrosses(&info, start, end);
}

uint32_t TableRecordRadiusSegmentQuery(uint32_t record, math::CorridorCornerResult* out, const math::Vec3* start,
                                       const math::Vec3* end, const be<uint32_t>* skip, float radius) {
  math::OutlineInfo info;
  TableRecordGetInfo(ForwardOrSelf(record), &info, ChangeTable::kWith);
  return math::OutlineCorridorNearestCorner(&info, out, start, end, nullptr, skip, radius);
}

}  // namespace tarn::areas
