// The object-shape manager's records, which are the surface marks: per owner render object a
// chain of mark nodes drawn from a node pool, per node a list of quads from a quad pool, and the
// mark classes (draw entries) grouped by texture pair into batches. Chains are doubly linked by
// signed indices into the pools, negative meaning none. The shape routines' three small geometric
// helpers live here too. The manager has no lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/core/short_array.h"
#include "game/math/types.h"
#include "game/render/gpu_buffer.h"
#include "game/render/texture_slot.h"
#include "game/scene/record_vector.h"
#include "orvix/memory/byte_order.h"

namespace tarn::core {

inline constexpr int32_t kShapeNone = -1;
inline constexpr uint32_t kShapeGpuBufferCount = 3;
// Chain-head words per owner: a render object holds one (RenderObject::shape_chain), which the
// manager's chain selector picks.
inline constexpr uint32_t kShapeChainSelectorCount = 1;

// A batch (MarkBatchEntry): the frame update writes the batches in list order.
struct ShapeDrawGroup {
  orvix::be<uint32_t> head;   // index of the group's head entry: the batch class
  orvix::be<uint16_t> first;  // position of its first entry in the entry order
  orvix::be<uint16_t> count;
};
static_assert(sizeof(ShapeDrawGroup) == 8);

// A mark class (MarkClass). The head entry of a group is the batch class of its members: it
// counts their live nodes and the vertices written for them.
struct ShapeDrawEntry {
  orvix::be<uint32_t> head;  // the group's head entry (batch class); its own index for a head
  // On a batch class: non-zero gives its marks their own tangent frame and a random brightness.
  orvix::be<uint32_t> frame_mode;
  orvix::be<uint32_t> unused;
  orvix::be<uint32_t> texture_a;  // TextureRecord, head entries only
  orvix::be<uint32_t> texture_b;  // 0 for single-layer items
  orvix::be<float> p[4];          // indexed by MarkClassParameter
  orvix::be<float> fade_scale;    // 1 / fade start: the opacity factor is life × fade_scale
  orvix::be<uint32_t> vertex_counts[kShapeGpuBufferCount];  // written into each GPU buffer, on a batch class
  orvix::be<uint32_t> node_count;  // live nodes whose class has this batch class
  uint8_t flags;
  uint8_t blend_mode;
  uint8_t brightness_shift;  // on a batch class: the shift of a mark's brightness into its colour
  uint8_t padding;
};
static_assert(offsetof(ShapeDrawEntry, texture_a) == 12 && offsetof(ShapeDrawEntry, p) == 20);
static_assert(offsetof(ShapeDrawEntry, node_count) == 52 && offsetof(ShapeDrawEntry, blend_mode) == 57);
static_assert(offsetof(ShapeDrawEntry, fade_scale) == 36 && offsetof(ShapeDrawEntry, vertex_counts) == 40);
static_assert(sizeof(ShapeDrawEntry) == scene::kDrawEntrySize);

// What ShapeDrawEntry::p holds.
struct MarkClassParameter {
  static constexpr uint32_t kBaseSize = 0;
  static constexpr uint32_t kSizeVariation = 1;
  static constexpr uint32_t kInitialLife = 2;  // a new node's life
  static constexpr uint32_t kFadeStart = 3;    // life below which a mark fades out
};

struct MarkNodeFlags {
  static constexpr uint8_t kAttached = 0x01;   // quads stored in the space of the pose or owner matrix
  static constexpr uint8_t kProtected = 0x02;  // passed over by the first pass of MarkEvictOne
};

// A mark (MarkNode). A node is free exactly when its object is 0; free nodes are linked through
// next in ascending index order.
struct ShapeNode {
  orvix::be<uint32_t> object;  // the owner render object whose chain holds it; 0 when free
  orvix::be<uint32_t> serial;
  orvix::be<uint32_t> entry;   // its class: a ShapeDrawEntry index
  orvix::be<float> life;       // remaining life; kMarkFreeLife on a free node
  orvix::be<int32_t> previous;
  orvix::be<int32_t> next;
  orvix::be<int32_t> blocks;   // its first quad, -1 for none
  orvix::be<uint32_t> physics_handle;  // the handle whose pose carries an attached mark, or 0
  uint8_t flags;               // MarkNodeFlags
  uint8_t tag;
  uint8_t padding[2];
};
static_assert(offsetof(ShapeNode, previous) == 16 && offsetof(ShapeNode, tag) == 33);
static_assert(sizeof(ShapeNode) == scene::kShapeNodeSize);

// The mark vertex (MarkVertex): the layout of the mark vertex buffers, stride 32, triangle lists.
struct MarkVertex {
  math::Vec3 position;
  orvix::be<uint32_t> colour;  // MarkColour: drawn alpha, base alpha, the rest as placed
  orvix::be<float> u;
  orvix::be<float> v;
  orvix::be<uint32_t> tangent;    // packed (UnpackPackedNormal's layout): the first axis of the plane
  orvix::be<uint32_t> bitangent;  // packed: the second axis
};
static_assert(offsetof(MarkVertex, colour) == 12 && offsetof(MarkVertex, u) == 16);
static_assert(offsetof(MarkVertex, tangent) == 24 && sizeof(MarkVertex) == 32);

struct MarkColour {
  static constexpr uint32_t kDrawnAlphaMask = 0xFF000000;  // recomputed every frame from the base alpha
  static constexpr uint32_t kBaseAlphaMask = 0x00FF0000;
  static constexpr uint32_t kBaseAlphaShift = 16;
  static constexpr uint32_t kKeptMask = 0x00FFFFFF;
};

// The bits of a packed vector that belong to the vertex: every rewrite keeps them.
inline constexpr uint32_t kPackedVectorKeptBits = 0xC0000000;

// The kinds of a quad.
struct MarkQuadKind {
  static constexpr uint32_t kQuad = 0;      // triangles (0, 1, 3) and (1, 2, 3)
  static constexpr uint32_t kTriangle = 1;  // triangle (0, 1, 2); vertex 3 not drawn
};

// A mark's quad (MarkQuad). Free quads are linked through next.
struct ShapeBlock {
  MarkVertex vertices[4];
  orvix::be<uint32_t> kind;  // MarkQuadKind; any other value is not drawn
  orvix::be<int32_t> previous;
  orvix::be<int32_t> next;
};
static_assert(offsetof(ShapeBlock, kind) == 128 && sizeof(ShapeBlock) == scene::kShapeBlockSize);

inline constexpr uint32_t kMarkTriangleScratchCount = 500;

// The mark manager (MarkManager).
struct ShapeManager {
  ShortArray groups;        // ShapeDrawGroup: the batches in the order the frame update writes them
  ShortArray entry_order;   // u32 draw-entry indices, each group's entries contiguous
  scene::RecordVector entries;  // ShapeDrawEntry: the class table
  scene::RecordVector nodes;    // ShapeNode
  scene::RecordVector blocks;   // ShapeBlock
  ShortArray clip_requests;     // 16-byte MarkClipRequests, drained every frame
  orvix::be<uint32_t> triangle_scratch[kMarkTriangleScratchCount];
  orvix::be<uint32_t> chain_selector;
  orvix::be<int32_t> free_blocks;  // first free quad, negative when none
  orvix::be<int32_t> free_nodes;   // first free node, negative when none
  orvix::be<uint32_t> buffer_index;  // the GPU buffer that the next frame update fills: 0, 1 or 2
  render::GpuBufferRecord gpu_buffers[kShapeGpuBufferCount];
  orvix::be<uint32_t> write_address;     // the locked buffer's CPU address during the update, else 0
  orvix::be<uint32_t> vertices_written;  // into the current buffer by the last update
  orvix::be<uint32_t> serial;      // node serial counter
  orvix::be<uint32_t> high_water;  // every live node's index is below it
  orvix::be<uint32_t> live_count;  // live nodes
  orvix::be<float> decay_rate;     // the adaptive extra ageing rate
  uint8_t disabled;                // not 0: the frame update does nothing
  uint8_t padding[3];
};
static_assert(offsetof(ShapeManager, entries) == 16 && offsetof(ShapeManager, nodes) == 28);
static_assert(offsetof(ShapeManager, blocks) == 40 && offsetof(ShapeManager, clip_requests) == 52);
static_assert(offsetof(ShapeManager, chain_selector) == 2060 && offsetof(ShapeManager, gpu_buffers) == 2076);
static_assert(offsetof(ShapeManager, write_address) == 2124 && offsetof(ShapeManager, serial) == 2132);
static_assert(offsetof(ShapeManager, decay_rate) == 2144);
static_assert(offsetof(ShapeManager, disabled) == 2148 && sizeof(ShapeManager) == 2152);

// The clip requests' elements: a heap pointer (the marked object) first.
struct ShapeItem {
  orvix::be<uint32_t> pointer;
  orvix::be<uint32_t> words[3];
};
static_assert(sizeof(ShapeItem) == 16);

// What ShapeDrawEntryAdd reads of an item to draw: its material holds two texture slots.
struct ShapeMaterial {
  render::TextureSlot slots[2];
};
struct ShapeDrawItem {
  orvix::be<uint32_t> blend_key;
  orvix::be<uint32_t> material;  // ShapeMaterial
  uint8_t layer_count;           // the second slot is drawn from 2 on
  uint8_t padding[3];
};
static_assert(offsetof(ShapeDrawItem, layer_count) == 8 && sizeof(ShapeDrawItem) == 12);

inline constexpr uint32_t kShapePrelinkedNodes = 10;
inline constexpr uint32_t kShapePrelinkedBlocks = 20;
inline constexpr uint16_t kShapeItemCapacity = 20;
inline constexpr uint32_t kShapeGpuBufferSize = 256000;
inline constexpr uint8_t kShapeDefaultBlendMode = 3;
inline constexpr uint8_t kShapeEntryFlagBlendKey = 0x02;  // set by one blend key
inline constexpr uint32_t kShapeEntryNotAdded = 0xFFFFFFFF;

extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_shape_manager_instance;  // ShapeManagerInstance

// Values of the game's read-only data.
inline constexpr float kShapeNormalScale = 1.0f / 511.0f;  // a packed field of 511 is a unit
inline constexpr float kShapeRestValue = 0.0f;              // the zero of the side tests
inline constexpr float kShapeUnitLengthSquared = 1.0f;      // K: the side test's normal has unit length
inline constexpr float kShapeEntryNumerator = 1.0f;         // a draw entry keeps this over its p4
inline constexpr float kMarkFreeLife = 1.0e30f;     // the life of a free node: longer than any mark's
inline constexpr float kMarkDeathThreshold = 0.0f;  // D: a life below it ends the mark; the first decay rate

// Constructs the manager in its 2152 bytes: empty draw lists, pre-linked free pools of 10 nodes and
// 20 blocks, the items array and the three GPU buffers. What cannot be allocated is logged and
// left empty.
void ShapeManagerInit(uint32_t manager);
// Resets the frame, frees every container and drops the GPU buffers.
void ShapeManagerRelease(uint32_t manager);
// Gives back the draw entries' texture references and empties the entries, groups and entry
// order; capacities and buffers stay.
void ShapeManagerResetFrame(uint32_t manager);
// The index of the draw entry for the item's texture pair and the four floats: an equal one of
// the pair's group, else a new one in that group, else a new group's head entry (which takes a
// reference on each of its textures). kShapeEntryNotAdded (logged) when the lists cannot grow.
uint32_t ShapeDrawEntryAdd(uint32_t manager, uint32_t item, float p1, float p2, float p3, float p4);

// The chain-head word of an owner render object that the manager's chain selector picks (the
// caller has checked the selector against kShapeChainSelectorCount).
uint32_t ShapeChainHeadAddress(uint32_t manager, uint32_t owner);

// The index of the new node at the front of the owner render object's chain for the current
// selector, or -1 (logged, nothing changed) when the selector names no head or the pool cannot grow.
int32_t ShapeNodeCreate(uint32_t manager, uint32_t object, uint32_t entry_index, uint8_t new_serial, uint8_t tag);
// The new block at the front of the node's block chain, or 0 (logged) when the pool cannot grow
// or the node is not in the pool.
uint32_t ShapeBlockCreate(uint32_t manager, int32_t node, uint32_t value);

// x in bits 0 to 9, y in 10 to 19, z in 20 to 29, each signed, times the normal scale.
void UnpackPackedNormal(uint32_t packed, uint32_t out);
// The same of a word the caller holds; inline, as the marks' update unpacks two words a mark.
inline constexpr uint32_t kPackedFieldBits = 10;
inline float UnpackPackedField(uint32_t word, uint32_t shift) {
  constexpr uint32_t kMask = (1u << kPackedFieldBits) - 1, kSign = 1u << (kPackedFieldBits - 1);
  const int32_t value = int32_t(((word >> shift) & kMask) ^ kSign) - int32_t(kSign);
  return float(value) * kShapeNormalScale;
}
inline math::Vec3f UnpackPackedNormal(uint32_t word) {
  return {UnpackPackedField(word, 0), UnpackPackedField(word, kPackedFieldBits),
          UnpackPackedField(word, 2 * kPackedFieldBits)};
}
// Whether P lies on the side of line AB toward which Q lies (the part of Q - A perpendicular to
// AB); 0 for a line of zero length. P, A, B and Q point to three floats.
uint32_t LineSideTest(uint32_t context, uint32_t p, uint32_t a, uint32_t b, uint32_t q);
// The same with P's distance along the unit perpendicular above threshold.
uint32_t LineSideDistanceTest(uint32_t context, uint32_t p, uint32_t extra, uint32_t a, uint32_t b, uint32_t q,
                              float threshold);
// The two tests of points the caller holds.
bool LineSideTest(math::Vec3f p, math::Vec3f a, math::Vec3f b, math::Vec3f q);
bool LineSideDistanceTest(math::Vec3f p, math::Vec3f a, math::Vec3f b, math::Vec3f q, float threshold);

}  // namespace tarn::core
