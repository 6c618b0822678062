// Choosing a world's mesh groups when it is installed: the static objects that may be merged are
// given a key per mesh set and draw settings, spread over a 32 × 32 grid over the world's bounds,
// and every cell with two or more objects of compatible keys becomes one MeshGroup of the list.
// The builder and its grid live for one build only.
#pragma once

#include <cstdint>

namespace tarn::scene {

// The object tests: GameObject type bits an object needs, and those that keep it out.
inline constexpr uint32_t kMeshGroupObjectNeeds = 0x00000208;   // render object, bounds box
inline constexpr uint32_t kMeshGroupObjectForbids = 0x20011000;
inline constexpr uint16_t kMeshGroupStateForbids = 0x0014;
// RenderObject flag bits: those that keep an object out, the one it needs, and the blend bits of
// the key.
inline constexpr uint32_t kMeshGroupRenderForbids = 0x00410413;
inline constexpr uint32_t kMeshGroupRenderNeeds = 0x00000800;
inline constexpr uint32_t kMeshGroupBlendBits = 0x00006000;
// MeshResource flag bits that keep a mesh set out.
inline constexpr uint32_t kMeshGroupResourceForbids = 0x00012C68;
// The source meshes a key accepts.
inline constexpr uint32_t kMeshGroupMaxPartObjects = 15;
inline constexpr uint32_t kMeshGroupMaxVertices = 2500;
inline constexpr uint32_t kMeshGroupMaxIndices = 5000;
// The draw float of a render object without its own (kKeepFade clear).
inline constexpr float kMeshGroupDefaultDrawFloat = 1.0f;

// Sets the grid's origin and limits from bounds (a guest Aabb: minimum, then maximum Vec3; x and
// y are used), its cell sizes, and empties the 1024 buckets.
void MeshGroupGridInit(uint32_t grid, uint32_t bounds);
// Applies the object tests and hands the object on to MeshGroupAddCandidate: true when it became
// a candidate placed in the grid.
bool MeshGroupConsiderObject(uint32_t builder, uint32_t object);
bool MeshGroupAddCandidate(uint32_t builder, uint32_t object, uint32_t mesh_set, uint32_t blend_bits,
                           uint16_t draw_word_a, uint16_t draw_word_b, float draw_float);
// True when a new key was appended; a mesh set that cannot be merged is excluded instead.
bool MeshGroupAddKey(uint32_t builder, uint32_t object, uint32_t mesh_set, uint32_t blend_bits,
                     uint16_t draw_word_a, uint16_t draw_word_b, float draw_float);
// Copies the candidate (a MeshGroupCandidate) into the bucket of the cell its object's box lies
// in; false when the box does not fit one cell (half a cell's overhang into the next is allowed).
bool MeshGroupGridPlace(uint32_t grid, uint32_t candidate);
// Numbers the keys into groups of compatible ones, creates the groups of every cell in list and
// sorts it: true when any group was created.
bool MeshGroupsBuild(uint32_t builder, uint32_t list);
// One group of the bucket's candidates of group number group in list (owner its owner), when the
// bucket holds at least two of them: true when it was created.
bool MeshGroupCreateInCell(uint32_t bucket, uint32_t list, uint32_t group, uint32_t owner);
// Frees the builder's vectors and its grid; the builder record is the caller's.
void MeshGroupBuilderFree(uint32_t builder);

}  // namespace tarn::scene
