#include "game/types/class_factory.h"

#include "bridge/guest_function.h"
#include "game/core/heap.h"
#include "game/types/class_bindings.h"
#include "game/types/class_call.h"
#include "game/types/definition_object.h"
#include "orvix/console/memory_routines.h"

namespace tarn::types {

uint32_t CreateObjectByType(uint32_t list, uint32_t id) {
  if (id >= kClassCount) return 0;
  const ClassBinding& binding = BindingOf(id);
  // Without the image's class tables an object would be left with no initialiser to run, its
  // fields whatever the heap held.
  if (core::GuestRef<be<uint32_t>>(ClassTableAddress(id) + 4 * uint32_t(kSlotInitDefinition)) == 0) {
    ORVIX_LOG_ERROR(TypesLog(), "Types: class {} has no class table; no object made", id);
    return 0;
  }
  const uint32_t object = core::NewLocked(binding.size);
  if (object == 0) {
    ORVIX_LOG_ERROR(TypesLog(), "Types: no memory for an object of class {} ({} bytes)", id, binding.size);
    return 0;
  }
  Descriptor(object).class_table = ClassTableAddress(id);
  if (binding.component_list) orvix::console::GuestMemset(object + kClassFieldsOffset, 0, sizeof(ComponentList));
  // Nothing reads the new node yet.
  if (binding.use == ComponentUse::kUseMark) core::GuestRef<MaskedComponentsNode>(object).use_mark = 0;
  CallSlot(object, kSlotInitDefinition, list);
  CallSlot(object, kSlotMakeDefaultNames);
  return object;
}
TARN_GUEST_FUNCTION(CreateObjectByType);

}  // namespace tarn::types
