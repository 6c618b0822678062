/*
 * Creates marks and their quads in the manager's pools, and tests on which side of a line a point
 * lies. Both create functions get a record from TakeRecord and link it by index at the front of a
 * doubly linked chain. A node must exist before its blocks, since ShapeBlockCreate hangs them on
 * it. The geometric tests use no pool; the forms that take addresses load their points and call
 * the forms that take values.
 */
#include <cmath>

#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/shape_manager.h"
#include "game/math/dot.h"
#include "game/math/types.h"
#include "game/render/render_object.h"

namespace tarn::core {
namespace {

using orvix::be;


ShapeManager& Manager(uint32_t manager) { return GuestRef<ShapeManager>(manager); }

template <typename Record>
Record& PoolRecord(const scene::RecordVector& pool, int32_t index) {
  return GuestRef<Record>(pool.data + uint32_t(index) * uint32_t(sizeof(Record)));
}

bool InPool(const scene::RecordVector& pool, int32_t index) { return index >= 0 && uint32_t(index) < pool.count; }

// A record from the pool's free chain, or one appended; -1 when the pool cannot grow.
template <typename Record>
int32_t TakeRecord(uint32_t pool_address, be<int32_t>& free_head, uint32_t (*append)(uint32_t)) {
  const scene::RecordVector& pool = GuestRef<scene::RecordVector>(pool_address);
  const int32_t head = free_head;
  if (head < 0) {
    const int32_t index = int32_t(uint32_t(pool.count));
    return append(pool_address) != 0 ? index : kShapeNone;
  }
  if (!InPool(pool, head)) {
    ORVIX_LOG_ERROR(CoreLog(), "Shape manager: free chain names record {} of {}", head, uint32_t(pool.count));
    return kShapeNone;
  }
  // In a freshly linked pool of ten nodes the first call returns 0 and leaves 1 as the head; after
  // the tenth the head is -1 and the next node is appended at index 10. The record keeps its old
  // contents, so the caller must fill it.
  free_head = PoolRecord<Record>(pool, head).next;
  return head;
}

math::Vec3f Vec(uint32_t address) { return math::Load(GuestRef<math::Vec3>(address)); }

// The part of Q - A perpendicular to AB; false for a line of zero length.
bool Perpendicular(math::Vec3f a, math::Vec3f b, math::Vec3f q, math::Vec3f& n) {
  const math::Vec3f d = Sub(b, a);
  const float length2 = Dot(d, d);
  if (length2 == kShapeRestValue) return false;
  const math::Vec3f offset = Sub(q, a);
  // For A (0,0,0), B (2,0,0) and Q (1,3,0), t is 2 / 4 = 0.5 and n becomes (0,3,0).
  const float t = Dot(offset, d) / length2;
  n = Sub(offset, Scale(d, t));
  return true;
}

}  // namespace

uint32_t ShapeChainHeadAddress(uint32_t manager, uint32_t owner) {
  const uint32_t selector = Manager(manager).chain_selector;
  return owner + uint32_t(offsetof(render::RenderObject, shape_chain)) + 4 * selector;
}

// The checks come before a record is taken, so a refused call changes nothing. The object must not
// be 0, since that value marks a free node.
int32_t ShapeNodeCreate(uint32_t manager, uint32_t object, uint32_t entry_index, uint8_t new_serial, uint8_t tag) {
  ShapeManager& m = Manager(manager);
  const uint32_t selector = m.chain_selector;
  if (selector >= kShapeChainSelectorCount) {
    ORVIX_LOG_ERROR(CoreLog(), "Shape manager: chain selector {} names no chain", selector);
    return kShapeNone;
  }
  if (entry_index >= m.entries.count) {
    ORVIX_LOG_ERROR(CoreLog(), "Shape manager: draw entry {} of {}", entry_index, uint32_t(m.entries.count));
    return kShapeNone;
  }
  const uint32_t head_index = PoolRecord<ShapeDrawEntry>(m.entries, int32_t(entry_index)).head;
  if (head_index >= m.entries.count) {
    ORVIX_LOG_ERROR(CoreLog(), "Shape manager: draw entry {} names head {}", entry_index, head_index);
    return kShapeNone;
  }
  const uint32_t nodes = manager + uint32_t(offsetof(ShapeManager, nodes));
  const int32_t index = TakeRecord<ShapeNode>(nodes, m.free_nodes, scene::RecordVectorPush36);
  if (index < 0) return kShapeNone;
  ShapeNode& node = PoolRecord<ShapeNode>(m.nodes, index);

  be<int32_t>& chain = GuestRef<be<int32_t>>(ShapeChainHeadAddress(manager, object));
  const int32_t old_head = chain;
  node.previous = kShapeNone;
  node.next = old_head;
  // An empty chain has no old head to point back from; the pool test covers this, as -1 is never
  // in a pool.
  if (InPool(m.nodes, old_head)) PoolRecord<ShapeNode>(m.nodes, old_head).previous = index;
  chain = index;

  // A mark made with new_serial 0 shares the current serial. After 0xFFFFFFFF the counter goes on
  // to 1 and skips 0.
  if (new_serial != 0) {
    const uint32_t next = m.serial + 1;
    m.serial = next != 0 ? next : 1;
  }
  node.serial = m.serial;
  const ShapeDrawEntry& entry = PoolRecord<ShapeDrawEntry>(m.entries, int32_t(entry_index));
  node.object = object;
  node.entry = entry_index;
  node.life = entry.p[MarkClassParameter::kInitialLife];
  node.blocks = kShapeNone;
  node.physics_handle = 0;
  node.flags = 0;
  node.tag = tag;

  ShapeDrawEntry& head = PoolRecord<ShapeDrawEntry>(m.entries, int32_t(head_index));
  head.node_count = head.node_count + 1;
  m.live_count = m.live_count + 1;
  // Keeps the bound above the new index: node 4 raises a bound of 3 to 5, while a reused lower
  // index leaves it alone.
  if (m.high_water <= uint32_t(index)) m.high_water = uint32_t(index) + 1;
  return index;
}

uint32_t ShapeBlockCreate(uint32_t manager, int32_t node_index, uint32_t value) {
  ShapeManager& m = Manager(manager);
  if (!InPool(m.nodes, node_index)) {
    ORVIX_LOG_ERROR(CoreLog(), "Shape manager: block for node {} of {}", node_index, uint32_t(m.nodes.count));
    return 0;
  }
  const uint32_t blocks = manager + uint32_t(offsetof(ShapeManager, blocks));
  const int32_t index = TakeRecord<ShapeBlock>(blocks, m.free_blocks, scene::RecordVectorPush140);
  if (index < 0) return 0;
  ShapeNode& node = PoolRecord<ShapeNode>(m.nodes, node_index);
  const int32_t old_head = node.blocks;
  if (InPool(m.blocks, old_head)) PoolRecord<ShapeBlock>(m.blocks, old_head).previous = index;
  ShapeBlock& block = PoolRecord<ShapeBlock>(m.blocks, index);
  block.previous = kShapeNone;
  block.next = old_head;
  node.blocks = index;
  block.kind = value;
  // This address holds only while the block pool's data stays where it is; the index in
  // node.blocks survives a move. The vertices are not set here.
  return m.blocks.data + uint32_t(index) * uint32_t(sizeof(ShapeBlock));
}

// Both arguments are addresses. A field of 511 unpacks to 1 and one of 1023 to -1 / 511; the top
// two bits are ignored.
void UnpackPackedNormal(uint32_t packed, uint32_t out) {
  math::Store(GuestRef<math::Vec3>(out), UnpackPackedNormal(uint32_t(GuestRef<be<uint32_t>>(packed))));
}

bool LineSideTest(math::Vec3f p, math::Vec3f a, math::Vec3f b, math::Vec3f q) {
  math::Vec3f n;
  if (!Perpendicular(a, b, q, n)) return false;
  // The comparison is strict, so P on the line itself fails, as does any P when Q lies on the
  // line.
  return Dot(Sub(p, a), n) > kShapeRestValue;
}

bool LineSideDistanceTest(math::Vec3f p, math::Vec3f a, math::Vec3f b, math::Vec3f q, float threshold) {
  math::Vec3f n;
  if (!Perpendicular(a, b, q, n)) return false;
  // Q on the line gives no perpendicular: the scale is not a number and the test fails.
  const math::Vec3f unit = Scale(n, std::sqrt(kShapeUnitLengthSquared / Dot(n, n)));
  // With A (0,0,0), B (2,0,0) and Q (1,3,0) the unit vector is (0,1,0), so P (5,1,0) has distance
  // 1: it passes a threshold of 0.5 and fails one of 2.
  return Dot(Sub(p, a), unit) > threshold;
}

uint32_t LineSideTest(uint32_t /*context*/, uint32_t p, uint32_t a, uint32_t b, uint32_t q) {
  return LineSideTest(Vec(p), Vec(a), Vec(b), Vec(q)) ? 1 : 0;
}

uint32_t LineSideDistanceTest(uint32_t /*context*/, uint32_t p, uint32_t /*extra*/, uint32_t a, uint32_t b, uint32_t q,
                              float threshold) {
  return LineSideDistanceTest(Vec(p), Vec(a), Vec(b), Vec(q), threshold) ? 1 : 0;
}

}  // namespace tarn::core
