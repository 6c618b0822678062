// The kit's collision shapes as the surface marks read them: box shapes with their half extents,
// triangle-mesh shapes over a cooked triangle mesh (one submesh: index triples and vertex
// positions), the shape-kind query and the mesh shape's query for the triangles whose bounds
// overlap a box. Shapes belong to an actor and sit at its frame; releasing the actor releases them.
#pragma once

#include <cstdint>
#include <vector>

#include "orvix/physics/physics_kit.h"

namespace orvix::physics {

// The kit's shape kinds; the marks read 2 and 6.
inline constexpr uint32_t kKitShapeBox = 2;
inline constexpr uint32_t kKitShapeTriangleMesh = 6;

// Submesh 0 of a triangle mesh as the kit's base queries give it: triangle_count index triples
// (three big-endian u32 each) at indices and vertex_count positions (three big-endian f32 each) at
// positions, both in guest memory.
struct KitTriangleMeshArrays {
  uint32_t triangle_count = 0;
  uint32_t indices = 0;
  uint32_t vertex_count = 0;
  uint32_t positions = 0;
};

inline constexpr uint32_t kKitMeshTriangleLimit = 1u << 20;
inline constexpr uint32_t kKitMeshVertexLimit = 1u << 20;

// A mesh cooked from the guest arrays, which it keeps using: they must stay where they are, and
// unchanged, while the mesh exists. Its handle (from 1), or 0 when a count is 0 or past the kit's
// limits, an array is not in guest memory, an index names no vertex or a position is not finite.
uint32_t KitTriangleMeshCreate(const KitTriangleMeshArrays& arrays);
// The mesh's arrays; false for a handle that names no mesh.
bool KitTriangleMeshBase(uint32_t mesh, KitTriangleMeshArrays* out);

// Shapes on an actor; their handle (from 1), or 0 for an actor that does not exist, half extents
// that are not finite and positive, or a mesh that does not exist.
uint32_t KitBoxShapeCreate(uint32_t actor, KitVec3 half_extents);
uint32_t KitTriangleMeshShapeCreate(uint32_t actor, uint32_t mesh);

// The shape's kind (kKitShapeBox, kKitShapeTriangleMesh), 0 for a handle that names no shape.
uint32_t KitShapeKind(uint32_t shape);
// The actor that carries the shape, 0 for none.
uint32_t KitShapeActor(uint32_t shape);
// A box shape's half extents; false for any other shape.
bool KitBoxShapeDimensions(uint32_t shape, KitVec3* half_extents);
// A mesh shape's mesh handle, 0 for any other shape.
uint32_t KitTriangleMeshShapeMesh(uint32_t shape);
// The indices of a mesh shape's triangles whose bounds overlap the box [min, max] in the shape's
// frame (touching counts), in ascending order, into out; their number. 0 for a shape that is not a
// mesh or a box that is not finite.
uint32_t KitMeshShapeTrianglesInBox(uint32_t shape, KitVec3 min, KitVec3 max, std::vector<uint32_t>* out);

}  // namespace orvix::physics
