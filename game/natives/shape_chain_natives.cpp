#include "game/natives/shape_chain_natives.h"

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/core/shape_manager.h"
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

}  // namespace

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

}  // namespace tarn::natives
