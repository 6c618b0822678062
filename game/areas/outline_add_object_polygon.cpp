#include "game/areas/outline_add_object_polygon.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "bridge/guest_stack_frame.h"
#include "game/areas/area_constants.h"
#include "game/areas/area_vectors.h"
#include "game/areas/record_geometry.h"
#include "game/areas/table_record.h"
#include "game/areas/table_record_trace_around.h"
#include "game/areas/vertex_rays.h"
#include "game/core/guest_ref.h"
#include "game/math/outline.h"
#include "orvix/console/memory_routines.h"

namespace tarn::areas {

using core::GuestRef;
using orvix::be;

namespace {

// Vertex indices are 16-bit wherever an outline is read.
constexpr uint32_t kMostVertices = 0xFFFF;

uint32_t Field(uint32_t outline, size_t offset) { return outline + uint32_t(offset); }

math::Vec3& VertexAt(uint32_t outline, uint32_t v) {
  return GuestRef<math::Vec3>(GuestRef<AreaOutline>(outline).vertices.data + 12 * v);
}

// The count and elements of source's u16 array at offset, copied into destination's.
bool CopyU16Array(uint32_t destination, uint32_t source, size_t offset) {
  const uint32_t n = GuestRef<AreaVector>(Field(source, offset)).count;
  if (!U32VectorEnsure16(Field(destination, offset), n)) return false;
  AreaVector& d = GuestRef<AreaVector>(Field(destination, offset));
  d.count = n;
  if (n != 0) orvix::console::GuestMemcpy(d.data, GuestRef<AreaVector>(Field(source, offset)).data, 2 * n);
  return true;
}

// Empties the Vec3-sized array at offset and appends source's first n elements.
bool CopyVec3Array(uint32_t destination, uint32_t source, size_t offset, uint32_t n) {
  GuestRef<AreaVector>(Field(destination, offset)).count = 0;
  return Vec3VectorAppendRange(Field(destination, offset), Field(source, offset), 0, n);
}

// Every vertex of the footprint lies on a vertex of the outline: it was added before.
bool DuplicatesOutline(uint32_t outline, uint32_t footprint) {
  const uint32_t nt = GuestRef<AreaOutline>(footprint).vertices.count;
  const uint32_t na = GuestRef<AreaOutline>(outline).vertices.count;
  if (nt == 0 || na == 0) return false;
  for (uint32_t t = 0; t < nt; ++t) {
    const math::Vec3f p = math::Load(VertexAt(footprint, t));
    bool near = false;
    for (uint32_t a = 0; a < na && !near; ++a) {
      const math::Vec3f q = math::Load(VertexAt(outline, a));
      near = std::max(std::fabs(p.x - q.x), std::fabs(p.y - q.y)) <= kDuplicateTolerance;
    }
    if (!near) return false;
  }
  return true;
}

// The first footprint vertex inside the outline, or none (the vertex count).
uint32_t FirstInside(const math::OutlineInfo* outline, uint32_t footprint) {
  const uint32_t n = GuestRef<AreaOutline>(footprint).vertices.count;
  for (uint32_t v = 0; v < n; ++v) {
    if (math::OutlineContainsPoint(outline, &VertexAt(footprint, v)) != 0) return v;
  }
  return n;
}

// The footprint clipped to the outline, into clip: its vertex count, 0 when none results.
uint32_t Clip(uint32_t outline, const math::OutlineInfo* info, uint32_t footprint, std::vector<math::Vec3>& clip) {
  const uint32_t inside = FirstInside(info, footprint);
  if (inside == GuestRef<AreaOutline>(footprint).vertices.count) return 0;
  return TableRecordTraceAround(outline, footprint, clip.data(), inside, uint32_t(clip.size()));
}

// Moves every footprint vertex along its own ray by the nudge factor.
void Nudge(uint32_t footprint) {
  const AreaOutline& t = GuestRef<AreaOutline>(footprint);
  for (uint32_t v = 0; v < t.vertices.count; ++v) {
    math::Vec3& p = VertexAt(footprint, v);
    const math::Vec3& ray = GuestRef<math::Vec3>(t.vertex_rays.data + 12 * v);
    p.x = float(p.x) + float(ray.x) * kNudgeFactor;
    p.y = float(p.y) + float(ray.y) * kNudgeFactor;
  }
}

// Appends the clipped polygon's n vertices and its size; the outline is left as it was when the
// heap cannot hold them.
bool AppendPolygon(uint32_t outline, const math::Vec3* vertices, uint32_t n) {
  const uint32_t old = GuestRef<AreaOutline>(outline).vertices.count;
  const uint32_t vertex_vector = Field(outline, offsetof(AreaOutline, vertices));
  if (!Vec3VectorGrow(vertex_vector, old + n)) return false;
  if (!U16VectorPush(Field(outline, offsetof(AreaOutline, polygon_sizes)), uint16_t(n))) return false;
  AreaOutline& o = GuestRef<AreaOutline>(outline);
  for (uint32_t i = 0; i < n; ++i) GuestRef<math::Vec3>(o.vertices.data + 12 * (old + i)) = vertices[i];
  o.vertices.count = old + n;
  return true;
}

// One vertex ray and ray edge index per vertex: both arrays set to exactly the vertex count when
// the rays' storage is smaller.
bool FitRayArrays(uint32_t outline) {
  const uint32_t v = GuestRef<AreaOutline>(outline).vertices.count;
  const uint32_t rays = Field(outline, offsetof(AreaOutline, vertex_rays));
  const uint32_t edges = Field(outline, offsetof(AreaOutline, ray_edges));
  if (GuestRef<AreaVector>(rays).capacity < v && (!Vec3VectorReserve(rays, v) || !U16VectorReserve(edges, v))) {
    return false;
  }
  // The edge indices may be short of the rays' storage when the two were not sized together.
  if (GuestRef<AreaVector>(edges).capacity < v && !U16VectorReserve(edges, v)) return false;
  AreaOutline& o = GuestRef<AreaOutline>(outline);
  o.vertex_rays.count = std::min<uint32_t>(o.vertex_rays.capacity, v);
  o.ray_edges.count = std::min<uint32_t>(o.ray_edges.capacity, v);
  return true;
}

// Takes the last polygon of n vertices off again.
void DropLastPolygon(uint32_t outline, uint32_t n) {
  AreaOutline& o = GuestRef<AreaOutline>(outline);
  o.vertices.count = o.vertices.count - n;
  o.polygon_sizes.count = o.polygon_sizes.count - 1;
  o.vertex_rays.count = std::min<uint32_t>(o.vertex_rays.count, o.vertices.count);
  o.ray_edges.count = std::min<uint32_t>(o.ray_edges.count, o.vertices.count);
}

// The rays of the last n vertices, one polygon, cast over the whole outline.
void ComputeAddedRays(uint32_t outline, uint32_t n) {
  const uint32_t count = GuestRef<AreaOutline>(outline).vertices.count, first = count - n;
  for (uint32_t v = first; v < count; ++v) {
    const uint32_t prev = v == first ? count - 1 : v - 1;
    const uint32_t next = v + 1 == count ? first : v + 1;
    const AreaOutline& o = GuestRef<AreaOutline>(outline);
    math::Vec3& ray = GuestRef<math::Vec3>(o.vertex_rays.data + 12 * v);
    const uint32_t edge = VertexRayCompute(outline, &ray, v, &VertexAt(outline, prev), &VertexAt(outline, next), 0);
    GuestRef<be<uint16_t>>(GuestRef<AreaOutline>(outline).ray_edges.data + 2 * v) = uint16_t(edge);
  }
}

uint8_t AddClipped(uint32_t derived, uint32_t footprint) {
  math::OutlineInfo info;
  TableRecordGetInfo(derived, &info, ChangeTable::kWith);
  if (DuplicatesOutline(derived, footprint)) return 0;
  const uint32_t na = GuestRef<AreaOutline>(derived).vertices.count;
  const uint32_t nt = GuestRef<AreaOutline>(footprint).vertices.count;
  // Host scratch: the two counts come from level data and may ask for more than a stack holds.
  std::vector<math::Vec3> clip(size_t(na) + nt + 1);
  uint32_t n = Clip(derived, &info, footprint, clip);
  if (n == 0) {
    Nudge(footprint);
    n = Clip(derived, &info, footprint, clip);
  }
  if (n == 0 || n > kMostVertices - std::min(na, kMostVertices)) return 0;
  if (!AppendPolygon(derived, clip.data(), n)) return 0;
  if (!FitRayArrays(derived)) {
    DropLastPolygon(derived, n);
    return 0;
  }
  ComputeAddedRays(derived, n);
  return 1;
}

}  // namespace

bool OutlineCopy(uint32_t destination, uint32_t source) {
  const AreaOutline& s = GuestRef<AreaOutline>(source);
  const uint32_t vertices = s.vertices.count;
  // The footprints carry no circles: as many as the source holds, one per polygon at most.
  const uint32_t circles = std::min<uint32_t>(s.polygon_sizes.count, s.polygon_circles.count);
  if (!CopyVec3Array(destination, source, offsetof(AreaOutline, vertices), vertices) ||
      !CopyVec3Array(destination, source, offsetof(AreaOutline, vertex_rays), vertices) ||
      !CopyU16Array(destination, source, offsetof(AreaOutline, ray_edges)) ||
      !CopyU16Array(destination, source, offsetof(AreaOutline, polygon_sizes)) ||
      !CopyVec3Array(destination, source, offsetof(AreaOutline, polygon_circles), circles)) {
    return false;
  }
  AreaOutline& d = GuestRef<AreaOutline>(destination);
  const AreaOutline& from = GuestRef<AreaOutline>(source);
  d.min_height = from.min_height;
  d.max_height = from.max_height;
  d.change_table = from.change_table;
  d.change_first = from.change_first;
  return true;
}

uint8_t OutlineAddObjectPolygon(uint32_t derived, uint32_t footprint, const math::Matrix44* matrix) {
  const AreaOutline& b = GuestRef<AreaOutline>(footprint);
  const uint32_t vertices = b.vertices.count, polygons = b.polygon_sizes.count;
  if (vertices > kMostVertices || polygons > kMostVertices) return 0;
  bridge::GuestStackFrame frame;
  const uint32_t moved = frame.Allocate(sizeof(AreaOutline));
  TableRecordInit(moved, uint16_t(vertices), uint16_t(polygons));
  uint8_t added = 0;
  if (OutlineCopy(moved, footprint)) {
    TableRecordTransform(moved, matrix);
    added = AddClipped(derived, moved);
  }
  FreeRecordArrays(moved);
  return added;
}

}  // namespace tarn::areas
