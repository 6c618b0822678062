#include "game/natives/element_node_natives.h"

#include "bridge/guest_function.h"
#include "game/natives/interface_natives_common.h"
#include "game/ui/element_node.h"

namespace tarn::natives {

namespace {

constexpr uint32_t kNoStep = 0xFFFFFFFF;

// The element of element_id, or 0 (also for -1).
uint32_t Element(uint32_t element_id) {
  const uint32_t owner = InterfaceOwner();
  return owner != 0 && element_id != ui::kNoInterfaceId ? ui::PtrVectorAtCheckedB(owner, element_id) : 0;
}

}  // namespace

void NativeNodeSetFlag6(uint32_t element_id, uint32_t value, uint32_t recurse) {
  if (const uint32_t node = Element(element_id); node != 0) ui::ElementNodeSetFlag6(node, value, recurse);
}
TARN_GUEST_FUNCTION(NativeNodeSetFlag6);

void NativeNodeSetFlag7(uint32_t element_id, uint32_t value) {
  if (const uint32_t node = Element(element_id); node != 0) ui::ElementNodeSetFlag7(node, value);
}
TARN_GUEST_FUNCTION(NativeNodeSetFlag7);

uint32_t NativeNodeGetStep(uint32_t element_id) {
  const uint32_t node = Element(element_id);
  return node != 0 ? uint32_t(ui::ElementNodeStepIndex(node)) : kNoStep;
}
TARN_GUEST_FUNCTION(NativeNodeGetStep);

}  // namespace tarn::natives
