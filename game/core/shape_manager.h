// The object-shape manager's records: per-object chains of shape nodes drawn from a node pool,
// per node a chain of shape blocks from a block pool, and the frame's draw entries grouped by
// texture pair. Chains are doubly linked by signed indices into the pools, -1 meaning none. The
// shape routines' three small geometric helpers live here too. The manager has no lock.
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
// Chains per object: the manager's current chain selector picks one of the heads.
inline constexpr uint32_t kShapeChainSelectorCount = 2;

struct ShapeDrawGroup {
  orvix::be<uint32_t> head;   // index of the group's head entry
  orvix::be<uint16_t> first;  // position of its first entry in the entry order
  orvix::be<uint16_t> count;
};
static_assert(sizeof(ShapeDrawGroup) == 8);

struct ShapeDrawEntry {
  orvix::be<uint32_t> head;  // the group's head entry; its own index for a head
  orvix::be<uint32_t> unused[2];
  orvix::be<uint32_t> texture_a;  // TextureRecord, head entries only
  orvix::be<uint32_t> texture_b;  // 0 for single-layer items
  orvix::be<float> p[4];
  orvix::be<float> k_over_p4;
  orvix::be<uint32_t> vertex_counts[kShapeGpuBufferCount];  // written into each GPU buffer this frame
  orvix::be<uint32_t> node_count;  // nodes created on the entry (the fourth cleared word)
  uint8_t flags;
  uint8_t blend_mode;
  uint8_t padding[2];
};
static_assert(offsetof(ShapeDrawEntry, texture_a) == 12 && offsetof(ShapeDrawEntry, p) == 20);
static_assert(offsetof(ShapeDrawEntry, node_count) == 52 && offsetof(ShapeDrawEntry, blend_mode) == 57);
static_assert(sizeof(ShapeDrawEntry) == scene::kDrawEntrySize);

struct ShapeNode {
  orvix::be<uint32_t> object;  // whose chain holds it
  orvix::be<uint32_t> serial;
  orvix::be<uint32_t> entry;   // ShapeDrawEntry index; faces of one entry form a group
  orvix::be<float> p3;         // the entry's third parameter
  orvix::be<int32_t> previous;
  orvix::be<int32_t> next;
  orvix::be<int32_t> blocks;   // head of its block chain
  orvix::be<uint32_t> word;
  uint8_t byte;
  uint8_t tag;
  uint8_t padding[2];
};
static_assert(offsetof(ShapeNode, previous) == 16 && offsetof(ShapeNode, tag) == 33);
static_assert(sizeof(ShapeNode) == scene::kShapeNodeSize);

// A block is also the face that its node's chain links to: two points and the packed normal
// between them; the rest is the shape routines' own.
struct ShapeBlock {
  math::Vec3 first_point;
  uint8_t words12[12];
  orvix::be<uint32_t> packed_normal;  // UnpackPackedNormal's layout
  uint8_t words28[36];
  math::Vec3 second_point;
  uint8_t words76[52];
  orvix::be<uint32_t> value;
  orvix::be<int32_t> previous;
  orvix::be<int32_t> next;
};
static_assert(offsetof(ShapeBlock, packed_normal) == 24 && offsetof(ShapeBlock, second_point) == 64);
static_assert(offsetof(ShapeBlock, value) == 128 && sizeof(ShapeBlock) == scene::kShapeBlockSize);

// The record passed as a shape node's object: its chain heads, one per chain selector.
struct ShapeChainHeads {
  orvix::be<int32_t> heads[kShapeChainSelectorCount];
};

struct ShapeManager {
  ShortArray groups;        // ShapeDrawGroup
  ShortArray entry_order;   // u32 draw-entry indices, each group's entries contiguous
  scene::RecordVector entries;  // ShapeDrawEntry
  scene::RecordVector nodes;    // ShapeNode
  scene::RecordVector blocks;   // ShapeBlock
  ShortArray items;         // 16-byte elements
  uint8_t shape_routines[2000];
  orvix::be<uint32_t> chain_selector;
  orvix::be<int32_t> free_blocks;  // first free block, -1 when none
  orvix::be<int32_t> free_nodes;   // first free node, -1 when none
  orvix::be<uint32_t> frame_counter;  // the GPU buffer written this frame is frame_counter mod 3
  render::GpuBufferRecord gpu_buffers[kShapeGpuBufferCount];
  orvix::be<uint32_t> routine_pointer;  // a heap pointer of the shape routines, 0 at creation
  orvix::be<uint32_t> word2;
  orvix::be<uint32_t> serial;      // node serial counter
  orvix::be<uint32_t> high_water;  // one past the highest node index taken
  orvix::be<uint32_t> created;     // nodes created
  orvix::be<float> rest;
  uint8_t byte;
  uint8_t padding[3];
};
static_assert(offsetof(ShapeManager, entries) == 16 && offsetof(ShapeManager, nodes) == 28);
static_assert(offsetof(ShapeManager, blocks) == 40 && offsetof(ShapeManager, items) == 52);
static_assert(offsetof(ShapeManager, chain_selector) == 2060 && offsetof(ShapeManager, gpu_buffers) == 2076);
static_assert(offsetof(ShapeManager, routine_pointer) == 2124 && offsetof(ShapeManager, serial) == 2132);
static_assert(offsetof(ShapeManager, byte) == 2148 && sizeof(ShapeManager) == 2152);

// The items array's elements: a heap pointer first.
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
inline constexpr float kShapeNodeInitialValue = 0.0f;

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

// The index of the new node at the front of the object's chain for the current selector, or -1
// (logged, nothing changed) when the selector names no head or the pool cannot grow.
int32_t ShapeNodeCreate(uint32_t manager, uint32_t object, uint32_t entry_index, uint8_t new_serial, uint8_t tag);
// The new block at the front of the node's block chain, or 0 (logged) when the pool cannot grow
// or the node is not in the pool.
uint32_t ShapeBlockCreate(uint32_t manager, int32_t node, uint32_t value);

// Gives every node of the chain that starts at node index (following the next links) back to the
// free pool, with the blocks of each; nothing for a negative index. The walk ends at an index
// outside the pool and after as many nodes as the pool holds, so a damaged chain cannot loop.
void ChainClear(uint32_t manager, int32_t index);

// x in bits 0 to 9, y in 10 to 19, z in 20 to 29, each signed, times the normal scale.
void UnpackPackedNormal(uint32_t packed, uint32_t out);
// The same of a word the caller holds.
math::Vec3f UnpackPackedNormal(uint32_t word);
// Whether P lies on the side of line AB toward which Q lies (the part of Q - A perpendicular to
// AB); 0 for a line of zero length. P, A, B and Q point to three floats.
uint32_t LineSideTest(uint32_t context, uint32_t p, uint32_t a, uint32_t b, uint32_t q);
// The same with P's distance along the unit perpendicular above threshold.
uint32_t LineSideDistanceTest(uint32_t context, uint32_t p, uint32_t extra, uint32_t a, uint32_t b, uint32_t q,
                              float threshold);

}  // namespace tarn::core
