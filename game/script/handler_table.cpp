#include "bridge/guest_function.h"
#include "game/script/expression_nodes.h"
#include "game/script/native_call.h"
#include "game/script/script_vm.h"

namespace tarn::script {

bridge::PlacedGuestGlobal<VmHandlerTable> g_vm_handler_table{"script.handler_table"};

uint32_t VmOpNop(uint32_t, uint32_t node) { return node; }
TARN_GUEST_FUNCTION(VmOpNop);

void InitGlobalHandlerTable() {
  struct SlotRoutine {
    VmSlot slot;
    uint32_t routine;
  };
  // Slots whose handler is not part of the program yet stay 0: VmDispatch refuses them.
  const SlotRoutine routines[] = {
      {VmSlot::kNop, TARN_GUEST_ADDRESS(VmOpNop)},
      {VmSlot::kNop5, TARN_GUEST_ADDRESS(VmOpNop)},
      {VmSlot::kNop6, TARN_GUEST_ADDRESS(VmOpNop)},
      {VmSlot::kNop19, TARN_GUEST_ADDRESS(VmOpNop)},
      {VmSlot::kCallNative, TARN_GUEST_ADDRESS(VmOpCallNative)},
      {VmSlot::kAssign, TARN_GUEST_ADDRESS(VmOpAssign)},
      {VmSlot::kUnary, TARN_GUEST_ADDRESS(VmOpUnary)},
      {VmSlot::kBinary, TARN_GUEST_ADDRESS(VmOpBinary)},
      {VmSlot::kConvert, TARN_GUEST_ADDRESS(VmOpConvert)},
      {VmSlot::kWithTarget, TARN_GUEST_ADDRESS(VmOpWithTarget)},
  };
  VmHandlerTable& table = *g_vm_handler_table;
  for (VmHandlerEntry& entry : table.entries) entry = VmHandlerEntry{};
  for (const SlotRoutine& r : routines) table.entries[uint32_t(r.slot)].routine = r.routine;
}
TARN_GUEST_FUNCTION(InitGlobalHandlerTable);

}  // namespace tarn::script
