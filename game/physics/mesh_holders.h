// Mesh holders: the game-heap record that joins a PhysicsMeshSource to the kit mesh cooked from
// its stored stream, with the ready mesh shape description that every shape of the mesh shares.
// Building and destroying one change the kit's mesh list: both first finish a running step when
// the command list is in its synchronous mode.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"
#include "orvix/physics/kit_records.h"

namespace tarn::physics {

using orvix::be;

struct MeshHolder {
  be<uint32_t> description;  // MeshShapeDesc (GuestOperatorNew), 0 when none
  be<uint32_t> scratch1;     // triangle index buffer while building, else 0
  be<uint32_t> scratch2;     // point buffer while building, else 0
  be<uint32_t> index_count;  // 3 × the built triangle count
  be<uint32_t> vertex_count;
  uint8_t convex;
  uint8_t padding21[3];
};
static_assert(offsetof(MeshHolder, index_count) == 12 && offsetof(MeshHolder, convex) == 20);
static_assert(sizeof(MeshHolder) == 24);

// The kit's mesh shape description record: kind 6 (triangle mesh) or 5 (convex), the kit mesh and
// the mesh flags (bit 0x2 double-sided).
using MeshShapeDesc = orvix::physics::KitMeshShapeDescRecord;

// The kit's triangle-mesh description as the game fills it.
struct TriangleMeshDesc {
  be<uint32_t> vertex_count;
  be<uint32_t> triangle_count;
  be<uint32_t> point_stride;
  be<uint32_t> triangle_stride;
  be<uint32_t> points;     // vertex_count × three f32
  be<uint32_t> triangles;  // triangle_count × three u32
  be<uint32_t> flags;
  be<uint32_t> material_index_stride;
  be<uint32_t> material_indices;  // u16 per triangle, 0 when none
  be<uint32_t> height_field_axis;
  be<float> height_field_extent;
  be<uint32_t> pmap;
  be<float> convex_edge_threshold;
};
static_assert(offsetof(TriangleMeshDesc, material_indices) == 32 && offsetof(TriangleMeshDesc, pmap) == 44);
static_assert(sizeof(TriangleMeshDesc) == 52);

inline constexpr uint32_t kMeshPointStride = 12;
inline constexpr uint32_t kMeshTriangleStride = 12;
inline constexpr uint32_t kMeshMaterialIndexStride = 2;
inline constexpr uint32_t kNotAHeightField = 255;

// The two configuration bytes of MeshNeedsTriangleMaterials (first-record check, per-triangle
// check); nothing in the game sets them.
struct MeshMaterialChecks {
  uint8_t first_record;
  uint8_t per_triangle;
};

// The loader of a stored cooked mesh: element is the object directory's element of the stream,
// source the PhysicsMeshSource. The holder (its description without a kit mesh when the stream
// does not parse), or 0 without room.
uint32_t MeshHolderCreate(uint32_t element, uint32_t source);
void MeshHolderDestroy(uint32_t holder);

void TriangleMeshDescBuild(uint32_t desc, uint32_t source);
// The source's geometry as kit arrays (GuestMalloc): one triangle is split in two around a fourth
// point. The counts and buffer addresses go to the four guest words.
void MeshGeometryBuild(uint32_t source, uint32_t vertex_count_out, uint32_t triangle_count_out, uint32_t points_out,
                       uint32_t triangles_out);
// Whether the source's triangles name surfaces of different material ids; the first id found goes
// to the guest u16 at first_id_out (0: not wanted).
bool MeshNeedsTriangleMaterials(uint32_t source, uint32_t first_id_out);
// The kit material index of a mesh shape made from the source.
uint16_t MeshShapeMaterialIndex(uint32_t source);
// Resets the description to the kit's defaults; its class table and kind stay.
void MeshShapeDescSetDefault(uint32_t desc);

// The surface record array of a source (core::ShortArray of 16-byte records): its data block and
// then the array itself freed, and its collector mark.
void SurfaceRecordArrayFree(uint32_t array);
void SurfaceRecordArrayGcMark(uint32_t array);

}  // namespace tarn::physics
