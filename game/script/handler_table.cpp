/*
 * Fills the tables that lead from a script opcode to its handler: guest routine addresses by slot,
 * host handlers with their leaf kinds by slot, and dispatch entries by opcode. One list in
 * InitGlobalHandlerTable names the slot, the guest address and the host function together, which
 * keeps the first two tables in step. The dispatch entries are derived last, from the finished
 * host handlers.
 */
#include "bridge/guest_function.h"
#include "game/script/control_nodes.h"
#include "game/script/expression_nodes.h"
#include "game/script/native_call.h"
#include "game/script/script_vm.h"
#include "game/script/variable_nodes.h"

namespace tarn::script {

bridge::PlacedGuestGlobal<VmHandlerTable> g_vm_handler_table{"script.handler_table"};

// Hands back the node it was given, so it has no effect of its own; several slots share it.
uint32_t VmOpNop(uint32_t, uint32_t node) { return node; }
TARN_GUEST_FUNCTION(VmOpNop);

namespace {

// The leaf that VmDispatch evaluates inline for a slot's own handler.
VmLeaf LeafOf(VmSlot slot, VmHandler handler) {
  // Compares the handler and not the slot, so each slot that shares VmOpNop gets the same leaf
  // without being named here.
  if (handler == &VmOpNop) return VmLeaf::kNop;
  if (handler == &VmOpConst) return VmLeaf::kConst;
  // VmOpLocal serves two slots, so here the slot has to decide between the value and the address.
  if (handler == &VmOpLocal) return slot == VmSlot::kLocal ? VmLeaf::kLocalValue : VmLeaf::kLocalAddress;
  return VmLeaf::kNone;
}

}  // namespace

// Can be called again, since it rebuilds all three tables in full.
void InitGlobalHandlerTable() {
  // Within a row, routine and handler have to name the same operation: one goes to the guest
  // table, both go to the host table.
  struct SlotRoutine {
    VmSlot slot;
    uint32_t routine;
    VmHandler handler;
  };
  // Slots whose handler is not part of the program yet stay 0: VmDispatch refuses them.
  const SlotRoutine routines[] = {
      {VmSlot::kNop, TARN_GUEST_ADDRESS(VmOpNop), &VmOpNop},
      {VmSlot::kNop5, TARN_GUEST_ADDRESS(VmOpNop), &VmOpNop},
      {VmSlot::kNop6, TARN_GUEST_ADDRESS(VmOpNop), &VmOpNop},
      {VmSlot::kNop19, TARN_GUEST_ADDRESS(VmOpNop), &VmOpNop},
      {VmSlot::kCallNative, TARN_GUEST_ADDRESS(VmOpCallNative), &VmOpCallNative},
      {VmSlot::kAssign, TARN_GUEST_ADDRESS(VmOpAssign), &VmOpAssign},
      {VmSlot::kUnary, TARN_GUEST_ADDRESS(VmOpUnary), &VmOpUnary},
      {VmSlot::kBinary, TARN_GUEST_ADDRESS(VmOpBinary), &VmOpBinary},
      {VmSlot::kConvert, TARN_GUEST_ADDRESS(VmOpConvert), &VmOpConvert},
      {VmSlot::kWithTarget, TARN_GUEST_ADDRESS(VmOpWithTarget), &VmOpWithTarget},
      {VmSlot::kCall, TARN_GUEST_ADDRESS(VmOpCall), &VmOpCall},
      {VmSlot::kReturn, TARN_GUEST_ADDRESS(VmOpReturn), &VmOpReturn},
      {VmSlot::kConst, TARN_GUEST_ADDRESS(VmOpConst), &VmOpConst},
      {VmSlot::kLocal, TARN_GUEST_ADDRESS(VmOpLocal), &VmOpLocal},
      {VmSlot::kLocalAddress, TARN_GUEST_ADDRESS(VmOpLocal), &VmOpLocal},
      {VmSlot::kMember, TARN_GUEST_ADDRESS(VmOpMember), &VmOpMember},
      {VmSlot::kMemberAddress, TARN_GUEST_ADDRESS(VmOpMember), &VmOpMember},
      {VmSlot::kStatic, TARN_GUEST_ADDRESS(VmOpStatic), &VmOpStatic},
      {VmSlot::kStaticAddress, TARN_GUEST_ADDRESS(VmOpStatic), &VmOpStatic},
      {VmSlot::kSubscript, TARN_GUEST_ADDRESS(VmOpSubscript), &VmOpSubscript},
      {VmSlot::kSubscript2, TARN_GUEST_ADDRESS(VmOpSubscript2), &VmOpSubscript2},
      {VmSlot::kPushSelf, TARN_GUEST_ADDRESS(VmOpPushSelf), &VmOpPushSelf},
      {VmSlot::kPushWorldWord, TARN_GUEST_ADDRESS(VmOpPushWorldWord), &VmOpPushWorldWord},
      {VmSlot::kGotoState, TARN_GUEST_ADDRESS(VmOpGotoState), &VmOpGotoState},
      {VmSlot::kWait, TARN_GUEST_ADDRESS(VmOpWait), &VmOpWait},
      {VmSlot::kJumpIfFalse, TARN_GUEST_ADDRESS(VmOpJumpIfFalse), &VmOpJumpIfFalse},
      {VmSlot::kJump, TARN_GUEST_ADDRESS(VmOpJump), &VmOpJump},
      {VmSlot::kTriple, TARN_GUEST_ADDRESS(VmOpTriple), &VmOpTriple},
      {VmSlot::kTickGuard, TARN_GUEST_ADDRESS(VmOpTickGuard), &VmOpTickGuard},
      {VmSlot::kPrefix, TARN_GUEST_ADDRESS(VmOpPrefix), &VmOpPrefix},
      {VmSlot::kSwitch, TARN_GUEST_ADDRESS(VmOpSwitch), &VmOpSwitch},
  };
  VmHandlerTable& table = *g_vm_handler_table;
  // Clearing first leaves slots missing from the list empty, instead of holding entries from an
  // earlier call.
  for (VmHandlerEntry& entry : table.entries) entry = VmHandlerEntry{};
  g_vm_host_handlers.fill(VmHostHandler{});
  for (const SlotRoutine& r : routines) {
    table.entries[uint32_t(r.slot)].routine = r.routine;
    g_vm_host_handlers[uint32_t(r.slot)] = VmHostHandler::For(r.routine, r.handler, LeafOf(r.slot, r.handler));
  }
  // Has to follow the loop above, because it copies each slot's handler and leaf by value. A
  // handler changed later would not show up here.
  for (uint32_t opcode = 0; opcode < kOpcodeCount; ++opcode) {
    // Opcodes that differ only in bits outside the mask end up with the same handler and leaf.
    const uint32_t slot = opcode & kOpcodeSlotMask;
    // A masked value of kVmHandlerSlots or more has no host handler to read, so its opcode gets an
    // empty entry.
    g_vm_dispatch[opcode] = slot < kVmHandlerSlots
                                ? VmDispatchEntry{RunHandlerOf(g_vm_host_handlers[slot].handler),
                                                  g_vm_host_handlers[slot].leaf}
                                : VmDispatchEntry{};
  }
}
TARN_GUEST_FUNCTION(InitGlobalHandlerTable);

}  // namespace tarn::script
