// The character side's collision mesh in game form: vertices, triangles with their surface record
// indices and the surface records (material ids), with the mesh holder that owns its kit mesh.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::characters {

// A triangle of the source while its mesh holder is built.
struct MeshTriangleEntry {
  orvix::be<uint16_t> index[3];
  orvix::be<uint16_t> surface;  // index into the surface records
};
static_assert(sizeof(MeshTriangleEntry) == 8);

// Eight u16 values; the first is a physics material id.
struct MeshSurfaceRecord {
  orvix::be<uint16_t> material_id;
  orvix::be<uint16_t> values[7];
};
static_assert(sizeof(MeshSurfaceRecord) == 16);

struct PhysicsMeshSource {
  orvix::be<uint16_t> vertex_count;
  orvix::be<uint16_t> triangle_count;
  uint8_t convex;        // 1: a convex mesh
  uint8_t double_sided;  // read by mesh shape creation
  uint8_t padding6[2];
  orvix::be<uint32_t> vertices;         // vertex_count × three f32
  orvix::be<uint32_t> triangles;        // MeshTriangleEntry per triangle, then (reduced) a u16 surface index each
  orvix::be<uint32_t> surface_records;  // core::ShortArray of MeshSurfaceRecord
  orvix::be<uint32_t> mesh_holder;      // physics::MeshHolder
  orvix::be<uint32_t> masks[4];         // word 3, word 2, word 1, word 0
};
static_assert(offsetof(PhysicsMeshSource, convex) == 4 && offsetof(PhysicsMeshSource, vertices) == 8);
static_assert(offsetof(PhysicsMeshSource, triangles) == 12 && offsetof(PhysicsMeshSource, surface_records) == 16);
static_assert(offsetof(PhysicsMeshSource, mesh_holder) == 20 && offsetof(PhysicsMeshSource, masks) == 24);
static_assert(sizeof(PhysicsMeshSource) == 40);

// Replaces the source's 8-byte triangle entries by a game-heap table of one u16 surface record
// index per triangle and frees the old table. Without room the entries stay (logged).
void MeshSourceReduceTriangles(uint32_t source);

}  // namespace tarn::characters
