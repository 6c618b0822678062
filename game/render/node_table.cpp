/*
 * Builds a node table on the guest heap from the load stream, looks up nodes by id, and frees or
 * marks the table. NodeTableRead opens the element's block; NodeTableReadStream then checks the
 * stored counts, allocates, reads frames, nodes and items in that order, and derives each node's
 * rest rotation and matrix. The readers share the directory's cursors, so one LoadStream is
 * committed before the next is opened. A table spans up to four heap blocks, which freeing and
 * marking both have to cover.
 */
#include "game/render/node_table.h"

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/core/load_stream.h"
#include "game/core/object_directory.h"
#include "game/math/quat.h"

namespace tarn::render {

using core::GuestRef;

namespace {

inline constexpr uint32_t kStoredFrameSize = 48;
inline constexpr uint32_t kStoredItemSize = 28;
inline constexpr float kMatrixOne = 1.0f;
inline constexpr float kMatrixZero = 0.0f;

NodeTable& Table(uint32_t table) { return GuestRef<NodeTable>(table); }

void ReadVec3(core::LoadStream& s, math::Vec3& v) {
  v.x = s.F32();
  v.y = s.F32();
  v.z = s.F32();
}
void ReadQuat(core::LoadStream& s, math::Quat& q) {
  q.x = s.F32();
  q.y = s.F32();
  q.z = s.F32();
  q.w = s.F32();
}
void ReadMatrix(core::LoadStream& s, math::Matrix44& m) {
  for (auto& row : m.m) {
    for (auto& e : row) e = s.F32();
  }
}

// p ⊗ q, w the scalar part.
math::Quat QuatProduct(const math::Quat& p, const math::Quat& q) {
  const float px = p.x, py = p.y, pz = p.z, pw = p.w;
  const float qx = q.x, qy = q.y, qz = q.z, qw = q.w;
  math::Quat r;
  r.x = pw * qx + px * qw + py * qz - pz * qy;
  r.y = pw * qy - px * qz + py * qw + pz * qx;
  r.z = pw * qz + px * qy - py * qx + pz * qw;
  r.w = pw * qw - px * qx - py * qy - pz * qz;
  return r;
}

void SetIdentity(math::Matrix44& m) {
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) m.m[r][c] = r == c ? kMatrixOne : kMatrixZero;
  }
}

// Skips zero addresses, so it serves both a half-made allocation and a finished table without
// items.
void FreeBlocks(uint32_t table, uint32_t rotations, uint32_t matrices, uint32_t items) {
  core::HeapLockScope lock;
  if (items != 0) core::HeapFree(items);
  if (rotations != 0) core::HeapFree(rotations);
  if (matrices != 0) core::HeapFree(matrices);
  if (table != 0) core::HeapFree(table);
}

}  // namespace

uint32_t NodeTableRead(uint32_t index) {
  const uint32_t dir = *core::g_object_directory;
  {
    bridge::GuestStackFrame frame;
    auto length = frame.Local<orvix::be<uint32_t>>();
    if (core::RegistryBlockFetch(dir, index, length.address()) == 0) {
      ORVIX_LOG_ERROR(core::CoreLog(), "NodeTableRead: element {} has no block to read a table from", index);
      return 0;
    }
  }
  return NodeTableReadStream(index);
}
TARN_GUEST_FUNCTION(NodeTableRead);

