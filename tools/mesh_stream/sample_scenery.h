// The sample title's static scenery: two small meshes that many objects share, one in the 64-byte
// float layout (crates) and one in the 32-byte quantised layout (stones), and where the objects
// stand. The placements put several objects of each mesh close together and one crate far off,
// so that a world holding them forms one mesh group per mesh and leaves the far crate alone.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/mesh_stream/mesh_resource_writer.h"

namespace tarn::tools {

inline constexpr uint32_t kSampleCrateMeshId = 0x00006001;
inline constexpr uint32_t kSampleStoneMeshId = 0x00006002;

struct SceneryPlacement {
  uint32_t mesh;  // index into SampleSceneryMeshes()
  float x, y;     // the object's box corner; the box is kSceneryObjectSize wide
};

inline constexpr float kSceneryObjectSize = 2.0f;
// The world's bounds that hold the placements (minimum x, y, z, maximum x, y, z).
inline constexpr float kSceneryWorldBounds[6] = {0.0f, 0.0f, 0.0f, 1000.0f, 1000.0f, 50.0f};
// Groups that the placements form: the crates near the origin and the stones.
inline constexpr uint32_t kSceneryGroups = 2;

// The crate (float layout), then the stone (quantised): a box of 8 vertices and 12 triangles each.
std::vector<MeshResourceDesc> SampleSceneryMeshes();
std::vector<SceneryPlacement> SampleSceneryPlacements();

}  // namespace tarn::tools
