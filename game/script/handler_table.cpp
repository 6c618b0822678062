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
      {VmSlot::kCall, TARN_GUEST_ADDRESS(VmOpCall)},
      {VmSlot::kReturn, TARN_GUEST_ADDRESS(VmOpReturn)},
      {VmSlot::kConst, TARN_GUEST_ADDRESS(VmOpConst)},
      {VmSlot::kLocal, TARN_GUEST_ADDRESS(VmOpLocal)},
      {VmSlot::kLocalAddress, TARN_GUEST_ADDRESS(VmOpLocal)},
      {VmSlot::kMember, TARN_GUEST_ADDRESS(VmOpMember)},
      {VmSlot::kMemberAddress, TARN_GUEST_ADDRESS(VmOpMember)},
      {VmSlot::kStatic, TARN_GUEST_ADDRESS(VmOpStatic)},
      {VmSlot::kStaticAddress, TARN_GUEST_ADDRESS(VmOpStatic)},
      {VmSlot::kSubscript, TARN_GUEST_ADDRESS(VmOpSubscript)},
      {VmSlot::kSubscript2, TARN_GUEST_ADDRESS(VmOpSubscript2)},
      {VmSlot::kPushSelf, TARN_GUEST_ADDRESS(VmOpPushSelf)},
      {VmSlot::kPushWorldWord, TARN_GUEST_ADDRESS(VmOpPushWorldWord)},
      {VmSlot::kGotoState, TARN_GUEST_ADDRESS(VmOpGotoState)},
      {VmSlot::kWait, TARN_GUEST_ADDRESS(VmOpWait)},
      {VmSlot::kJumpIfFalse, TARN_GUEST_ADDRESS(VmOpJumpIfFalse)},
      {VmSlot::kJump, TARN_GUEST_ADDRESS(VmOpJump)},
      {VmSlot::kTriple, TARN_GUEST_ADDRESS(VmOpTriple)},
      {VmSlot::kTickGuard, TARN_GUEST_ADDRESS(VmOpTickGuard)},
      {VmSlot::kPrefix, TARN_GUEST_ADDRESS(VmOpPrefix)},
      {VmSlot::kSwitch, TARN_GUEST_ADDRESS(VmOpSwitch)},
  };
  VmHandlerTable& table = *g_vm_handler_table;
  for (VmHandlerEntry& entry : table.entries) entry = VmHandlerEntry{};
  for (const SlotRoutine& r : routines) table.entries[uint32_t(r.slot)].routine = r.routine;
}
TARN_GUEST_FUNCTION(InitGlobalHandlerTable);

}  // namespace tarn::script
