#include "tools/mesh_stream/sample_scenery.h"

#include <bit>
#include <cmath>

namespace tarn::tools {

namespace {

// The corners of a unit box, and its 12 triangles.
constexpr float kCorners[8][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}};
constexpr uint16_t kTriangles[36] = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                                     2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
// A quantised position is signed components about the centre of the mesh's box, each times the
// vertex's own scale and the box's largest half extent over 32767 squared: with the whole scale, a
// component of 32767 lies that half extent from the centre.
constexpr float kQuantisedFull = 32767.0f;
constexpr float kBoxCentre = 0.5f, kBoxHalfExtent = 0.5f;

uint32_t QuantisedComponent(float p) {
  return uint32_t(uint16_t(int16_t(std::lround((p - kBoxCentre) / kBoxHalfExtent * kQuantisedFull))));
}

MeshResourceDesc BoxMesh(uint32_t flags) {
  MeshResourceDesc mesh;
  mesh.flags = flags;
  const bool quantised = (flags & MeshBlockFlags::kQuantised) != 0;
  for (const auto& c : kCorners) {
    std::vector<uint32_t> fields;
    for (const float p : c) fields.push_back(quantised ? QuantisedComponent(p) : std::bit_cast<uint32_t>(p));
    if (quantised) fields.push_back(uint32_t(uint16_t(int16_t(kQuantisedFull))));  // the position's scale
    mesh.vertices.push_back(fields);
  }
  mesh.indices.assign(std::begin(kTriangles), std::end(kTriangles));
  mesh.sub_meshes = {{.first_vertex = 0, .vertex_count = 8, .first_index = 0, .primitive_count = 12,
                      .primitive_code = 4, .object_slot = 0}};
  mesh.box = {0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f};
  return mesh;
}

}  // namespace

std::vector<MeshResourceDesc> SampleSceneryMeshes() { return {BoxMesh(0), BoxMesh(MeshBlockFlags::kQuantised)}; }

std::vector<SceneryPlacement> SampleSceneryPlacements() {
  return {
      {0, 10, 10}, {0, 14, 10}, {0, 10, 14}, {0, 15, 15},  // crates by the origin
      {1, 290, 290}, {1, 293, 291}, {1, 291, 294},        // stones
      {0, 800, 800},                                      // a crate on its own
  };
}

}  // namespace tarn::tools
