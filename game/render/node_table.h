// Node tables: the shared, reference-counted list of named nodes of a mesh set, with up to eight
// frames, id-tagged items and, computed at load time, one rotation and one rotation matrix per
// node. Loaded by the reader of kNodeTableType; immutable after loading.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/math/types.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

inline constexpr uint16_t kNodeTableType = 0x4D65;
inline constexpr uint8_t kNodeFrameCapacity = 8;
inline constexpr uint8_t kNoNode = 255;  // FindRecord208: no node has the id

struct NodeFrame {
  math::Vec3 v[4];
};
static_assert(sizeof(NodeFrame) == 48);

struct NodeItem {
  orvix::be<uint32_t> id;
  math::Vec3 a;
  math::Vec3 b;
};
static_assert(sizeof(NodeItem) == 28);

// A node of the skeleton (the animation code's bone). Its rest rotation is first_rest_rotation ⊗
// (reference_rotation ⊗ second_rest_rotation); an animated rotation takes the reference's place.
struct NodeRecord {
  orvix::be<uint32_t> id;
  uint8_t node_bytes[4];           // [kNodeParentByte]: the parent, kNoNode = attached to the root
  math::Vec3 rest_translation;     // relative to the parent
  orvix::be<uint32_t> unfilled[3];  // left as allocated
  math::Quat first_rest_rotation;
  math::Quat reference_rotation;   // layer rotations are blended relative to it
  math::Quat second_rest_rotation;
  math::Matrix44 bind_matrix;      // the node's rest pose in model space
  math::Matrix44 inverse_bind;
};
static_assert(offsetof(NodeRecord, rest_translation) == 8 && offsetof(NodeRecord, first_rest_rotation) == 32);
static_assert(offsetof(NodeRecord, reference_rotation) == 48 && offsetof(NodeRecord, second_rest_rotation) == 64);
static_assert(offsetof(NodeRecord, bind_matrix) == 80 && offsetof(NodeRecord, inverse_bind) == 144);
static_assert(sizeof(NodeRecord) == 208);
inline constexpr uint32_t kNodeParentByte = 0;
// The bytes of a node in the stream: all but the unfilled words.
inline constexpr uint32_t kStoredNodeSize = 196;

struct NodeTable {
  orvix::be<uint16_t> ref_count;
  uint8_t node_count;
  uint8_t frame_count;
  uint8_t item_count;  // also says whether items was allocated
  uint8_t padding5[3];
  NodeFrame frames[kNodeFrameCapacity];
  orvix::be<uint32_t> items;      // item_count NodeItem, 0 when none
  orvix::be<uint32_t> rotations;  // node_count math::Quat: the nodes' rest rotations
  orvix::be<uint32_t> matrices;   // node_count math::Matrix44: the same as rotation blocks
  NodeRecord nodes[1];
};
static_assert(offsetof(NodeTable, frames) == 8 && offsetof(NodeTable, items) == 392);
static_assert(offsetof(NodeTable, matrices) == 400 && offsetof(NodeTable, nodes) == 404);
inline constexpr uint32_t kNodeTableHeaderSize = offsetof(NodeTable, nodes);

inline uint32_t NodeRecordAddress(uint32_t table, uint32_t i) {
  return table + kNodeTableHeaderSize + uint32_t(sizeof(NodeRecord)) * i;
}

// The reader of kNodeTableType: the table stored as directory element index, reference count 0;
// 0 (logged) when the element has no block or the stored table is damaged.
uint32_t NodeTableRead(uint32_t index);
// The same from where the object directory's cursors stand (the element's block open).
uint32_t NodeTableReadStream(uint32_t index);
// Reads one node from the load stream.
void NodeRecordRead(uint32_t node);
// The index of the first node with id, kNoNode when none has it.
uint8_t FindRecord208(uint32_t table, uint32_t id);
// Destroys a table whose count has reached 0.
void NodeTableRelease(uint32_t table);
void GcMarkNodeTable(uint32_t table);

}  // namespace tarn::render
