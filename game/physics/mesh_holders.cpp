/*
 * Turns a mesh source and its stored stream into a holder with a kit mesh and a shape description,
 * and takes them down again. MeshHolderCreate expands the geometry into temporary arrays for the
 * counts, creates the kit mesh from the directory element, stores it in a description and only
 * then reduces the source's triangle table. The material queries read that table in either form,
 * choosing by the source's mesh_holder word. Temporary arrays, descriptions and holders come from
 * different allocators, so each must go back through its matching release call.
 */
#include "game/physics/mesh_holders.h"

#include <optional>

#include "bridge/guest_function.h"
#include "bridge/guest_global.h"
#include "bridge/guest_stack_frame.h"
#include "game/characters/physics_mesh_source.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/core/object_directory.h"
#include "game/core/short_array.h"
#include "game/objects/world_entry_lookup.h"
#include "game/physics/mesh_read_stream.h"
#include "game/physics/physics_command_list.h"
#include "game/physics/physics_locks.h"
#include "game/physics/physics_log.h"
#include "game/physics/physics_material_entry.h"
#include "game/physics/physics_materials.h"
#include "game/physics/physics_system.h"
#include "orvix/console/heaps.h"
#include "orvix/physics/kit.h"

namespace tarn::physics {

namespace kit = orvix::physics;
using characters::MeshSurfaceRecord;
using characters::MeshTriangleEntry;
using characters::PhysicsMeshSource;
using core::GuestRef;

bridge::PlacedGuestGlobal<MeshMaterialChecks> g_mesh_material_checks{"physics.mesh_material_checks"};

namespace {

// Title data: the scale of the fourth point of a split triangle, and the convex edge threshold.
constexpr float kSplitPointScale = 0.5f;
constexpr float kConvexEdgeThreshold = 0.001f;

struct MeshShapeDescClass {
  be<uint32_t> deleting_destructor;
};
// One class record serves every description; MeshShapeDescNew fills its destructor word on first
// use.
bridge::PlacedGuestGlobal<MeshShapeDescClass> g_mesh_shape_desc_class{"physics.mesh_shape_desc_class"};

PhysicsMeshSource& Source(uint32_t source) { return GuestRef<PhysicsMeshSource>(source); }

void FinishRunningStep() {
  // With no command list, or with its busy byte 0, this returns without touching the lock array.
  const uint32_t list = *g_physics_command_list;
  if (list != 0 && GuestRef<PhysicsCommandList>(list).busy != 0) EnterLockArray(*g_physics_system);
}

// Clearing both words after the free lets MeshHolderDestroy call this again on a holder whose
// build has already released its buffers.
void FreeScratch(MeshHolder& h) {
  if (h.scratch1 != 0u) orvix::console::GuestFree(h.scratch1);
  if (h.scratch2 != 0u) orvix::console::GuestFree(h.scratch2);
  h.scratch1 = 0;
  h.scratch2 = 0;
}

// The material id of a surface record index, clamped to the last record; none without records.
std::optional<uint16_t> SurfaceMaterialId(uint32_t records, uint32_t index) {
  if (records == 0) return std::nullopt;
  const core::ShortArray& a = GuestRef<core::ShortArray>(records);
  // The smaller of count and capacity sets the last usable record: with count 6 and capacity 4,
  // index 9 reads record 3.
  const uint32_t count = std::min<uint32_t>(a.count, a.capacity);
  if (count == 0 || a.data == 0u) return std::nullopt;
  return GuestRef<MeshSurfaceRecord>(a.data + sizeof(MeshSurfaceRecord) * std::min(index, count - 1)).material_id;
}

// The surface record index of triangle i: the 8-byte entries while the holder is built, the
// reduced u16 table once the source holds its holder.
uint32_t TriangleSurface(const PhysicsMeshSource& s, uint32_t i) {
  // The two forms have different strides, so mesh_holder and the table's layout must change
  // together; otherwise the index is read from the wrong bytes.
  if (s.mesh_holder == 0u) return GuestRef<MeshTriangleEntry>(s.triangles + sizeof(MeshTriangleEntry) * i).surface;
  return GuestRef<be<uint16_t>>(s.triangles + 2 * i);
}

// True needs two triangles with different ids, so a source with one triangle always gives false.
// When the per-triangle check runs, first takes triangle 0's id and replaces the one from record
// 0, even if triangle 0 has none. With both check bytes 0, the result is false and first stays as
// the caller passed it.
bool NeedsTriangleMaterials(uint32_t source, std::optional<uint16_t>* first) {
  const PhysicsMeshSource& s = Source(source);
  const MeshMaterialChecks& checks = *g_mesh_material_checks;
  if (checks.first_record != 0) {
    if (const auto id = SurfaceMaterialId(s.surface_records, 0)) *first = id;
  }
  if (checks.per_triangle == 0 || s.triangles == 0u || s.triangle_count == 0) return false;
  const std::optional<uint16_t> id0 = SurfaceMaterialId(s.surface_records, TriangleSurface(s, 0));
  *first = id0;
  for (uint32_t i = 1; i < s.triangle_count; ++i) {
    if (SurfaceMaterialId(s.surface_records, TriangleSurface(s, i)) != id0) return true;
  }
  return false;
}

bool IsPhysicalMaterial(uint32_t entry) {
  return entry != 0 && GuestRef<PhysicsMaterialEntry>(entry).kind == PhysicsMaterialKind::kPhysical;
}

// One u16 kit material index per triangle, looking an id up only when it changes.
uint32_t TriangleMaterialIndices(const PhysicsMeshSource& s) {
  const uint32_t n = s.triangle_count;
  const uint32_t indices = orvix::console::GuestMalloc(2 * n);
  if (indices == 0) return 0;
  // Starts empty so that the first triangle with an id is looked up. Ids 7, 7, 9 cost two lookups,
  // while 7, 9, 7 cost three, because only the previous id is remembered.
  std::optional<uint16_t> last;
  uint16_t index = 0;
  for (uint32_t i = 0; i < n; ++i) {
    // With no surface records the clamp names no record: material 0.
    const std::optional<uint16_t> id = SurfaceMaterialId(s.surface_records, TriangleSurface(s, i));
    if (!id) {
      index = 0;
    } else if (id != last) {
      const uint32_t entry = objects::FindGlobalEntryById16(0, *id);
      // An id without a physical material entry falls back to kit material 0 instead of failing
      // the whole table.
      index = IsPhysicalMaterial(entry) ? PhysicsMaterialIndexForId(*id) : 0;
    }
    last = id;
    GuestRef<be<uint16_t>>(indices + 2 * i) = index;
  }
  return indices;
}

void StoreWord(uint32_t address, uint32_t value) { GuestRef<be<uint32_t>>(address) = value; }

// A buffer of room points holding the source's first n vertices.
uint32_t CopyPoints(const PhysicsMeshSource& s, uint32_t n, uint32_t room) {
  // Room may exceed n: the split triangle asks for 4 points and copies 3, leaving the last 12
  // bytes for the caller to fill.
  const uint32_t points = orvix::console::GuestMalloc(12 * room);
  if (points == 0) return 0;
  for (uint32_t i = 0; i < 3 * n; ++i)
    GuestRef<be<float>>(points + 4 * i) = float(GuestRef<be<float>>(s.vertices + 4 * i));
  return points;
}

uint32_t CreateKitMesh(uint32_t element, bool convex) {
  const uint32_t dir = *core::g_object_directory;
  if (dir == 0) return 0;
  bridge::GuestStackFrame frame;
  auto size = frame.Local<be<uint32_t>>();
  *size = 0;
  // The fetch has to come before the stream is made, since OverOpenBlock takes no address and
  // reads the block that is open.
  if (core::RegistryBlockFetch(dir, element, size.address()) == 0) {
    ORVIX_LOG_ERROR(PhysicsLog(), "MeshHolderCreate: element {} has no block", element);
    return 0;
  }
  std::optional<MeshReadStream> stream = MeshReadStream::OverOpenBlock();
  if (!stream) return 0;
  const uint32_t sdk = *g_kit_sdk;
  return convex ? kit::KitSdkCreateConvexMesh(sdk, *stream) : kit::KitSdkCreateTriangleMesh(sdk, *stream);
}

// The convex flag must match the one the mesh was created with, because the kit has a separate
// release call for each kind. A refusal is only logged, and callers carry on.
void ReleaseKitMesh(uint32_t mesh, bool convex) {
  const uint32_t sdk = *g_kit_sdk;
  const bool released = convex ? kit::KitSdkReleaseConvexMesh(sdk, mesh) : kit::KitSdkReleaseTriangleMesh(sdk, mesh);
  if (!released) ORVIX_LOG_ERROR(PhysicsLog(), "MeshHolderDestroy: the kit keeps mesh {:#x}", mesh);
}

uint32_t MeshShapeDescNew(uint32_t kind) {
  const uint32_t desc = orvix::console::GuestOperatorNew(sizeof(MeshShapeDesc));
  if (desc == 0) return 0;
  MeshShapeDescClass& c = *g_mesh_shape_desc_class;
  if (c.deleting_destructor == 0u) c.deleting_destructor = TARN_GUEST_ADDRESS(MeshShapeDescDelete);
  MeshShapeDesc& d = GuestRef<MeshShapeDesc>(desc);
  // Class table and type are set here because MeshShapeDescSetDefault leaves both alone.
  d.shape.class_table = g_mesh_shape_desc_class.address();
  d.shape.type = kind;
  MeshShapeDescSetDefault(desc);
  return desc;
}

// Builds the holder's kit mesh from the stored stream and its description; the geometry buffers
// only give the counts.
void MeshHolderBuild(uint32_t holder, uint32_t source, uint32_t element, bool convex) {
  bridge::GuestStackFrame frame;
  auto desc = frame.Local<TriangleMeshDesc>();
  const uint32_t d = desc.address();
  // The convex path needs only counts and buffers. Zeroing the description also leaves
  // material_indices 0, so the free near the end is skipped.
  if (convex) {
    *desc = TriangleMeshDesc{};
    MeshGeometryBuild(source, d + offsetof(TriangleMeshDesc, vertex_count),
                      d + offsetof(TriangleMeshDesc, triangle_count), d + offsetof(TriangleMeshDesc, points),
                      d + offsetof(TriangleMeshDesc, triangles));
  } else {
    TriangleMeshDescBuild(d, source);
  }
  MeshHolder& h = GuestRef<MeshHolder>(holder);
  // These are the expanded counts: a source with a single valid triangle records 4 vertices and 6
  // indices, not 3 and 3.
  h.vertex_count = desc->vertex_count;
  h.index_count = 3 * desc->triangle_count;
  // The holder owns the two buffers from here until FreeScratch at the end of the build.
  h.scratch2 = desc->points;
  h.scratch1 = desc->triangles;
  FinishRunningStep();
  const uint32_t mesh = CreateKitMesh(element, convex);
  const uint32_t description = MeshShapeDescNew(convex ? kit::KitShapeType::kConvex : kit::KitShapeType::kMesh);
  // Without a description there is nowhere to keep the mesh, so it is released at once. The holder
  // survives with description 0, which MeshHolderDestroy accepts. A mesh of 0 is no failure here:
  // the description is kept and simply names no mesh.
  if (description == 0) {
    ORVIX_LOG_ERROR(PhysicsLog(), "MeshHolderCreate: no room for the mesh shape description");
    if (mesh != 0) ReleaseKitMesh(mesh, convex);
  } else {
    GuestRef<MeshShapeDesc>(description).mesh = mesh;
    GuestRef<MeshShapeDesc>(description).mesh_flags = 0;
  }
  GuestRef<MeshHolder>(holder).description = description;
  if (desc->material_indices != 0u) orvix::console::GuestFree(desc->material_indices);
  FreeScratch(GuestRef<MeshHolder>(holder));
}

}  // namespace

// Memory is released only when the flag bit is set, and the kit mesh is not touched, so a caller
// that owns the mesh must release it first.
void MeshShapeDescDelete(uint32_t desc, uint32_t flags) {
  if (flags & kMeshShapeDescDeleteFrees) orvix::console::GuestOperatorDelete(desc);
}
TARN_GUEST_FUNCTION(MeshShapeDescDelete);

void MeshShapeDescSetDefault(uint32_t desc) {
  kit::KitShapeDescRecord& d = GuestRef<MeshShapeDesc>(desc).shape;
  // Nine rotation values with ones at 0, 4 and 8, then a zero translation.
  static constexpr float kIdentityPose[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
  for (int i = 0; i < 12; ++i) d.local_pose[i] = kIdentityPose[i];
  d.flags = kit::KitShapeFlag::kVisualization;
  d.group = 0;
  d.material = 0;
  d.ccd_skeleton = 0;
  d.density = kit::kKitDefaultDensity;
  d.mass = kit::kKitDefaultMarker;
  d.skin_width = kit::kKitDefaultMarker;
  d.user_data = 0;
  d.name = 0;
  for (be<uint32_t>& w : d.groups_mask) w = 0;
  GuestRef<MeshShapeDesc>(desc).mesh = 0;
  GuestRef<MeshShapeDesc>(desc).mesh_flags = 0;
}

void MeshGeometryBuild(uint32_t source, uint32_t vertex_count_out, uint32_t triangle_count_out, uint32_t points_out,
                       uint32_t triangles_out) {
  const PhysicsMeshSource& s = Source(source);
  // A missing buffer counts as empty whatever its stored count says.
  uint32_t V = s.vertices != 0u ? uint32_t(s.vertex_count) : 0;
  uint32_t T = s.triangles != 0u ? uint32_t(s.triangle_count) : 0;
  uint32_t points = 0, triangles = 0;
  if (T == 1) {
    const MeshTriangleEntry& t = GuestRef<MeshTriangleEntry>(s.triangles);
    const uint32_t a = t.index[0], b = t.index[1], c = t.index[2];
    // The split point and the three copied points all name source vertices.
    if (V < 3 || a >= V || c >= V) {
      ORVIX_LOG_ERROR(PhysicsLog(), "MeshGeometryBuild: the triangle ({}, {}, {}) of {} vertices names none", a, b, c,
                      V);
      V = T = 0;
    } else {
      points = CopyPoints(s, 3, 4);
      triangles = orvix::console::GuestMalloc(2 * 12);
      if (points != 0 && triangles != 0) {
        for (uint32_t k = 0; k < 3; ++k) {
          const float pa = GuestRef<be<float>>(s.vertices + 12 * a + 4 * k);
          const float pc = GuestRef<be<float>>(s.vertices + 12 * c + 4 * k);
          // Byte 36 is point 3, after three points of 12 bytes. It lies midway between the first
          // and third corners: x values 0 and 2 give 1.
          GuestRef<be<float>>(points + 36 + 4 * k) = kSplitPointScale * (pa + pc);
        }
        // Both halves keep the winding of the source triangle, so their faces point the same way
        // as the original. For corners 0, 1, 2 the result is (0, 1, 3) and (1, 2, 3).
        const uint32_t split[6] = {a, b, 3, b, c, 3};
        for (uint32_t i = 0; i < 6; ++i) StoreWord(triangles + 4 * i, split[i]);
      }
      V = 4;
      T = 2;
    }
  } else if (T != 0 && V != 0) {
    triangles = orvix::console::GuestMalloc(12 * T);
    points = CopyPoints(s, V, V);
    if (triangles != 0) {
      for (uint32_t i = 0; i < T; ++i) {
        const MeshTriangleEntry& t = GuestRef<MeshTriangleEntry>(s.triangles + sizeof(MeshTriangleEntry) * i);
        for (uint32_t k = 0; k < 3; ++k) StoreWord(triangles + 12 * i + 4 * k, t.index[k]);
      }
    }
  }
  // Counts and buffers succeed or fail together. If one allocation fails, the other is freed and
  // all four results become 0, so no caller sees a count without its buffer. Vertices without
  // triangles, or the reverse, also end here; a wholly empty source skips this and yields zeros
  // without a log entry.
  if ((V != 0 || T != 0) && (points == 0 || triangles == 0)) {
    ORVIX_LOG_ERROR(PhysicsLog(), "MeshGeometryBuild: no room for {} points and {} triangles", V, T);
    if (points != 0) orvix::console::GuestFree(points);
    if (triangles != 0) orvix::console::GuestFree(triangles);
    V = T = points = triangles = 0;
  }
  StoreWord(vertex_count_out, V);
  StoreWord(triangle_count_out, T);
  StoreWord(points_out, points);
  StoreWord(triangles_out, triangles);
}

void TriangleMeshDescBuild(uint32_t desc, uint32_t source) {
  TriangleMeshDesc& d = GuestRef<TriangleMeshDesc>(desc);
  // The reset must come before MeshGeometryBuild, which writes its results straight into this
  // record's fields.
  d = TriangleMeshDesc{};
  d.point_stride = kMeshPointStride;
  d.triangle_stride = kMeshTriangleStride;
  d.material_index_stride = kMeshMaterialIndexStride;
  d.height_field_axis = kNotAHeightField;
  d.height_field_extent = 0.0f;
  d.convex_edge_threshold = kConvexEdgeThreshold;
  MeshGeometryBuild(source, desc + offsetof(TriangleMeshDesc, vertex_count),
                    desc + offsetof(TriangleMeshDesc, triangle_count), desc + offsetof(TriangleMeshDesc, points),
                    desc + offsetof(TriangleMeshDesc, triangles));
  std::optional<uint16_t> first;
  // Differing ids imply at least two source triangles, so the table never meets the split case,
  // where the built count differs from the source count.
  if (NeedsTriangleMaterials(source, &first)) {
    GuestRef<TriangleMeshDesc>(desc).material_indices = TriangleMaterialIndices(Source(source));
  }
}

bool MeshNeedsTriangleMaterials(uint32_t source, uint32_t first_id_out) {
  std::optional<uint16_t> first;
  const bool needed = NeedsTriangleMaterials(source, &first);
  // The guest word is left unwritten when no id was found, so a caller must not read it as a
  // result unless it set a value beforehand.
  if (first && first_id_out != 0) GuestRef<be<uint16_t>>(first_id_out) = *first;
  return needed;
}

// Index 0 is the answer whenever no single material fits: the triangles differ, no id was found,
// the entry is not physical, there is no physics system, the index is outside the scene, or the
// material has the spring contact flag.
uint16_t MeshShapeMaterialIndex(uint32_t source) {
  std::optional<uint16_t> first;
  if (NeedsTriangleMaterials(source, &first)) return 0;
  if (!first || !IsPhysicalMaterial(objects::FindGlobalEntryById16(0, *first))) return 0;
  const uint16_t m = PhysicsMaterialIndexForId(*first);
  const uint32_t system = *g_physics_system;
  if (system == 0) return 0;
  const uint32_t scene = GuestRef<PhysicsSystem>(system).scene;
  // Command 6's bound: every index below the scene's count names a material.
  if (m >= kit::KitSceneGetNbMaterials(scene)) return 0;
  const uint32_t material = kit::KitSceneGetMaterialFromIndex(scene, m);
  if ((kit::KitMaterialGetFlags(material) & kit::KitMaterialFlag::kSpringContact) != 0) return 0;
  return m;
}

uint32_t MeshHolderCreate(uint32_t element, uint32_t source) {
  // Checked before the allocation, so this failure leaves nothing to free.
  if (core::GuestRecordOrNull<PhysicsMeshSource>(source) == nullptr) {
    ORVIX_LOG_ERROR(PhysicsLog(), "MeshHolderCreate: element {} comes with no mesh source", element);
    return 0;
  }
  // The zeroed record gives the scratch and description words their "none" value before the build
  // starts.
  const uint32_t holder = core::NewLockedZeroed(sizeof(MeshHolder));
  if (holder == 0) {
    ORVIX_LOG_ERROR(PhysicsLog(), "MeshHolderCreate: no room for a holder");
    return 0;
  }
  const bool convex = Source(source).convex != 0;
  GuestRef<MeshHolder>(holder).convex = convex ? 1 : 0;
  MeshHolderBuild(holder, source, element, convex);
  // The build reads the full triangle entries, corner indices included, so the reduction has to
  // wait until it is done.
  characters::MeshSourceReduceTriangles(source);
  return holder;
}
TARN_GUEST_FUNCTION(MeshHolderCreate);

void MeshHolderDestroy(uint32_t holder) {
  FinishRunningStep();
  MeshHolder& h = GuestRef<MeshHolder>(holder);
  FreeScratch(h);
  const uint32_t description = h.description;
  if (description != 0) {
    // The mesh handle lives in the description, so it is read and released before the description
    // is freed.
    const uint32_t mesh = GuestRef<MeshShapeDesc>(description).mesh;
    if (mesh != 0) ReleaseKitMesh(mesh, h.convex != 0);
    MeshShapeDescDelete(description, kMeshShapeDescDeleteFrees);
    // Cleared so the holder does not name freed memory when it is handed to the registry.
    GuestRef<MeshHolder>(holder).description = 0;
  }
  core::RegistryReleaseById(*core::g_object_directory, holder);
}
TARN_GUEST_FUNCTION(MeshHolderDestroy);

void SurfaceRecordArrayFree(uint32_t array) {
  // The data address is read first because it is lost once the array record is freed.
  const uint32_t data = GuestRef<core::ShortArray>(array).data;
  if (data != 0) core::HeapFreeLocked(data);
  core::HeapFreeLocked(array);
}

void SurfaceRecordArrayGcMark(uint32_t array) {
  // A false result ends the mark before the data field is relocated a second time.
  if (!core::GcVisitObject(array)) return;
  core::GcRelocateField(GuestRef<core::ShortArray>(array).data);
}

}  // namespace tarn::physics
