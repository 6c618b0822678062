/*
 * Turns a tube instance's current points into drawable geometry. A grid becomes a sheet of
 * separate triangles here, while a single strand is handed to the strand routines. A build runs in
 * three stages: a draft allocates the records and locks the buffers, a fill writes vertices and
 * indices while growing the instance's bounds, and a publish unlocks the buffers and attaches the
 * result to the render object. Later updates rewrite only the sheet's positions and normals. The
 * render object points at the anchor and bounds stored inside the instance, so refreshing those
 * fields is enough to move it, and the collector must relocate these pointers too.
 */
#include "game/physics/tube_mesh.h"

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/core/resource_registry.h"
#include "game/math/aabb.h"
#include "game/physics/physics_log.h"
#include "game/render/gpu_buffer.h"
#include "game/render/mesh_set.h"
#include "game/render/object_mesh_set.h"
#include "game/render/render_object.h"
#include "game/render/resources/buffer_records.h"
#include "game/scene/mesh_parts.h"
#include "game/scene/mesh_vertices.h"
#include "game/scene/meshgroups/mesh_resource.h"
#include "game/scene/meshgroups/mesh_resource_build.h"
#include "game/scene/meshgroups/mesh_resource_lifetime.h"
#include "orvix/console/graphics.h"

namespace tarn::physics {

using core::GuestRef;

bridge::PlacedGuestGlobal<math::Matrix44> g_tube_scratch_matrix{"physics.tube_scratch_matrix"};

namespace {

TubeInstance& Instance(uint32_t instance) { return GuestRef<TubeInstance>(instance); }
uint32_t AnchorAddress(uint32_t instance) { return instance + uint32_t(offsetof(TubeInstance, anchor)); }
uint32_t BoundsAddress(uint32_t instance) { return instance + uint32_t(offsetof(TubeInstance, bounds_min)); }
// Views the adjacent bounds_min and bounds_max fields as one Aabb; the assertion below keeps the
// distance between them equal to what Aabb expects.
math::Aabb& Bounds(uint32_t instance) { return GuestRef<math::Aabb>(BoundsAddress(instance)); }
static_assert(offsetof(TubeInstance, bounds_max) - offsetof(TubeInstance, bounds_min) == offsetof(math::Aabb, max));

// Yields 0 both for a null record and for a record without a buffer, so callers can test one value
// before locking.
uint32_t BufferOf(uint32_t record) { return record != 0 ? uint32_t(GuestRef<render::GpuBufferRecord>(record).resource) : 0u; }
be<uint16_t>& Index(uint32_t indices, uint32_t n) { return GuestRef<be<uint16_t>>(indices + n * kTubeIndexBytes); }

// A record nothing holds yet: counted once so that its release gives it back.
void DiscardRecord(uint32_t record, void (*release)(uint32_t)) {
  if (record == 0) return;
  core::RefCounted16Add(record);
  release(record);
}

// Gives back a draft that never reached the render object.
void DraftDiscard(const TubeMeshDraft& d) {
  // The buffers are unlocked first because their handles are read through the resource, which is
  // destroyed and freed straight after. A draft that failed before locking has both addresses 0
  // and skips this.
  const scene::MeshResource& r = GuestRef<scene::MeshResource>(d.resource);
  if (d.vertices != 0) orvix::console::GpuVertexBufferUnlock(BufferOf(r.vertex_buffer));
  if (d.indices != 0) orvix::console::GpuIndexBufferUnlock(BufferOf(r.index_buffer));
  scene::MeshResourceDestroy(d.resource);
  core::HeapFreeLocked(d.resource);
  if (d.mesh_set != 0) {
    core::RefCounted16Add(d.mesh_set);
    render::MeshSetRelease(d.mesh_set);
  }
}

math::Vec3f Cross(const math::Vec3f& a, const math::Vec3f& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// The unnormalised face normal (second − first) × (third − first).
math::Vec3f FaceNormal(const math::Vec3& first, const math::Vec3& second, const math::Vec3& third) {
  // The vertex order decides the side the normal faces: corners (0,0,0), (1,0,0), (0,1,0) give
  // (0,0,1). The length is twice the triangle's area, and a triangle with coinciding corners gives
  // a zero vector.
  const math::Vec3f a = math::Load(first);
  return Cross(Sub(math::Load(second), a), Sub(math::Load(third), a));
}

// Grid point (strand s, point p) of the current buffer.
const math::Vec3& GridPoint(const TubeInstance& t, uint32_t s, uint32_t p) {
  // Points are stored strand after strand: with 5 points per strand, point 3 of strand 2 is index
  // 2 * 5 + 3 = 13.
  return TubeCurrentPoint(t, s * t.points_per_strand + p);
}

struct GridCorner {
  uint32_t strand, point;
};
// The two triangles of the cell at (s, p), in vertex order: P00, P10, P01, then P10, P11, P01.
void SheetCellCorners(uint32_t s, uint32_t p, GridCorner out[kSheetVerticesPerCell]) {
  // Both triangles run the same way round, so on a flat cell their normals agree. The build and
  // the update both take their corners from here, which keeps each vertex number tied to the same
  // grid point.
  const GridCorner p00{s, p}, p10{s + 1, p}, p01{s, p + 1}, p11{s + 1, p + 1};
  out[0] = p00;
  out[1] = p10;
  out[2] = p01;
  out[3] = p10;
  out[4] = p11;
  out[5] = p01;
}

// How a triangle's three vertices get their normal: the build writes the face normal of the first
// corner to all three; the update computes each at its own corner from the two edges leaving it.
enum class NormalAt { kFirstCorner, kEachCorner };

// Writes the positions and normals of one triangle at vertex n (when there are vertices to write)
// and merges its corners into the bounds.
void SheetTriangleWrite(uint32_t instance, uint32_t vertices, uint32_t n, const GridCorner corner[3], NormalAt at) {
  const TubeInstance& t = Instance(instance);
  const math::Vec3* p[3];
  for (uint32_t k = 0; k < 3; ++k) p[k] = &GridPoint(t, corner[k].strand, corner[k].point);
  for (uint32_t k = 0; k < 3 && vertices != 0; ++k) {
    // Moving the starting corner round the triangle keeps its winding, so both modes describe the
    // same normal and differ only by floating-point rounding.
    const uint32_t c = at == NormalAt::kEachCorner ? k : 0;
    TubeMeshVertex& v = TubeMeshVertexAt(vertices, n + k);
    v.position = *p[k];
    math::Store(v.normal, FaceNormal(*p[c], *p[(c + 1) % 3], *p[(c + 2) % 3]));
  }
  // Runs even without vertices to write, so the bounds still follow the points when the buffer
  // could not be locked.
  for (uint32_t k = 0; k < 3; ++k) TubeBoundsExtend(instance, *p[k]);
}

// Gives each cell six vertices of its own, so the indices simply count up and neighbouring
// triangles do not share normals. Needs both buffers locked whenever there is a cell, which a
// successful draft ensures.
void SheetFill(uint32_t instance, const TubeMeshDraft& d) {
  const TubeInstance& t = Instance(instance);
  const uint32_t strands = t.strand_count, length = t.points_per_strand;
  const float scale_u = t.texture_scale_u, scale_v = t.texture_scale_v;
  uint32_t g = 0;
  for (uint32_t s = 0; s + 1 < strands; ++s) {
    for (uint32_t p = 0; p + 1 < length; ++p, g += kSheetVerticesPerCell) {
      GridCorner corner[kSheetVerticesPerCell];
      SheetCellCorners(s, p, corner);
      for (uint32_t k = 0; k < kSheetVerticesPerCell; ++k) {
        Index(d.indices, g + k) = uint16_t(g + k);
        TubeMeshVertex& v = TubeMeshVertexAt(d.vertices, g + k);
        // Divides by the strand count, not by the last strand's index: with 4 strands and a scale
        // of 2, the last strand gets 2 * 3 / 4 = 1.5. The coordinate along the strand works the
        // same way.
        const float u = (scale_u * float(corner[k].strand)) / float(strands);
        const float w = (scale_v * float(corner[k].point)) / float(length);
        v.u0 = u;
        v.v0 = w;
        v.u1 = u;
        v.v1 = w;
      }
      SheetTriangleWrite(instance, d.vertices, g, corner, NormalAt::kFirstCorner);
      SheetTriangleWrite(instance, d.vertices, g + 3, corner + 3, NormalAt::kFirstCorner);
    }
  }
}

// The sheet's cells; the callers have checked that both counts are at least 1.
uint16_t SheetTriangles(const TubeInstance& t) {
  // Each cell between neighbouring strands and points makes two triangles: 3 strands of 4 points
  // have 2 * 3 cells and so 12 triangles.
  return uint16_t(2 * (t.strand_count - 1) * (t.points_per_strand - 1));
}

}  // namespace

bool TubeMeshPointsUsable(const TubeInstance& t) {
  // A release sets point_count to 0 but leaves the points address and the strand counts, so the
  // address alone proves nothing. The product must match because grid indices are computed from
  // the two counts and would otherwise run past the array.
  return t.point_count != 0 && t.points != 0u && uint32_t(t.strand_count) * t.points_per_strand == t.point_count;
}

const math::Vec3& TubeCurrentPoint(const TubeInstance& t, uint32_t i) {
  // There is no range check, so i must be below point_count. The frame step flips the buffer flag
  // before it integrates and updates the mesh, so the update reads the newly selected buffer.
  return GuestRef<TubePoint>(t.points + i * uint32_t(sizeof(TubePoint))).buffer[TubeCurrentBuffer(t)];
}

void TubeBoundsEmpty(uint32_t instance) { math::AabbSetEmpty(&Bounds(instance)); }

void TubeBoundsExtend(uint32_t instance, const math::Vec3& p) { math::AabbExtendPoint(&Bounds(instance), &p); }

// On success the buffers stay locked and the bounds are empty, so the caller must fill the draft
// and then publish it. On failure everything made so far has been given back and the caller has
// nothing to clean up.
bool TubeMeshDraftCreate(uint32_t instance, uint16_t vertex_count, uint16_t triangle_count, TubeMeshDraft& draft) {
  draft = {};
  const uint32_t resource = scene::AllocZeroedBlock(1);
  if (resource == 0) return false;
  const uint32_t level = scene::SubMeshAddress(resource, 0);
  scene::SubMesh& entry = GuestRef<scene::SubMesh>(level);
  entry.first_index = 0;
  entry.vertex_count = vertex_count;
  entry.primitive_count = triangle_count;
  entry.primitive_type = scene::PrimitiveType::kTriangleList;
  // The count is derived from the submesh entry, so its primitive type and count have to be filled
  // in first.
  const uint32_t index_count = scene::PrimitiveIndexCount(level);
  const uint32_t vertex_record =
      render::VertexBufferRecordCreate(uint32_t(vertex_count) * kTubeVertexStride, kTubeVertexBufferFlags);
  const uint32_t index_record = render::IndexBufferRecordCreate(index_count, kTubeIndexBufferFlags);
  const uint32_t set = render::MeshSetCreate(1, 1);
  draft.resource = resource;
  draft.mesh_set = set;
  // All three were requested before this test, so any of them may exist. The two buffer records
  // are not yet attached to the resource and must be discarded separately from the draft.
  if (vertex_record == 0 || index_record == 0 || set == 0) {
    ORVIX_LOG_ERROR(PhysicsLog(), "tube mesh of {} vertices: no room for its records", vertex_count);
    DiscardRecord(vertex_record, render::VertexBufferRecordRelease);
    DiscardRecord(index_record, render::IndexBufferRecordRelease);
    DraftDiscard(draft);
    return false;
  }
  scene::MeshVertexBufferAssign(resource, vertex_record, vertex_count);
  scene::MeshResourceSetIndexBuffer(resource, index_record);
  // An empty mesh has nothing to write: its buffers are locked only when they exist.
  if (const uint32_t buffer = BufferOf(vertex_record); buffer != 0) {
    draft.vertices = orvix::console::GpuVertexBufferLock(buffer, 0, 0, 0);
  }
  if (const uint32_t buffer = BufferOf(index_record); buffer != 0) {
    draft.indices = orvix::console::GpuIndexBufferLock(buffer, 0, 0, 0);
  }
  // A mesh without triangles, such as a grid with one point per strand, passes here with both
  // addresses 0.
  if (triangle_count != 0 && (draft.vertices == 0 || draft.indices == 0)) {
    ORVIX_LOG_ERROR(PhysicsLog(), "tube mesh of {} vertices: its buffers cannot be locked", vertex_count);
    DraftDiscard(draft);
    draft = {};
    return false;
  }
  TubeBoundsEmpty(instance);
  return true;
}

void TubeAnchorPublish(uint32_t instance) {
  TubeInstance& t = Instance(instance);
  t.anchor = TubeCurrentPoint(t, 0);
  const uint32_t target = t.render_object;
  if (target == 0) return;
  render::RenderObject& ro = GuestRef<render::RenderObject>(target);
  // The transform field now addresses just the three floats of the anchor, not a matrix, which is
  // why the position-only flag is set along with it.
  ro.transform = AnchorAddress(instance);
  ro.flags = ro.flags | render::RenderObjectFlags::kPositionOnly;
}

void TubeMeshPublish(uint32_t instance, uint32_t render_object, const TubeMeshDraft& d) {
  TubeInstance& t = Instance(instance);
  render::RenderObject& ro = GuestRef<render::RenderObject>(render_object);
  t.anchor = TubeCurrentPoint(t, 0);
  ro.transform = AnchorAddress(instance);
  ro.flags = ro.flags | render::RenderObjectFlags::kPositionOnly;
  scene::MeshResource& r = GuestRef<scene::MeshResource>(d.resource);
  if (d.vertices != 0) orvix::console::GpuVertexBufferUnlock(BufferOf(r.vertex_buffer));
  if (d.indices != 0) orvix::console::GpuIndexBufferUnlock(BufferOf(r.index_buffer));

  t.mesh_set = d.mesh_set;
  core::RefCounted16Add(d.mesh_set);
  const uint32_t part = render::MeshPartAddress(d.mesh_set, 0);
  // Must read the object's current set before it is replaced below. The new part starts from the
  // shown one and may therefore already hold another mesh's resource, which the end of this
  // function swaps out.
  if (const uint32_t shown = ro.mesh_set; shown != 0) scene::MeshPartAssign(part, render::MeshPartAddress(shown, 0));
  // The object's base set stays assigned; the release shows it again.
  ro.mesh_set = d.mesh_set;

  r.vertex_stride = kTubeVertexStride;
  r.flags = r.flags | kTubeMeshResourceFlag;
  scene::MeshResourceComputeBounds(d.resource, d.resource + uint32_t(offsetof(scene::MeshResource, low_x)));
  t.mesh_resource = d.resource;
  // This count belongs to the instance's mesh_resource field and is given back by
  // InstanceDataRelease. The mesh part takes a separate count below.
  core::RefCounted16Add(d.resource);
  t.render_object = render_object;

  render::MeshPart& p = GuestRef<render::MeshPart>(part);
  if (p.resource != d.resource) {
    if (const uint32_t held = p.resource; held != 0) scene::MeshResourceRelease(held);
    p.resource = d.resource;
    core::RefCounted16Add(d.resource);
    scene::PartPickLevel(part);
  }
  ro.bounds = BoundsAddress(instance);
}

void TubeMeshBuild(uint32_t instance, uint32_t render_object) {
  // Instance creation calls this right after clearing the points, so the first positions are all
  // zero until an update. Indices and texture coordinates are written only here for a sheet, so
  // the texture scales must be set beforehand.
  const TubeInstance& t = Instance(instance);
  if (t.strand_count == 1) {
    TubeStrandMeshBuild(instance, render_object);
    return;
  }
  if (render_object == 0 || !TubeMeshPointsUsable(t)) {
    ORVIX_LOG_ERROR(PhysicsLog(), "TubeMeshBuild: instance {:#010x} of {} x {} points has no mesh to build", instance,
                    t.strand_count, t.points_per_strand);
    return;
  }
  const uint16_t triangles = SheetTriangles(t);
  TubeMeshDraft draft;
  // The 16-bit counts cannot overflow: point_count is a byte, and the largest grid, 15 by 17, has
  // 224 cells, 448 triangles and 1344 vertices.
  if (!TubeMeshDraftCreate(instance, uint16_t(3 * triangles), triangles, draft)) return;
  SheetFill(instance, draft);
  TubeMeshPublish(instance, render_object, draft);
}

void TubeMeshUpdate(uint32_t instance) {
  const TubeInstance& t = Instance(instance);
  if (t.mesh_resource == 0u) return;
  // A released instance keeps its resource field but has no points.
  if (!TubeMeshPointsUsable(t)) return;
  if (t.strand_count == 1) {
    TubeStrandMeshRefresh(instance);
    return;
  }
  TubeBoundsEmpty(instance);
  const uint32_t resource = t.mesh_resource;
  const scene::MeshResource& r = GuestRef<scene::MeshResource>(resource);
  const uint32_t vertices = scene::MeshLockVertices(resource, r.vertex_count);
  // With no lock this is 0, so every cell below only extends the bounds. With 12 vertices, the
  // cell starting at vertex 12 would end at 18 and is not written.
  const uint32_t written = vertices != 0 ? uint32_t(r.vertex_count) : 0u;
  uint32_t v = 0;
  for (uint32_t s = 0; s + 1 < t.strand_count; ++s) {
    for (uint32_t p = 0; p + 1 < t.points_per_strand; ++p, v += kSheetVerticesPerCell) {
      GridCorner corner[kSheetVerticesPerCell];
      SheetCellCorners(s, p, corner);
      // A resource smaller than its grid (not the one the build made) takes no write past its end.
      const uint32_t to = v + kSheetVerticesPerCell <= written ? vertices : 0u;
      SheetTriangleWrite(instance, to, v, corner, NormalAt::kEachCorner);
      SheetTriangleWrite(instance, to, v + 3, corner + 3, NormalAt::kEachCorner);
    }
  }
  // The anchor is refreshed whether or not the vertices could be locked, so the object's position
  // keeps following point 0.
  TubeAnchorPublish(instance);
  if (vertices != 0) orvix::console::GpuVertexBufferUnlock(BufferOf(r.vertex_buffer));
}

void TubeMeshGcMark(uint32_t instance) {
  TubeInstance& t = Instance(instance);
  render::GcMarkMeshSetSlot(instance + uint32_t(offsetof(TubeInstance, mesh_set)));
  if (const uint32_t resource = core::GcRelocateField(t.mesh_resource); resource >= core::kGcPlainNumberLimit) {
    scene::GcMarkMeshResource(resource);
  }
  const uint32_t target = core::GcRelocateField(t.render_object);
  if (target < core::kGcPlainNumberLimit) return;
  render::RenderObject& ro = GuestRef<render::RenderObject>(target);
  // These two fields point into the instance itself, not at blocks of their own, and have to
  // follow it if the collector moves it. The object is reached through its relocated address.
  core::GcRelocateField(ro.transform, 1);
  core::GcRelocateField(ro.bounds, 1);
}

}  // namespace tarn::physics
