// The sample title's static scenery: two small meshes that many objects share, one in the 64-byte
// float layout (crates) and one in the 32-byte quantised layout (stones), and where the objects
// stand; and the level's own meshes: the ground, the sky's backdrop and the movie's screen. The
// placements put several objects of each shared mesh close together and one crate far off, so
// that a world holding them forms one mesh group per mesh and leaves the far crate alone. Every
// face carries texture coordinates (a box's faces the whole texture each); the float layout also
// carries a normal a face.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "tools/mesh_stream/mesh_resource_writer.h"

namespace tarn::tools {

inline constexpr uint32_t kSampleCrateMeshId = 0x00006001;
inline constexpr uint32_t kSampleStoneMeshId = 0x00006002;
inline constexpr uint32_t kSampleGroundMeshId = 0x00006003;
inline constexpr uint32_t kSampleSkyMeshId = 0x00006004;
inline constexpr uint32_t kSampleScreenMeshId = 0x00006005;

struct SceneryPlacement {
  uint32_t mesh;  // index into SampleSceneryMeshes()
  float x, y;     // the object's box corner; the box is kSceneryObjectSize wide
};

inline constexpr float kSceneryObjectSize = 2.0f;
// The world's bounds that hold the placements (minimum x, y, z, maximum x, y, z).
inline constexpr float kSceneryWorldBounds[6] = {0.0f, 0.0f, 0.0f, 1000.0f, 1000.0f, 50.0f};
// Groups that the placements form: the crates near the origin and the stones.
inline constexpr uint32_t kSceneryGroups = 2;

// The ground: a square at z = 0 about the origin, in four quarters, its texture repeated this many
// times along each side.
inline constexpr float kSampleGroundMeshHalfSize = 400.0f;
inline constexpr float kSampleGroundTiles = 160.0f;
// The sky: an upright rectangle facing -y, from (x0, z0) to (x1, z1) about its object.
inline constexpr float kSampleSkyRect[4] = {-480.0f, -40.0f, 490.0f, 300.0f};
// The movie's screen: an upright rectangle facing -y, this wide and high, its lower edge this far
// above its object.
inline constexpr float kSampleScreenWidth = 3.2f;
inline constexpr float kSampleScreenHeight = 1.6f;
inline constexpr float kSampleScreenLift = 0.0f;

// The crate (float layout), then the stone (quantised): a unit box of 24 vertices (four a face)
// and 12 triangles each.
std::vector<MeshResourceDesc> SampleSceneryMeshes();
// The ground, the sky's backdrop and the screen: float layout; the backdrop and the screen are
// two-sided.
MeshResourceDesc SampleGroundMesh();
MeshResourceDesc SampleSkyMesh();
MeshResourceDesc SampleScreenMesh();
// A box (float layout) from its low corner to its high one (x, y, z each), each face the whole
// texture, its faces in the crate's order.
MeshResourceDesc SampleBoxMesh(const std::array<float, 6>& box);
// The 64-byte vertex's fields that carry a skinned vertex's blend: its two weights (floats), then
// its two palette slots (floats, read as indices into the draw's palette).
inline constexpr size_t kSampleBlendWeightField = 5, kSampleBlendSlotField = 7;
// SampleBoxMesh's box on a palette of two slots (the sub-mesh's palette list names their nodes):
// the vertices at the box's top take top_weight of slot 0 and the rest of slot 1, the others all
// of slot 1, so that the top bends between the two nodes and the rest follows the second.
MeshResourceDesc SampleSkinnedBoxMesh(const std::array<float, 6>& box, const std::array<uint8_t, 2>& palette,
                                      float top_weight);
std::vector<SceneryPlacement> SampleSceneryPlacements();

}  // namespace tarn::tools
