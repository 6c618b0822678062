/*
 * Takes marks out of the pools and puts their nodes and quads back on the free lists. Every
 * removal ends in ChainNodeRemove, which unlinks the node from its owner's chain, lowers the
 * counts and returns the storage; ChainClear and MarkEvictOne only choose which nodes go. A node
 * whose object is 0 is free, and its next field then links the free list instead of an owner's
 * chain, so the order of the removal steps matters.
 */
#include "game/render/marks/mark_pool.h"

#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/shape_manager.h"
#include "game/render/render_object.h"

namespace tarn::render {
namespace {

using core::GuestRef;
using core::ShapeBlock;
using core::ShapeDrawEntry;
using core::ShapeManager;
using core::ShapeNode;
using orvix::be;

bool InPool(const scene::RecordVector& pool, int32_t index) { return index >= 0 && uint32_t(index) < pool.count; }

template <typename Record>
Record& At(const scene::RecordVector& pool, int32_t index) {
  return GuestRef<Record>(pool.data + uint32_t(index) * uint32_t(sizeof(Record)));
}

// A node's class, and the batch class that counts it; null for an index past the class table.
ShapeDrawEntry* ClassOf(const ShapeManager& m, uint32_t index) {
  return index < m.entries.count ? &At<ShapeDrawEntry>(m.entries, int32_t(index)) : nullptr;
}

// The node count is kept on the batch class that the node's class names through head, not on the
// class itself. The live count drops even when no batch is found, since the node is freed either
// way.
void CountRemoved(ShapeManager& m, const ShapeNode& node) {
  const ShapeDrawEntry* cls = ClassOf(m, node.entry);
  ShapeDrawEntry* batch = cls != nullptr ? ClassOf(m, cls->head) : nullptr;
  if (batch != nullptr) {
    batch->node_count = batch->node_count - 1;
  } else {
    ORVIX_LOG_REPEATED_ERROR(core::CoreLog(), "ChainNodeRemove: class {} has no batch in {} classes",
                             uint32_t(node.entry), uint32_t(m.entries.count));
  }
  m.live_count = m.live_count - 1;
}

void Unlink(uint32_t manager, ShapeManager& m, const ShapeNode& node) {
  const int32_t previous = node.previous;
  const int32_t next = node.next;
  // A negative previous marks the front of the chain, so the owner's stored head has to move to
  // the next node. An inner node only patches its neighbours.
  if (previous < 0) {
    if (m.chain_selector < core::kShapeChainSelectorCount) {
      GuestRef<be<int32_t>>(core::ShapeChainHeadAddress(manager, node.object)) = next;
    }
  } else if (InPool(m.nodes, previous)) {
    At<ShapeNode>(m.nodes, previous).next = next;
  }
  if (InPool(m.nodes, next)) At<ShapeNode>(m.nodes, next).previous = previous;
}

// The free list stays in ascending order: after the nearest free node below index, else first.
void InsertFree(ShapeManager& m, int32_t index) {
  ShapeNode& node = At<ShapeNode>(m.nodes, index);
  // The scan relies on object being 0 for free nodes alone. With 2 and 7 free, freeing 5 stops at
  // 2 and gives 2, 5, 7; freeing 1 finds nothing below and becomes the new head.
  for (int32_t below = index - 1; below >= 0; --below) {
    ShapeNode& lower = At<ShapeNode>(m.nodes, below);
    if (lower.object != 0u) continue;
    node.next = lower.next;
    lower.next = index;
    return;
  }
  node.next = m.free_nodes;
  m.free_nodes = index;
}

// The node's quads go in front of the free quads, in their list order.
void FreeQuads(ShapeManager& m, ShapeNode& node) {
  int32_t last = node.blocks;
  if (!InPool(m.blocks, last)) {
    node.blocks = core::kShapeNone;
    return;
  }
  // Finds the node's last quad. The step bound ends the walk even if the links form a loop. Quads
  // 4, 9 in front of a free list starting at 3 become 4, 9, 3.
  for (uint32_t steps = 1; steps < m.blocks.count; ++steps) {
    const int32_t next = At<ShapeBlock>(m.blocks, last).next;
    if (!InPool(m.blocks, next)) break;
    last = next;
  }
  At<ShapeBlock>(m.blocks, last).next = m.free_blocks;
  m.free_blocks = node.blocks;
  node.blocks = core::kShapeNone;
}

}  // namespace

void ChainNodeRemove(uint32_t manager, int32_t index) {
  ShapeManager& m = GuestRef<ShapeManager>(manager);
  if (!InPool(m.nodes, index)) {
    ORVIX_LOG_REPEATED_ERROR(core::CoreLog(), "ChainNodeRemove: node {} of {}", index, uint32_t(m.nodes.count));
    return;
  }
  ShapeNode& node = At<ShapeNode>(m.nodes, index);
  if (node.object == 0u) return;
  // Must run while object and next are intact: object locates the chain head, and InsertFree later
  // overwrites next with a free-list link.
  Unlink(manager, m, node);
  node.object = 0;
  node.life = core::kMarkFreeLife;
  CountRemoved(m, node);
  InsertFree(m, index);
  FreeQuads(m, node);
}

// The manager argument is ignored in favour of the global instance.
void ChainClear(uint32_t /*manager*/, int32_t index) {
  const uint32_t manager = *core::g_shape_manager_instance;
  if (index < 0 || manager == 0) return;
  ShapeManager& m = GuestRef<ShapeManager>(manager);
  if (!InPool(m.nodes, index) || m.chain_selector >= core::kShapeChainSelectorCount) return;
  const uint32_t owner = At<ShapeNode>(m.nodes, index).object;
  if (owner == 0) return;
  // Kept as a reference because each ChainNodeRemove rewrites this head; the loop reads the new
  // front from it every time.
  const be<int32_t>& head = GuestRef<be<int32_t>>(core::ShapeChainHeadAddress(manager, owner));
  for (uint32_t removed = 0; removed < m.nodes.count && head >= 0; ++removed) {
    const int32_t first = head;
    // A head that names a free node or another owner's mark would never change: stop there.
    if (!InPool(m.nodes, first) || At<ShapeNode>(m.nodes, first).object != owner) {
      ORVIX_LOG_REPEATED_ERROR(core::CoreLog(), "ChainClear: the head {} of owner {:#x} is no mark of it", first,
                               owner);
      return;
    }
    ChainNodeRemove(manager, first);
  }
}

void MarkEvictOne(uint32_t manager) {
  const ShapeManager& m = GuestRef<ShapeManager>(manager);
  const int32_t n = int32_t(uint32_t(m.nodes.count));
  for (int32_t i = 0; i < n; ++i) {
    const ShapeNode& node = At<ShapeNode>(m.nodes, i);
    // Protection counts only in this first pass; the second one compares life alone and can take a
    // protected mark.
    if (node.object == 0u || (node.flags & core::MarkNodeFlags::kProtected) != 0) continue;
    if (GuestRef<RenderObject>(node.object).visible_mark < kMarkOwnerDrawnVisibility) {
      ChainNodeRemove(manager, i);
      return;
    }
  }
  if (n == 0) return;
  // If no life is below the bound, best stays 0, and ChainNodeRemove does nothing when that node
  // is free.
  int32_t best = 0;
  float best_life = kMarkEvictionBound;
  for (int32_t i = 0; i < n; ++i) {
    const float life = At<ShapeNode>(m.nodes, i).life;
    if (life < best_life) {
      best = i;
      best_life = life;
    }
  }
  ChainNodeRemove(manager, best);
}

}  // namespace tarn::render
