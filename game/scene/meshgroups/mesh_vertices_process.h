// The vertex processor of the mesh merge: one member's vertices copied into the merged vertex
// buffer in the group's space. Positions go through the member's transform made relative to the
// group centre, direction vectors through its normal matrix, the colour word comes from the
// member's colour stream when it has one, and everything else is copied. Quantised positions are
// decoded and left as floats in the scratch for MeshPositionsQuantize.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "game/math/types.h"
#include "game/render/resources/instance_slots.h"
#include "game/scene/meshgroups/packed_direction.h"
#include "orvix/memory/byte_order.h"

namespace tarn::scene {

// The three vertex layouts the merge knows. The merged mesh keeps its members' layout.
enum class MergeVertexLayout : uint8_t { kFloat, kPacked, kShort };

struct MergeFloatVertex {
  math::Vec3 position;
  orvix::be<uint32_t> words[6];
  orvix::be<uint32_t> colour;
  math::Vec3 direction_a;
  math::Vec3 direction_b;
};
static_assert(offsetof(MergeFloatVertex, words) == 12 && offsetof(MergeFloatVertex, colour) == 36);
static_assert(offsetof(MergeFloatVertex, direction_a) == 40 && offsetof(MergeFloatVertex, direction_b) == 52);
static_assert(sizeof(MergeFloatVertex) == 64);

// Quantised positions with direction vectors packed in three signed bit fields of a word each.
struct MergePackedVertex {
  render::QuantisedPosition position;
  orvix::be<uint32_t> words[3];
  orvix::be<uint32_t> colour;
  orvix::be<uint32_t> direction_a;
  orvix::be<uint32_t> direction_b;
};
static_assert(offsetof(MergePackedVertex, words) == 8 && offsetof(MergePackedVertex, colour) == 20);
static_assert(offsetof(MergePackedVertex, direction_a) == 24 && offsetof(MergePackedVertex, direction_b) == 28);
static_assert(sizeof(MergePackedVertex) == 32);

// Quantised positions with direction vectors of four signed 16-bit values.
struct MergeShortVertex {
  render::QuantisedPosition position;
  orvix::be<uint32_t> words[3];
  orvix::be<uint32_t> colour;
  orvix::be<int16_t> direction_a[4];
  orvix::be<int16_t> direction_b[4];
};
static_assert(offsetof(MergeShortVertex, colour) == 20 && offsetof(MergeShortVertex, direction_a) == 24);
static_assert(offsetof(MergeShortVertex, direction_b) == 32 && sizeof(MergeShortVertex) == 40);

// The layout of a resource's flags and vertex format, and its vertex size.
MergeVertexLayout MergeVertexLayoutOf(uint32_t flags, uint8_t vertex_format);
uint32_t MergeVertexLayoutSize(MergeVertexLayout layout);

// The packed direction word's three fields (packed_direction.h) as integers.
math::Vec4f UnpackDirection(uint32_t word);
// Each lane truncated toward zero and saturated to its field (a NaN gives 0).
uint32_t PackDirection(const math::Vec4f& d);

// The decode of a quantised position against its mesh's bounds: centre + component × unit × scale,
// the unit the largest half extent × kQuantisedUnitFactor.
inline constexpr float kQuantisedCentreWeight = 0.5f;
inline constexpr float kQuantisedUnitFactor = render::kDequantizeUnit;
struct QuantisedDecode {
  math::Vec3f centre;
  float unit;
};
QuantisedDecode QuantisedDecodeOf(uint32_t resource);
math::Vec3f QuantisedDecodePosition(const QuantisedDecode& q, const render::QuantisedPosition& p);

// What one call of the processor works on.
struct VertexJob {
  uint32_t resource;  // the merged MeshResource
  uint32_t item;      // the member's MeshBuildItem
  math::Vec3f centre;
  std::span<uint16_t> slots;  // first merged vertex of each processed source sub-mesh
};

// Where the calls write, carried from one call to the next.
struct VertexCursor {
  uint32_t scratch;      // next free Vec3 of the scratch; 0 when positions are not quantised
  uint32_t write;        // next vertex of the locked merged vertex buffer
  uint32_t slot_count;   // slots filled
  uint16_t vertex_base;  // vertices written so far
  uint16_t written;      // vertices written by the last call
};

// True when every sub-mesh of the member lies inside its vertex buffer (and its colour stream) and
// the member has the vertex format, layout and stride given; logged otherwise. The processor reads
// nothing else.
bool MeshBuildItemVerticesInRange(uint32_t item, uint8_t vertex_format, MergeVertexLayout layout, uint32_t stride);

// Processes the member's sub-meshes that belong to the bucket: bucketed, those whose object slot's
// index byte is the bucket; plain, the sub-mesh at that position. Grows the merged resource's
// bounds and records each processed sub-mesh's first vertex in the job's slots.
void MeshVerticesProcess(VertexJob& job, VertexCursor& cursor, uint8_t bucket, uint8_t bucketed);

}  // namespace tarn::scene