uint32_t NodeTableReadStream(uint32_t index) {
  core::LoadStream s = core::LoadStream::Open();
  const uint8_t frame_count = s.U8();
  const uint8_t node_count = s.U8();
  const uint8_t item_count = s.U8();
  // The header holds eight frames; a table that stores more is not one this code can hold.
  if (frame_count > kNodeFrameCapacity) {
    ORVIX_LOG_ERROR(core::CoreLog(), "NodeTableRead: element {} stores {} frames, the table holds {}", index,
                    frame_count, kNodeFrameCapacity);
    s.End("node table frames");
    s.Commit();
    return 0;
  }
  // Sized in stream bytes, where a node takes 196 rather than the 208 it fills in memory. With 2
  // frames, 10 nodes and 3 items: 96 + 1960 + 84 = 2140. Checking this first means nothing is
  // allocated for a stream too short to fill it.
  const uint64_t stored =
      uint64_t(frame_count) * kStoredFrameSize + uint64_t(node_count) * kStoredNodeSize + uint64_t(item_count) * kStoredItemSize;
  if (!s.ok() || !s.Holds(stored, 1, "node table")) {
    s.Commit();
    return 0;
  }
  uint32_t table, rotations, matrices, items = 0;
  {
    core::HeapLockScope lock;
    // The records follow the header in the same block: 10 nodes take 404 + 10 * 208 = 2484 bytes.
    table = core::HeapNew(kNodeTableHeaderSize + uint32_t(sizeof(NodeRecord)) * node_count);
    rotations = core::HeapNew(uint32_t(sizeof(math::Quat)) * node_count);
    matrices = core::HeapNew(uint32_t(sizeof(math::Matrix44)) * node_count);
  }
  if (item_count != 0) items = core::NewLocked(kStoredItemSize * item_count);
  if (table == 0 || rotations == 0 || matrices == 0 || (item_count != 0 && items == 0)) {
    ORVIX_LOG_ERROR(core::CoreLog(), "NodeTableRead: no room for a table of {} nodes", node_count);
    FreeBlocks(table, rotations, matrices, items);
    s.End("node table");
    s.Commit();
    return 0;
  }
  NodeTable& t = Table(table);
  t.ref_count = 0;
  t.node_count = node_count;
  t.frame_count = frame_count;
  t.item_count = item_count;
  t.items = items;
  t.rotations = rotations;
  t.matrices = matrices;
  for (uint32_t f = 0; f < frame_count; ++f) {
    for (math::Vec3& v : t.frames[f].v) ReadVec3(s, v);
  }
  // NodeRecordRead opens its own stream, so the position reached after the frames has to be handed
  // back first; the items then reopen after the last node.
  s.Commit();
  for (uint32_t i = 0; i < node_count; ++i) NodeRecordRead(NodeRecordAddress(table, i));
  s = core::LoadStream::Open();
  for (uint32_t i = 0; i < item_count; ++i) {
    NodeItem& item = GuestRef<NodeItem>(items + kStoredItemSize * i);
    item.id = s.U32();
    ReadVec3(s, item.a);
    ReadVec3(s, item.b);
  }
  s.Commit();
  for (uint32_t i = 0; i < node_count; ++i) {
    const NodeRecord& n = GuestRef<NodeRecord>(NodeRecordAddress(table, i));
    math::Quat& q = GuestRef<math::Quat>(rotations + uint32_t(sizeof(math::Quat)) * i);
    // Needs the node records already read. The grouping matches the rest rotation described at
    // NodeRecord, with the reference rotation in the middle.
    q = QuatProduct(n.first_rest_rotation, QuatProduct(n.reference_rotation, n.second_rest_rotation));
    math::Matrix44& m = GuestRef<math::Matrix44>(matrices + uint32_t(sizeof(math::Matrix44)) * i);
    // The block comes straight from the heap, so any element QuatToMatrix leaves alone keeps its
    // identity value.
    SetIdentity(m);
    math::QuatToMatrix(&q, &m, 0);
  }
  return table;
}

// Reads 4 + 4 + 12 + 48 + 128 = 196 bytes in stored order; the 12 unfilled bytes have no place in
// the stream and are not skipped there.
void NodeRecordRead(uint32_t node) {
  core::LoadStream s = core::LoadStream::Open();
  NodeRecord& n = GuestRef<NodeRecord>(node);
  n.id = s.U32();
  for (uint8_t& b : n.node_bytes) b = s.U8();
  ReadVec3(s, n.rest_translation);
  ReadQuat(s, n.first_rest_rotation);
  ReadQuat(s, n.reference_rotation);
  ReadQuat(s, n.second_rest_rotation);
  ReadMatrix(s, n.bind_matrix);
  ReadMatrix(s, n.inverse_bind);
  s.Commit();
}

// A linear search in which the first of duplicate ids wins. node_count is a byte, so the highest
// index is 254 and never collides with kNoNode.
uint8_t FindRecord208(uint32_t table, uint32_t id) {
  const NodeTable& t = Table(table);
  for (uint32_t i = 0; i < t.node_count; ++i) {
    if (GuestRef<NodeRecord>(NodeRecordAddress(table, i)).id == id) return uint8_t(i);
  }
  return kNoNode;
}

void NodeTableRelease(uint32_t table) {
  core::RegistryReleaseById(*core::g_object_directory, table);
  const NodeTable& t = Table(table);
  // The block addresses are read as arguments, before FreeBlocks frees the table that stores them.
  FreeBlocks(table, t.rotations, t.matrices, t.item_count != 0 ? uint32_t(t.items) : 0u);
}

void GcMarkNodeTable(uint32_t table) {
  // Goes no further when GcVisitObject returns false, leaving the block fields untouched.
  if (!core::GcVisitObject(table)) return;
  NodeTable& t = Table(table);
  core::GcRelocateField(t.items);
  core::GcRelocateField(t.rotations);
  core::GcRelocateField(t.matrices);
}

}  // namespace tarn::render
