/*
 * Fills an AreaOutline from the level stream and derives one bounding circle per polygon.
 * ReadOutlineArrays loads the arrays in stream order and passes a content fault back through a
 * pointer; OutlineRead releases the arrays on failure and goes on to the circles only on success.
 * The circle functions need the vertices and polygon sizes in place, since they walk the vertex
 * array by the running sum of the sizes.
 */
#include "game/areas/outline_read.h"

#include <bit>

#include "game/areas/area_constants.h"
#include "game/areas/area_vectors.h"
#include "game/areas/table_record.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/math/float_util.h"
#include "orvix/log.h"

namespace tarn::areas {

using core::GuestRef;
using orvix::be;

namespace {

constexpr uint32_t kVertexBytes = 12;     // three f32
constexpr uint32_t kPerVertexBytes = 12;  // ray x, ray y, edge index as a float
constexpr uint32_t kTrailingBytes = 2;

uint32_t Field(uint32_t outline, size_t offset) { return outline + uint32_t(offset); }

math::Vec3 ReadVec3(core::LoadStream& s) {
  // The reads advance the stream, so they must run as x, y, z; as arguments of one function call
  // their order would be unspecified.
  const float x = s.F32(), y = s.F32(), z = s.F32();
  return {x, y, z};
}

// Reads count u16 values into the vector, sized to exactly count first.
bool ReadU16List(core::LoadStream& s, uint32_t vector, uint16_t count, const char* what) {
  // Holds is asked before the reserve, so a count that the stream cannot back allocates nothing.
  if (!s.Holds(count, 2, what) || !U16VectorReserve(vector, count)) return false;
  for (uint32_t i = 0; i < count; ++i) U16VectorPush(vector, s.U16());
  return true;
}

bool ReadOutlineArrays(core::LoadStream& s, uint32_t outline, bool per_vertex, const char** fault) {
  const uint16_t n = s.U16();
  if (!s.Holds(n, kVertexBytes, "outline vertices")) return false;
  if (n != 0 && !Vec3VectorReserve(Field(outline, offsetof(AreaOutline, vertices)), n)) return false;
  for (uint32_t i = 0; i < n; ++i) {
    const math::Vec3 v = ReadVec3(s);
    Vec3VectorPush(Field(outline, offsetof(AreaOutline, vertices)), &v);
  }
  const uint16_t m = s.U16();
  if (!ReadU16List(s, Field(outline, offsetof(AreaOutline, polygon_sizes)), m, "outline polygon sizes")) return false;
  const uint16_t k = s.U16();
  if (k != 0 && !ReadU16List(s, Field(outline, offsetof(AreaOutline, index_list)), k, "outline index list")) {
    return false;
  }
  if (per_vertex) {
    const uint32_t rays = Field(outline, offsetof(AreaOutline, vertex_rays));
    const uint32_t edges = Field(outline, offsetof(AreaOutline, ray_edges));
    if (!s.Holds(n, kPerVertexBytes, "outline vertex rays") || !Vec3VectorReserve(rays, n) ||
        !U16VectorReserve(edges, n)) {
      return false;
    }
    for (uint32_t i = 0; i < n; ++i) {
      math::Vec3 ray = ReadVec3(s);
      const uint16_t edge = uint16_t(math::TruncateToInt64Saturated(float(ray.z)));
      // A bad edge records a fault and the loop runs on. With n = 4, edges 0 to 3 pass and 4 is a
      // fault unless it equals kNoRayEdge.
      if (edge >= n && edge != kNoRayEdge) *fault = "a ray edge index names no vertex";
      // The third float carried the edge index, which now goes into ray_edges, so the stored ray
      // gets the filler in its place.
      ray.z = kFiller;
      Vec3VectorPush(rays, &ray);
      U16VectorPush(edges, edge);
    }
  }
  s.Skip(kTrailingBytes);
  if (!s.ok()) return false;
  const AreaOutline& o = GuestRef<AreaOutline>(outline);
  uint32_t total = 0;
  // Polygons are found in the vertex array by these sizes alone: sizes 4 and 3 need n = 7, or a
  // polygon would reach past the vertices or leave some in no polygon.
  for (uint32_t p = 0; p < m; ++p) total += GuestRef<be<uint16_t>>(o.polygon_sizes.data + 2 * p);
  if (total != n) *fault = "the polygon sizes do not add up to the vertex count";
  return *fault == nullptr;
}

}  // namespace

bool OutlineRead(core::LoadStream& s, uint32_t outline, uint8_t with_per_vertex_data) {
  const char* fault = nullptr;
  if (!ReadOutlineArrays(s, outline, with_per_vertex_data != 0, &fault)) {
    // The stream reports a block that does not fit; the rest is ours to say.
    if (fault != nullptr) ORVIX_LOG_ERROR(core::CoreLog(), "OutlineRead: outline {:#010x} refused: {}", outline, fault);
    // Arrays filled before the failure already belong to the outline, so they are released here
    // for a short stream and a content fault alike.
    FreeRecordArrays(outline);
    return false;
  }
  OutlinePolygonCircles(outline);
  return true;
}

bool OutlineRead(uint32_t outline, uint8_t with_per_vertex_data) {
  core::LoadStream s = core::LoadStream::Open();
  const bool read = OutlineRead(s, outline, with_per_vertex_data);
  // The cursor is written back for a refused outline too.
  s.Commit();
  return read;
}

void OutlinePolygonCircles(uint32_t outline) {
  const uint32_t m = GuestRef<AreaOutline>(outline).polygon_sizes.count;
  if (m == 0) return;
  const uint32_t circles = Field(outline, offsetof(AreaOutline, polygon_circles));
  if (!Vec3VectorReserve(circles, m)) return;
  // The count is set up front because OutlinePolygonCircle writes its element by index instead of
  // pushing it.
  GuestRef<AreaVector>(circles).count = m;
  uint32_t first = 0;
  for (uint32_t p = 0; p < m; ++p) {
    // Sizes 4, 3 and 5 give the first vertices 0, 4 and 7.
    OutlinePolygonCircle(outline, p, first);
    first += GuestRef<be<uint16_t>>(GuestRef<AreaOutline>(outline).polygon_sizes.data + 2 * p);
  }
}

void OutlinePolygonCircle(uint32_t outline, uint32_t polygon, uint32_t first_vertex) {
  const AreaOutline& o = GuestRef<AreaOutline>(outline);
  math::ContourCircle& c = GuestRef<math::ContourCircle>(o.polygon_circles.data + 12 * polygon);
  const uint32_t len = GuestRef<be<uint16_t>>(o.polygon_sizes.data + 2 * polygon);
  // Polygon 0 takes the filler as well but keeps its element, so that circle p stays at index p.
  if (polygon == 0 || len == 0) {
    // An empty polygon has no box; its circle holds nothing either.
    c = {kFiller, kFiller, kFiller};
    return;
  }
  const auto vertex = [&](uint32_t i) { return math::Load(GuestRef<math::Vec3>(o.vertices.data + 12 * i)); };
  math::Vec3f v = vertex(first_vertex);
  float min_x = v.x, max_x = v.x, min_y = v.y, max_y = v.y;
  for (uint32_t i = 1; i < len; ++i) {
    v = vertex(first_vertex + i);
    if (v.x < min_x) min_x = v.x;
    if (v.x > max_x) max_x = v.x;
    if (v.y < min_y) min_y = v.y;
    if (v.y > max_y) max_y = v.y;
  }
  const float cx = min_x + (max_x - min_x) * kHalfSize;
  const float cy = min_y + (max_y - min_y) * kHalfSize;
  // The radius stays squared, measured from the centre to the minimum corner: a box from (0, 0) to
  // (6, 8) is centred on (3, 4) and stores 9 + 16 = 25.
  const float dx = min_x - cx, dy = min_y - cy;
  c = {cx, cy, dx * dx + dy * dy};
}

}  // namespace tarn::areas
