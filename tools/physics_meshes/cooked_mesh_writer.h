// Writes cooked physics mesh streams as the kit reads them: "MESH" triangle meshes (every index
// width, the optional material, face-remap, part and mass sections, a collision model with a tree
// without leaf nodes or none) and "CVXM" convex meshes (with or without the support map), in
// either byte order, the nested blocks in the order each asks for.
//   CookedTriangleMesh m;
//   m.positions = {...}; m.indices = {...};
//   std::vector<uint8_t> bytes = WriteCookedTriangleMesh(m);
#pragma once

#include <cstdint>
#include <vector>

namespace tarn::tools {

// The mass the kit stores for a mesh without mass information.
inline constexpr float kCookedNoMass = -1.0f;

struct CookedMeshFlag {
  static constexpr uint32_t kMaterials = 0x1;
  static constexpr uint32_t kFaceRemap = 0x2;
  static constexpr uint32_t kByteIndices = 0x8;
  static constexpr uint32_t kWordIndices = 0x10;
};
struct CookedModelFlag {
  static constexpr uint32_t kQuantized = 0x1;
  static constexpr uint32_t kNoLeaf = 0x2;
  static constexpr uint32_t kNoTree = 0x4;
};

struct CookedTriangleMesh {
  bool little = true;
  uint32_t flags = 0;  // CookedMeshFlag: the index width and the optional sections
  std::vector<float> positions;
  std::vector<uint32_t> indices;
  uint32_t remap_max = 1;  // the face-remap table's maximum index
  uint32_t convex_parts = 0, flat_parts = 0;
  bool model_little = false;  // the collision model's own byte order
  uint32_t model_flags = CookedModelFlag::kNoLeaf;
  // Link words of a tree without leaf nodes: none makes a two-node tree over the first triangle.
  // Child links are node indices here (written as addresses from tree_base); leaves are 1 | 2t.
  std::vector<uint32_t> links;
  uint32_t tree_base = 0x1000;
  uint32_t hybrid_first = 1, hybrid_second = 0;
  float mass = kCookedNoMass;
  std::vector<uint8_t> trailing{7, 7, 7};
};

struct CookedConvexMesh {
  bool little = false;
  bool hull_little = true;
  uint32_t version = 2;
  uint8_t hull_flag = 1;
  std::vector<float> vertices;  // x, y, z each
  float mass = 2.0f;
  bool support_map = false;  // written when set, whatever the version and the vertex count
};

// A link word of a tree: a leaf of triangle t, or the node at index (written as its address).
inline uint32_t CookedLeaf(uint32_t t) { return t << 1 | 1; }
uint32_t CookedChild(const CookedTriangleMesh& m, uint32_t node);

std::vector<uint8_t> WriteCookedTriangleMesh(const CookedTriangleMesh& m);
std::vector<uint8_t> WriteCookedConvexMesh(const CookedConvexMesh& m);

// A flat square of side 2 × half around the origin at height z, two triangles facing +z.
CookedTriangleMesh CookedSquare(float half, float z);
// The eight corners of the unit cube from 0 to 1.
CookedConvexMesh CookedUnitCube();

}  // namespace tarn::tools
