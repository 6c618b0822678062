#include "game/areas/area_rebuild_outline.h"

#include <algorithm>
#include <vector>

#include "game/areas/area_agent.h"
#include "game/areas/area_constants.h"
#include "game/areas/area_reach.h"
#include "game/areas/area_vectors.h"
#include "game/areas/outline_add_object_polygon.h"
#include "game/areas/outline_read.h"
#include "game/areas/table_record.h"
#include "game/areas/vertex_rays.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/math/outline_intersect.h"
#include "game/objects/game_object.h"
#include "game/physics/physics_frames.h"
#include "orvix/console/memory_routines.h"
#include "orvix/log.h"

namespace tarn::areas {

using core::GuestRef;
using orvix::be;

namespace {

// Where the polygon of an examined change entry lay before the compaction and where it lies now.
struct RemapRow {
  uint32_t old_first;
  uint32_t old_end;  // past the polygon's last vertex
  uint32_t new_first;
  bool dropped;
};

// What the repair of the per-vertex data needs to know of the rebuild.
struct Rebuild {
  uint32_t area = 0;
  uint32_t derived = 0;
  uint32_t base_vertices = 0;  // V0
  uint32_t base_polygons = 0;  // P0
  std::vector<RemapRow> rows;  // one per entry examined by the compaction
  uint32_t first_new_polygon = 0;
  uint32_t vertices_before = 0;  // the vertices present before the merge
};

uint32_t Field(uint32_t record, size_t offset) { return record + uint32_t(offset); }

AreaChangeEntry& Entry(uint32_t area, uint32_t i) {
  return GuestRef<AreaChangeEntry>(GuestRef<TableRecord>(area).change_entries.data + 8 * i);
}
uint32_t EntryCount(uint32_t area) {
  const AreaVector& v = GuestRef<TableRecord>(area).change_entries;
  return v.data == 0 ? 0u : std::min<uint32_t>(v.count, v.capacity);
}

be<uint16_t>& U16At(const AreaVector& v, uint32_t i) { return GuestRef<be<uint16_t>>(v.data + 2 * i); }
math::Vec3& Vec3At(const AreaVector& v, uint32_t i) { return GuestRef<math::Vec3>(v.data + 12 * i); }

// Removes entry i of the change list: the last entry takes its place.
void RemoveEntryUnordered(uint32_t area, uint32_t i) {
  AreaVector& v = GuestRef<TableRecord>(area).change_entries;
  const uint32_t last = EntryCount(area) - 1;
  Entry(area, i) = Entry(area, last);
  v.count = last;
}

// Removes every entry in the removal state, keeping the others in order.
void RemoveRemovals(uint32_t area) {
  const uint32_t n = EntryCount(area);
  uint32_t kept = 0;
  for (uint32_t j = 0; j < n; ++j) {
    if (Entry(area, j).state == kChangeRemoval) continue;
    if (kept != j) Entry(area, kept) = Entry(area, j);
    ++kept;
  }
  if (n != 0) GuestRef<TableRecord>(area).change_entries.count = kept;
}

// Takes area out of the agent's areas: the last element takes its place.
void AgentDropArea(uint32_t agent, uint32_t area) {
  AreaVector& areas = GuestRef<AreaAgent>(agent).areas;
  const uint32_t n = areas.data == 0 ? 0u : std::min<uint32_t>(areas.count, areas.capacity);
  for (uint32_t k = 0; k < n; ++k) {
    be<uint32_t>& slot = GuestRef<be<uint32_t>>(areas.data + 4 * k);
    if (slot != area) continue;
    slot = GuestRef<be<uint32_t>>(areas.data + 4 * (n - 1));
    areas.count = n - 1;
    return;
  }
}

void ReleaseDerived(uint32_t area) {
  TableRecord& r = GuestRef<TableRecord>(area);
  const uint32_t derived = r.derived;
  if (derived != area && derived != 0) {
    FreeRecordArrays(derived);
    core::HeapFreeLocked(derived);
  }
  GuestRef<TableRecord>(area).derived = area;
}

// The base outline must give every vertex a ray and a ray edge index, and every polygon a circle,
// for the derived outline to start from it.
bool BaseUsable(uint32_t area) {
  const AreaOutline& o = GuestRef<AreaOutline>(area);
  uint32_t total = 0;
  for (uint32_t p = 0; p < o.polygon_sizes.count; ++p) total += U16At(o.polygon_sizes, p);
  const uint32_t n = o.vertices.count;
  if (total == n && n <= 0xFFFF && o.polygon_sizes.count <= 0xFFFF && o.vertex_rays.count >= n &&
      o.ray_edges.count >= n && o.polygon_circles.count >= o.polygon_sizes.count) {
    return true;
  }
  ORVIX_LOG_ERROR(core::CoreLog(), "AreaRebuildOutline: area {:#010x} has no complete outline to derive from", area);
  return false;
}

// A new derived outline copied from the base; 0 when the heap cannot hold it.
uint32_t CreateDerived(uint32_t area, uint32_t base_polygons) {
  uint32_t derived = 0;
  {
    core::HeapLockScope lock;
    derived = core::HeapNew(sizeof(AreaOutline));
  }
  if (derived == 0) return 0;
  TableRecordInit(derived, 0, 0);
  GuestRef<TableRecord>(area).derived = derived;
  if (!OutlineCopy(derived, area)) {
    ReleaseDerived(area);
    return 0;
  }
  GuestRef<AreaOutline>(derived).change_first = base_polygons;
  return derived;
}

// Drops the polygons of the entries in the removal state and moves the others down, up to the
// first waiting entry; the examined entries' rows go to b.rows.
void Compact(Rebuild& b) {
  const uint32_t w = b.derived, p0 = b.base_polygons;
  const uint32_t rays = Field(w, offsetof(AreaOutline, vertex_rays));
  const uint32_t vertices = Field(w, offsetof(AreaOutline, vertices));
  const uint32_t edges = Field(w, offsetof(AreaOutline, ray_edges));
  uint32_t new_first = b.base_vertices, old_first = b.base_vertices, kept = p0;
  const uint32_t polygons = GuestRef<AreaOutline>(w).polygon_sizes.count;
  const uint32_t n = EntryCount(b.area);
  for (uint32_t j = 0; j < n; ++j) {
    const uint32_t state = Entry(b.area, j).state;
    if (state == kChangeWaiting) break;
    // An entry counted as merged without a polygon of its own is merged again.
    if (p0 + j >= polygons) {
      for (uint32_t k = j; k < n; ++k) {
        if (Entry(b.area, k).state == kChangeMerged) Entry(b.area, k).state = kChangeWaiting;
      }
      break;
    }
    const uint32_t len = U16At(GuestRef<AreaOutline>(w).polygon_sizes, p0 + j);
    const bool dropped = state == kChangeRemoval;
    b.rows.push_back({old_first, old_first + len, new_first, dropped});
    if (!dropped) {
      if (old_first != new_first) {
        Vec3ArrayMoveRange(vertices, new_first, old_first, len);
        Vec3ArrayMoveRange(rays, new_first, old_first, len);
        if (GuestRef<AreaVector>(edges).count < new_first + len) {
          U32VectorEnsure16(edges, new_first + len);
          GuestRef<AreaVector>(edges).count = new_first + len;
        }
        const AreaVector& e = GuestRef<AreaVector>(edges);
        orvix::console::GuestMemmove(e.data + 2 * new_first, e.data + 2 * old_first, 2 * len);
      }
      U16At(GuestRef<AreaOutline>(w).polygon_sizes, kept) = uint16_t(len);
      ++kept;
      new_first += len;
    }
    old_first += len;
  }
  AreaOutline& o = GuestRef<AreaOutline>(w);
  o.vertices.count = std::min<uint32_t>(new_first, o.vertices.capacity);
  o.vertex_rays.count = std::min<uint32_t>(new_first, o.vertex_rays.capacity);
  o.ray_edges.count = std::min<uint32_t>(new_first, o.ray_edges.capacity);
  o.polygon_sizes.count = std::min<uint32_t>(kept, o.polygon_sizes.capacity);
  RemoveRemovals(b.area);
}

// Merges the obstacle of every entry not yet merged. An entry whose object has no agent, whose
// agent has no own outline, whose object has no transform or whose footprint the outline rejects
// leaves the list, and the area leaves the agent's areas.
void MergeWaiting(const Rebuild& b) {
  for (uint32_t i = 0; i < EntryCount(b.area);) {
    AreaChangeEntry& e = Entry(b.area, i);
    if (e.state == kChangeMerged) {
      ++i;
      continue;
    }
    e.state = kChangeMerged;
    const uint32_t object = e.object;
    const uint32_t agent = object != 0 ? ObjectAreaAgent(object) : 0u;
    const uint32_t footprint = agent != 0 ? uint32_t(GuestRef<AreaAgent>(agent).outline) : 0u;
    uint8_t ok = 0;
    if (footprint != 0 && GuestRef<objects::GameObject>(object).transform != 0) {
      math::Matrix44 matrix;
      physics::ObjectWorldMatrix(&matrix, object);
      ok = OutlineAddObjectPolygon(b.derived, footprint, &matrix);
    }
    if (ok != 0) {
      ++i;
      continue;
    }
    RemoveEntryUnordered(b.area, i);
    if (agent != 0) AgentDropArea(agent, b.area);
  }
}

// Casts vertex i's ray, as it stands, against the polygons from first_polygon on (their first
// vertex first_vertex); on a crossing nearer than the ray's end the ray ends there and the edge
// index names the crossed edge. True on a crossing.
bool CastAgainst(uint32_t w, uint32_t i, uint32_t first_polygon, uint32_t first_vertex) {
  const AreaOutline& o = GuestRef<AreaOutline>(w);
  const math::Vec3f v = math::Load(Vec3At(o.vertices, i)), ray = math::Load(Vec3At(o.vertex_rays, i));
  const math::Vec3 start{v.x, v.y, v.z};
  // The end keeps the vertex's height, so that the crossing's third value does not depend on
  // what an earlier cast left there.
  math::Vec3 end{v.x + ray.x, v.y + ray.y, v.z};
  bool hit = false;
  uint32_t edge = 0;
  uint32_t f = first_vertex;
  for (uint32_t c = first_polygon; c < o.polygon_sizes.count; ++c) {
    const uint32_t len = U16At(o.polygon_sizes, c);
    math::OutlineInfo block{};
    block.contour_count = 1;
    block.vertices = o.vertices.data + 12 * f;
    block.contour_sizes = o.polygon_sizes.data + 2 * c;
    // Vertex i is left out by its local index, and only in its own polygon.
    const uint32_t skip = i >= f && i < f + len ? i - f : 0xFFFFFFFFu;
    math::Vec3 crossing{};
    be<uint32_t> local = 0;
    if (math::OutlineSegmentIntersectSkipVertex(&block, &start, &end, skip, &crossing, &local, nullptr) != 0) {
      end = crossing;
      hit = true;
      edge = f + local;
    }
    f += len;
  }
  if (!hit) return false;
  Vec3At(o.vertex_rays, i) = {float(end.x) - v.x, float(end.y) - v.y, end.z};
  U16At(o.ray_edges, i) = uint16_t(edge);
  return true;
}

// Where the compaction moved the polygon holding edge start e: true with *moved its new index, or
// false when that polygon was dropped.
bool Remap(const Rebuild& b, uint32_t e, uint32_t* moved) {
  for (const RemapRow& row : b.rows) {
    if (e < row.old_first || e >= row.old_end) continue;
    if (row.dropped) return false;
    *moved = e - row.old_first + row.new_first;
    return true;
  }
  // Past every examined polygon: the compaction cut it off.
  return false;
}

// Mends the rays of the vertices present before the merge: indices into moved polygons follow
// them, rays that ended on a dropped polygon are cast again, the others are cast against the new
// polygons. The merged vertices are cast against the polygons merged after theirs.
void RepairRays(const Rebuild& b) {
  const uint32_t w = b.derived, v0 = b.base_vertices;
  for (uint32_t i = 0; i < b.vertices_before; ++i) {
    const uint32_t e = U16At(GuestRef<AreaOutline>(w).ray_edges, i);
    bool stale = false;
    if (e >= v0 && !b.rows.empty() && e != kNoRayEdge) {
      uint32_t moved = 0;
      stale = !Remap(b, e, &moved);
      if (!stale) U16At(GuestRef<AreaOutline>(w).ray_edges, i) = uint16_t(moved);
    }
    if (!stale) {
      CastAgainst(w, i, b.first_new_polygon, b.vertices_before);
    } else if (i >= v0) {
      be<uint32_t> edge = kNoRayEdge;
      VertexRayCast(w, &Vec3At(GuestRef<AreaOutline>(w).vertex_rays, i), i, &edge, b.area);
      U16At(GuestRef<AreaOutline>(w).ray_edges, i) = uint16_t(edge);
    } else {
      const AreaOutline& base = GuestRef<AreaOutline>(b.area);
      Vec3At(GuestRef<AreaOutline>(w).vertex_rays, i) = Vec3At(base.vertex_rays, i);
      U16At(GuestRef<AreaOutline>(w).ray_edges, i) = U16At(base.ray_edges, i);
      CastAgainst(w, i, b.base_polygons, v0);
    }
  }
  const AreaOutline& o = GuestRef<AreaOutline>(w);
  uint32_t first = b.vertices_before;
  for (uint32_t c = b.first_new_polygon; c < o.polygon_sizes.count; ++c) {
    const uint32_t len = U16At(o.polygon_sizes, c);
    for (uint32_t i = first; i < first + len; ++i) CastAgainst(w, i, c + 1, first + len);
    first += len;
  }
}

// One circle per polygon, the extra polygons' computed anew.
void RecomputeCircles(const Rebuild& b) {
  const uint32_t w = b.derived;
  const uint32_t n = GuestRef<AreaOutline>(w).polygon_sizes.count;
  if (!AreaVectorSetCapacity(Field(w, offsetof(AreaOutline, polygon_circles)), n, sizeof(math::ContourCircle))) {
    return;
  }
  GuestRef<AreaOutline>(w).polygon_circles.count = n;
  uint32_t first = b.base_vertices;
  for (uint32_t c = b.base_polygons; c < n; ++c) {
    OutlinePolygonCircle(w, c, first);
    first += U16At(GuestRef<AreaOutline>(w).polygon_sizes, c);
  }
}

}  // namespace

void AreaRebuildOutline(uint32_t area, uint32_t) {
  const uint32_t n = EntryCount(area);
  uint32_t leading = 0;
  while (leading < n && Entry(area, leading).state == kChangeRemoval) ++leading;
  if (leading == n) {
    GuestRef<TableRecord>(area).change_entries.count = 0;
    ReleaseDerived(area);
    return;
  }
  if (!BaseUsable(area)) return;
  Rebuild b;
  b.area = area;
  b.base_vertices = uint16_t(GuestRef<AreaOutline>(area).vertices.count);
  b.base_polygons = uint16_t(GuestRef<AreaOutline>(area).polygon_sizes.count);
  b.derived = GuestRef<TableRecord>(area).derived;
  if (b.derived == area || b.derived == 0) {
    b.derived = CreateDerived(area, b.base_polygons);
    if (b.derived == 0) {
      ORVIX_LOG_WARN(core::CoreLog(), "AreaRebuildOutline: no room for the derived outline of {:#010x}", area);
      return;
    }
    // No polygon stands for an entry yet: one waiting for removal has nothing to remove.
    RemoveRemovals(area);
  } else {
    Compact(b);
  }
  b.first_new_polygon = GuestRef<AreaOutline>(b.derived).polygon_sizes.count;
  b.vertices_before = GuestRef<AreaOutline>(b.derived).vertices.count;
  MergeWaiting(b);
  AreaOutline& w = GuestRef<AreaOutline>(b.derived);
  w.change_first = b.base_polygons;
  w.change_table = GuestRef<TableRecord>(area).change_entries.data;
  RepairRays(b);
  RecomputeCircles(b);
}

}  // namespace tarn::areas
