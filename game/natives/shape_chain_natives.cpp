#include "game/natives/shape_chain_natives.h"

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/core/shape_manager.h"
#include "game/natives/guest_range.h"
#include "game/objects/game_object.h"
#include "game/render/render_object.h"
#include "game/render/marks/mark_pool.h"

namespace tarn::natives {

using core::GuestRef;
using core::ShapeManager;
using core::ShapeNode;

namespace {

uint32_t Manager() { return *core::g_shape_manager_instance; }

// Calls remove(i) for each pool index whose node passes take, the pool's count read once.
template <typename Take>
void RemoveWhere(Take take) {
  const uint32_t manager = Manager();
  if (manager == 0) return;
  const ShapeManager& m = GuestRef<ShapeManager>(manager);
  const int32_t count = int32_t(uint32_t(m.nodes.count));
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t nodes = GuestRef<ShapeManager>(manager).nodes.data;
    if (take(GuestRef<ShapeNode>(nodes + uint32_t(i) * uint32_t(sizeof(ShapeNode))))) render::ChainNodeRemove(manager, i);
  }
}

ShapeNode* NodeAt(uint32_t manager, int32_t index) {
  const ShapeManager& m = GuestRef<ShapeManager>(manager);
  if (index < 0 || uint32_t(index) >= m.nodes.count) return nullptr;
  return &GuestRef<ShapeNode>(m.nodes.data + uint32_t(index) * uint32_t(sizeof(ShapeNode)));
}

// The first mark of the chain that the game object's render object stands for: the chain of the
// owner of the render object's first mark, in the chain set in force; -1 for none.
int32_t ObjectChainHead(uint32_t manager, uint32_t object) {
  if (!GuestReadable(object, sizeof(objects::GameObject))) return -1;
  const uint32_t render_object = GuestRef<objects::GameObject>(object).render;
  if (!GuestReadable(render_object, sizeof(render::RenderObject))) return -1;
  const ShapeNode* first = NodeAt(manager, GuestRef<render::RenderObject>(render_object).shape_chain);
  if (first == nullptr || first->object == 0u) return -1;
  if (GuestRef<ShapeManager>(manager).chain_selector >= core::kShapeChainSelectorCount) return -1;
  return GuestRef<orvix::be<int32_t>>(core::ShapeChainHeadAddress(manager, first->object));
}

// Walks the object's chain, each next link read before visit(index, node) runs; visit answers
// whether to go on. At most as many steps as the pool has nodes.
template <typename Visit>
void WalkObjectChain(uint32_t object, Visit visit) {
  const uint32_t manager = Manager();
  if (manager == 0) return;
  int32_t index = ObjectChainHead(manager, object);
  for (uint32_t steps = 0; steps < GuestRef<ShapeManager>(manager).nodes.count; ++steps) {
    const ShapeNode* node = NodeAt(manager, index);
    if (node == nullptr) return;
    const int32_t next = node->next;
    if (!visit(manager, index, *node)) return;
    index = next;
  }
}

}  // namespace

uint32_t NativeDrawShapeRecord(uint32_t item, float p1, float p2, float p3, float p4) {
  const uint32_t manager = Manager();
  if (manager == 0 || !GuestReadable(item, sizeof(core::ShapeDrawItem))) return core::kShapeEntryNotAdded;
  // The entry resolves the material's texture slots in place.
  if (!GuestWritable(GuestRef<core::ShapeDrawItem>(item).material, sizeof(core::ShapeMaterial))) {
    return core::kShapeEntryNotAdded;
  }
  return core::ShapeDrawEntryAdd(manager, item, p1, p2, p3, p4);
}
TARN_GUEST_FUNCTION(NativeDrawShapeRecord);

void NativeResetChainTextures() {
  if (const uint32_t manager = Manager(); manager != 0) core::ShapeManagerResetFrame(manager);
}
TARN_GUEST_FUNCTION(NativeResetChainTextures);

void NativeSetShapePassEnabled(uint32_t, uint32_t enabled) {
  if (const uint32_t manager = Manager(); manager != 0) {
    GuestRef<ShapeManager>(manager).disabled = uint8_t(enabled) == 0 ? 1 : 0;
  }
}
TARN_GUEST_FUNCTION(NativeSetShapePassEnabled);

void NativeRemoveNodesByKey(uint32_t, uint32_t key) {
  RemoveWhere([key](const ShapeNode& node) { return node.serial == key; });
}
TARN_GUEST_FUNCTION(NativeRemoveNodesByKey);

void NativeRemoveAllNodes() {
  RemoveWhere([](const ShapeNode&) { return true; });
}
TARN_GUEST_FUNCTION(NativeRemoveAllNodes);

void NativeClearObjectChain(uint32_t, uint32_t object) {
  const uint32_t manager = Manager();
  if (manager == 0 || !GuestReadable(object, sizeof(objects::GameObject))) return;
  const uint32_t render_object = GuestRef<objects::GameObject>(object).render;
  if (!GuestReadable(render_object, sizeof(render::RenderObject))) return;
  render::ChainClear(manager, GuestRef<render::RenderObject>(render_object).shape_chain);
}
TARN_GUEST_FUNCTION(NativeClearObjectChain);

void NativeRemoveChainNodesByKind(uint32_t, uint32_t object, uint32_t kind) {
  WalkObjectChain(object, [kind](uint32_t manager, int32_t index, const ShapeNode& node) {
    if (node.tag == uint8_t(kind)) render::ChainNodeRemove(manager, index);
    return true;
  });
}
TARN_GUEST_FUNCTION(NativeRemoveChainNodesByKind);

void NativeRemoveChainNodeByKey(uint32_t, uint32_t key, uint32_t object) {
  WalkObjectChain(object, [key](uint32_t manager, int32_t index, const ShapeNode& node) {
    if (node.serial != key) return true;
    render::ChainNodeRemove(manager, index);
    return false;
  });
}
TARN_GUEST_FUNCTION(NativeRemoveChainNodeByKey);

void NativeRemoveChainNodeByKeyAndKind(uint32_t, uint32_t key, uint32_t object, uint32_t kind) {
  WalkObjectChain(object, [key, kind](uint32_t manager, int32_t index, const ShapeNode& node) {
    if (node.serial != key) return true;
    if (node.tag == uint8_t(kind)) render::ChainNodeRemove(manager, index);
    return false;
  });
}
TARN_GUEST_FUNCTION(NativeRemoveChainNodeByKeyAndKind);

}  // namespace tarn::natives
