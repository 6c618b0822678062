// Mesh groups: static world objects that stand close together and draw compatible meshes with the
// same settings, merged into one mesh set drawn as one. The records of a world's group list, of
// the builder that chooses the groups when a world is installed, and of the merge that bakes a
// group's members into one mesh. All of them live in the game heap (the merge's item array and
// descriptor on the merging routine's frame) and are declared here once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/core/short_array.h"
#include "game/core/vectors.h"
#include "game/math/shapes.h"
#include "game/math/types.h"
#include "orvix/memory/byte_order.h"

namespace tarn::scene {

// MeshGroup::flags: the merge's bit and the shadow passes' state bits share the byte.
struct MeshGroupFlags {
  static constexpr uint8_t kProxyInPass = 0x01;     // a proxy stands in for the group in this pass
  static constexpr uint8_t kNotReady = 0x02;        // found not ready in this pass
  static constexpr uint8_t kNoProxy = 0x04;         // the group never takes a proxy
  static constexpr uint8_t kIndexedObjects = 0x08;  // merged with per-object index bytes
  static constexpr uint8_t kProxyActive = 0x10;
  static constexpr uint8_t kStale = 0x20;           // with an up-to-date stamp: not ready
};

// One group of the world's list. `members` holds GameObject addresses in their grid bucket's order
// (the nodes the shadow passes resolve to their render objects); while the group holds its merged
// mesh set, every member's render object points back to it. The shadow passes draw the group
// through one member, the proxy, whose own references the group keeps meanwhile: the fields the
// collector relocates (ref_a, ref_b, ref_c) and marks (mesh_set_b) are those references.
struct MeshGroup {
  core::ShortArray members;
  math::Matrix44 transform;  // placement of the merged mesh; row 3 is the group's position
  math::Aabb bounds;         // box of the merged mesh
  orvix::be<uint32_t> ref_a;     // the proxy's own bounds reference
  orvix::be<uint32_t> mesh_set;  // the merged MeshSet with one reference, 0 before the merge and once dissolved
  orvix::be<uint32_t> ref_b;     // the RenderObject standing in for the group
  orvix::be<uint32_t> mesh_set_b;  // the proxy's own mesh set
  orvix::be<uint32_t> owner;  // the MeshGroupList it was made for
  orvix::be<int32_t> slot_index;
  orvix::be<uint32_t> ref_c;  // the proxy's own transform reference
  orvix::be<uint32_t> value;  // the frame stamp its flags' kStale was found at; 0 at creation
  uint8_t flags;  // MeshGroupFlags
  uint8_t flag_b;
  uint8_t flag_c;
  uint8_t padding131;
};
static_assert(offsetof(MeshGroup, transform) == 8 && offsetof(MeshGroup, bounds) == 72);
static_assert(offsetof(MeshGroup, ref_a) == 96 && offsetof(MeshGroup, mesh_set) == 100);
static_assert(offsetof(MeshGroup, ref_b) == 104 && offsetof(MeshGroup, mesh_set_b) == 108);
static_assert(offsetof(MeshGroup, owner) == 112 && offsetof(MeshGroup, slot_index) == 116);
static_assert(offsetof(MeshGroup, ref_c) == 120 && offsetof(MeshGroup, value) == 124);
static_assert(offsetof(MeshGroup, flags) == 128 && offsetof(MeshGroup, flag_b) == 129 &&
              offsetof(MeshGroup, flag_c) == 130);
static_assert(sizeof(MeshGroup) == 132);

inline constexpr int32_t kMeshGroupNoSlot = -1;

// A dissolved group's merged mesh set waiting for its release.
struct DeferredSetRelease {
  orvix::be<uint32_t> stamp;     // the list's step when it was queued
  orvix::be<uint32_t> mesh_set;  // the reference the group handed over
};
static_assert(offsetof(DeferredSetRelease, mesh_set) == 4 && sizeof(DeferredSetRelease) == 8);

// The world's groups. `groups` may hold 0 where the merge gave a group up.
struct MeshGroupList {
  core::ShortArray groups;  // MeshGroup addresses
  core::U32Vector deferred;  // DeferredSetRelease entries, oldest first
  orvix::be<uint32_t> step;
};
static_assert(offsetof(MeshGroupList, deferred) == 8 && offsetof(MeshGroupList, step) == 20);
static_assert(sizeof(MeshGroupList) == 24);

// One distinct combination of mesh set and draw settings met by the builder.
struct MeshGroupKey {
  orvix::be<uint32_t> first_object;  // the GameObject that made the key
  orvix::be<uint32_t> group;         // 0 until the keys are numbered, then 1, 2, 3 ...
  orvix::be<uint32_t> mesh_set;
  orvix::be<uint32_t> blend_bits;    // the render object's blend flags (0x6000)
  orvix::be<uint16_t> draw_word_a;
  orvix::be<uint16_t> draw_word_b;
  orvix::be<float> draw_float;
  uint8_t object_bits_low;   // bits 2 and 3 of the object's draw bits, shifted down
  uint8_t object_bits_high;  // bits 6 and 7, shifted down
  uint8_t padding26[2];
};
static_assert(offsetof(MeshGroupKey, group) == 4 && offsetof(MeshGroupKey, mesh_set) == 8);
static_assert(offsetof(MeshGroupKey, blend_bits) == 12 && offsetof(MeshGroupKey, draw_word_a) == 16);
static_assert(offsetof(MeshGroupKey, draw_word_b) == 18 && offsetof(MeshGroupKey, draw_float) == 20);
static_assert(offsetof(MeshGroupKey, object_bits_low) == 24 && offsetof(MeshGroupKey, object_bits_high) == 25);
static_assert(sizeof(MeshGroupKey) == 28);

// An accepted object, in the builder's list and copied into its grid bucket.
struct MeshGroupCandidate {
  orvix::be<uint32_t> object;  // GameObject
  orvix::be<uint32_t> key;     // index into the builder's keys
  orvix::be<uint32_t> group;   // the key's group number once numbered
};
static_assert(offsetof(MeshGroupCandidate, key) == 4 && offsetof(MeshGroupCandidate, group) == 8);
static_assert(sizeof(MeshGroupCandidate) == 12);

inline constexpr uint32_t kMeshGroupGridSide = 32;
inline constexpr uint32_t kMeshGroupGridCells = kMeshGroupGridSide * kMeshGroupGridSide;

// The 32 × 32 cells over the world's bounds. Bucket r × 32 + c holds the candidates of column c,
// row r (U32Vectors of MeshGroupCandidate).
struct MeshGroupGrid {
  orvix::be<int32_t> origin_x;
  orvix::be<int32_t> origin_y;
  orvix::be<int32_t> limit_x;
  orvix::be<int32_t> limit_y;
  orvix::be<float> cell_width;
  orvix::be<float> cell_height;
  core::U32Vector buckets[kMeshGroupGridCells];
};
static_assert(offsetof(MeshGroupGrid, limit_x) == 8 && offsetof(MeshGroupGrid, cell_width) == 16);
static_assert(offsetof(MeshGroupGrid, buckets) == 24);
static_assert(sizeof(MeshGroupGrid) == 24 + 12 * kMeshGroupGridCells);

// One build's scratch state; the builder record is all zero when made.
struct MeshGroupBuilder {
  core::U32Vector keys;        // MeshGroupKey
  core::U32Vector candidates;  // MeshGroupCandidate
  core::U32Vector excluded;    // MeshSet addresses found unusable
  orvix::be<uint32_t> list;    // the world's MeshGroupList, stored by MeshGroupsBuild
  orvix::be<uint32_t> grid;    // MeshGroupGrid
};
static_assert(offsetof(MeshGroupBuilder, candidates) == 12 && offsetof(MeshGroupBuilder, excluded) == 24);
static_assert(offsetof(MeshGroupBuilder, list) == 36 && offsetof(MeshGroupBuilder, grid) == 40);
static_assert(sizeof(MeshGroupBuilder) == 44);

// One member of a group being merged, in member order.
struct MeshBuildItem {
  orvix::be<uint32_t> resource;        // the member's first part's MeshResource
  math::Matrix44 transform;            // the member's world transform
  orvix::be<uint32_t> index_bytes;     // the member's first object-index byte
  orvix::be<uint32_t> colour_record;   // GpuBufferRecord of its per-vertex colour stream, or 0
  orvix::be<uint32_t> colour_offset;   // byte offset into it; 0 whenever colour_record is set
};
static_assert(offsetof(MeshBuildItem, transform) == 4 && offsetof(MeshBuildItem, index_bytes) == 68);
static_assert(offsetof(MeshBuildItem, colour_record) == 72 && offsetof(MeshBuildItem, colour_offset) == 76);
static_assert(sizeof(MeshBuildItem) == 80);

// What a group's merge is asked for and what it reports back.
struct MeshBuildDesc {
  orvix::be<uint32_t> member_count;
  math::Vec3 centre;                // out: the mean of the members' translations
  orvix::be<uint32_t> result_size;  // out: bytes of merged vertex and index data
  uint8_t indexed;                  // 1: per-object index bytes
  uint8_t object_count;             // distinct objects of the group
  uint8_t padding22[2];
};
static_assert(offsetof(MeshBuildDesc, centre) == 4 && offsetof(MeshBuildDesc, result_size) == 16);
static_assert(offsetof(MeshBuildDesc, indexed) == 20 && offsetof(MeshBuildDesc, object_count) == 21);
static_assert(sizeof(MeshBuildDesc) == 24);

}  // namespace tarn::scene
