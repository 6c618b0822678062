// The cards of an instance layer's cells: each instance of a cell drawn as a copy of the template
// object's four-corner quad with its own position, normal, height and a random tile of the atlas,
// written into a vertex-buffer slot's buffers in one of two layouts.
//
// Layout E (a slot without buffer B): four 24-byte vertices per instance in A. Layout S (with B):
// one card of 12-byte vertices in A, one 24-byte record per instance in B. Every build draws from
// the random sequence of seed 1, so rebuilding a cell reproduces its bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/scene/mesh_vertices.h"
#include "game/types/cell_grid.h"
#include "orvix/memory/byte_order.h"

namespace tarn::types {

// Two signed 16-bit values packed from floats (QuantizeFloatPair16).
using PackedPair = scene::ShortPair;

struct CardVertexE {
  uint8_t instance[8];         // the instance's quantised position and scale
  orvix::be<uint32_t> normal;  // 10-bit x, y, z from bit 0; bits 30 and 31 are 0
  PackedPair texture;          // in the atlas
  PackedPair weight;
  PackedPair offset;           // across, up
};
static_assert(offsetof(CardVertexE, normal) == 8 && offsetof(CardVertexE, offset) == 20);
static_assert(sizeof(CardVertexE) == 24);

struct CardVertexS {
  PackedPair texture;  // inside one tile
  PackedPair weight;
  PackedPair offset;   // not scaled
};
static_assert(sizeof(CardVertexS) == 12);

struct CardInstanceS {
  uint8_t instance[8];
  orvix::be<int16_t> normal[3];
  orvix::be<uint16_t> height_factor;
  PackedPair tile;  // the tile's origin in the atlas
  uint8_t unused[4];
};
static_assert(offsetof(CardInstanceS, height_factor) == 14 && offsetof(CardInstanceS, tile) == 16);
static_assert(sizeof(CardInstanceS) == 24);

inline constexpr uint32_t kCardCorners = 4;
inline constexpr uint32_t kCardTriangleVertices = 6;  // layout S without a third word
inline constexpr uint32_t kCardBytesE = kCardCorners * sizeof(CardVertexE);
// The scratch a template vertex is read into: the longest stride a template mesh may have.
inline constexpr uint32_t kQuadScratchBytes = 72;
inline constexpr uint32_t kQuadVertexBytes = 20;       // position and u, v floats
inline constexpr uint32_t kQuantisedQuadVertexBytes = 12;  // quantised position and u, v

// The image's constants of the cards.
inline constexpr float kNormalScale10 = 511.0f;
inline constexpr float kNormalScale16 = 32767.0f;
inline constexpr float kQuantScale = 0.5f;            // a cell's extent to its quantisation scale
inline constexpr float kRadiusScale = 0.8660254f;     // a cell's extent to its bounding radius
inline constexpr float kQuadDepthConst = 0.5f;        // two bounds' sum to their centre
inline constexpr float kTexCoordScale = 1.0f / 2048.0f;

// The height of an instance per unit of its height factor; set by the layers' owner.
extern bridge::PlacedGuestGlobal<orvix::be<float>> g_instance_height_scale;  // InstanceHeightScale

// Reads the four vertices of the template mesh (a MeshResource) into quad and gives how many it
// read: 4, or 0 when the mesh has no vertices or its buffer cannot hold four of its stride (a
// stride too short for its layout or longer than the scratch is refused, logged).
uint32_t MeshReadQuadVertices(uint32_t mesh, QuadVertex quad[kCardCorners]);

// Turns the instances of the cell into cards in the slot's buffers (GpuBufferRecords whose extra
// word is the usable size; b 0 for layout E) and fills the cell's draw record. Writes no more
// instances than the buffers hold. Leaves the cell untouched (logged, buffers unlocked) when the
// template has no quad, the cell does not exist, a buffer cannot be locked, or buffer A in
// layout S cannot hold the card.
void InstanceCellBuildVertices(uint32_t grid, uint16_t cell_index, uint8_t slot_index, uint32_t buffer_a,
                               uint32_t buffer_b, uint32_t third_word, uint8_t layer_byte, uint32_t template_model);

}  // namespace tarn::types
