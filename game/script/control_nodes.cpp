#include "game/script/control_nodes.h"

#include <algorithm>

#include "bridge/guest_function.h"
#include "bridge/guest_thread.h"
#include "game/app/world_record.h"
#include "game/core/guest_ref.h"
#include "game/script/component_set.h"
#include "game/script/script_runner.h"
#include "game/script/script_vm.h"
#include "ppc_trap.h"

namespace tarn::script {
namespace {

using core::GuestRef;

constexpr uint32_t kMaxWaitArguments = kWaitArgumentMask;

// The node a relative jump reaches: its operand counts signed words from the node.
uint32_t JumpTarget(uint32_t node) { return node + 4 * uint32_t(int32_t(int16_t(uint16_t(GuestRef<ScriptNode>(node).operand)))); }

uint8_t OperandByte0(const ScriptNode& h) { return uint8_t(h.operand >> 8); }
uint8_t OperandByte1(const ScriptNode& h) { return uint8_t(h.operand); }

// The console reports a division by zero through a trap and goes on with a quotient of 0.
void ReportDivisionByZero() {
  const bridge::GuestThread thread = bridge::CurrentGuestThread();
  if (!thread.ctx) return;
  const vm_internal::RunSuspension trap_handler;
  ppc_trap(*thread.ctx, thread.base, orvix::ppc::kTrapDivisionGuard);
}

bool TickSelected(uint32_t t, uint32_t n) {
  if (n == 0) {
    ReportDivisionByZero();
    return t == 0;
  }
  return t % n == 0;
}

}  // namespace

uint32_t VmOpPushSelf(uint32_t vm, uint32_t node) {
  VmPush(vm, GuestRef<ScriptVm>(vm).self_object);
  return node + kNodeHeaderBytes;
}
TARN_GUEST_FUNCTION(VmOpPushSelf);

// The word is the record's +12 (the free view slot list's data word). Before a world exists there
// is no word to read: the node pushes 0.
uint32_t VmOpPushWorldWord(uint32_t vm, uint32_t node) {
  const uint32_t world = *app::kCurrentWorld;
  VmPush(vm, world != 0 ? uint32_t(GuestRef<app::WorldRecord>(world).free_view_slots.data) : 0u);
  return node + kNodeHeaderBytes;
}
TARN_GUEST_FUNCTION(VmOpPushWorldWord);

uint32_t VmOpJump(uint32_t, uint32_t node) { return JumpTarget(node); }
TARN_GUEST_FUNCTION(VmOpJump);

uint32_t VmOpJumpIfFalse(uint32_t vm, uint32_t node) {
  const uint32_t next = VmDispatch(vm, node + kNodeHeaderBytes);
  return VmPop(vm) == 0 ? JumpTarget(node) : next;
}
TARN_GUEST_FUNCTION(VmOpJumpIfFalse);

uint32_t VmOpPrefix(uint32_t vm, uint32_t node) { return VmDispatch(vm, node + kNodeHeaderBytes); }
TARN_GUEST_FUNCTION(VmOpPrefix);

uint32_t VmOpTriple(uint32_t vm, uint32_t node) {
  const uint32_t second = VmDispatch(vm, node + kNodeHeaderBytes);
  const uint32_t third = VmDispatch(vm, second);
  return VmDispatch(vm, third);
}
TARN_GUEST_FUNCTION(VmOpTriple);

uint32_t VmOpSwitch(uint32_t vm, uint32_t node) {
  const uint16_t key = uint16_t(VmPop(vm));
  for (uint32_t entry = node;;) {
    const ScriptNode& h = GuestRef<ScriptNode>(entry);
    if ((h.flags == kSwitchCase && h.operand == key) || h.flags == kSwitchDefault) return entry + kNodeHeaderBytes;
    // Each entry is the switch node and the node paired with it.
    const uint32_t next = entry + 2 * kNodeHeaderBytes;
    if (GuestRef<ScriptNode>(next).slot() != uint32_t(VmSlot::kSwitch)) return next;
    entry = next;
  }
}
TARN_GUEST_FUNCTION(VmOpSwitch);

uint32_t VmOpTickGuard(uint32_t vm, uint32_t node) {
  const ScriptVm& v = GuestRef<ScriptVm>(vm);
  const ScriptNode& h = GuestRef<ScriptNode>(node);
  const uint8_t flags = h.flags;
  const uint32_t set = v.target_set;
  const uint32_t t = *g_script_tick_counter + (set != 0 ? GuestRef<ComponentSet>(set).serial : 0u);
  uint32_t body = node + kNodeHeaderBytes;
  bool selected = false;
  if ((flags & kTickGuardMask) != 0) {
    selected = (t & flags & kTickGuardValueBits) == 0;
  } else if ((flags & kTickGuardPeriod) != 0) {
    selected = TickSelected(t, flags & kTickGuardValueBits);
  } else {
    body = VmDispatch(vm, body);
    const uint32_t n = VmPop(vm) & 0xFF;
    selected = TickSelected(t, n != 0 ? n : 1);
  }
  return selected ? body : JumpTarget(node);
}
TARN_GUEST_FUNCTION(VmOpTickGuard);

uint32_t VmOpGotoState(uint32_t vm, uint32_t node) {
  ScriptVm& v = GuestRef<ScriptVm>(vm);
  const ScriptNode& h = GuestRef<ScriptNode>(node);
  const uint8_t mode = OperandByte0(h);
  const uint32_t old_locals = 4 * FunctionLocalWords(v.function_record);
  vm_internal::SetStackTop(vm, v.stack_top - old_locals);
  uint32_t next = node + kNodeHeaderBytes;
  uint8_t f = OperandByte1(h);
  if ((mode & kGotoComputed) != 0) {
    next = VmDispatch(vm, next);
    f = uint8_t(VmPop(vm));
  }
  const uint32_t record = StateFunctionRecord(v.self_descriptor, f);
  if (record == 0) {
    // The thread stays in its function.
    ORVIX_LOG_REPEATED_ERROR(ScriptLog(),
                             "state change at {:08X} to state {}, which the class has no function for; the run stops",
                             node, f);
    vm_internal::SetStackTop(vm, v.stack_top + old_locals);
    v.stop_flag = 1;
    return next;
  }
  v.function_index = f;
  GuestRef<ComponentEntry>(v.thread_entry).state = f;
  vm_internal::AfterStore(vm, v.thread_entry + offsetof(ComponentEntry, state), 1);
  v.function_record = record;
  v.pc = record;
  if ((mode & kGotoDeferred) != 0) {
    v.stop_flag = 1;
    return record;
  }
  // The new function's frame starts where the running one did: at stackBase for a thread's own
  // run, above the caller's words for a state run from a native, whose words must survive it.
  vm_internal::SetStackTop(vm, v.frame_base + 4 * FunctionLocalWords(record));
  return record + kFunctionFirstNode;
}
TARN_GUEST_FUNCTION(VmOpGotoState);

uint32_t VmOpWait(uint32_t vm, uint32_t node) {
  ScriptVm& v = GuestRef<ScriptVm>(vm);
  const ScriptNode& h = GuestRef<ScriptNode>(node);
  const uint16_t w = h.operand;
  const uint32_t n = h.flags & kWaitArgumentMask;
  uint32_t p = node + kNodeHeaderBytes;
  for (uint32_t i = 0; i < n; ++i) p = VmDispatch(vm, p);
  uint32_t words[kMaxWaitArguments] = {};
  VmPopWords(vm, words, n);
  // A called function's frame is gone once its run stops, and the thread resumes in its state
  // function: a wait there would resume at an offset into the wrong code.
  if (v.frame_word != 0) {
    ORVIX_LOG_ERROR(ScriptLog(), "wait at {:08X} lies inside called function {}; the thread does not wait", node,
                    v.frame_byte);
    return p;
  }
  const uint32_t slot = EntrySlotGet(v.self_set, v.thread_index);
  if (slot == 0) {
    ORVIX_LOG_ERROR(ScriptLog(), "wait at {:08X}: thread {} of set {:08X} finds no free scratch slot; it does not wait",
                    node, v.thread_index, uint32_t(v.self_set));
    return p;
  }
  if (n > kWaitSlotWords) {
    ORVIX_LOG_ERROR(ScriptLog(), "wait at {:08X} has {} argument words; its slot holds the first {}", node, n,
                    kWaitSlotWords);
  }
  for (uint32_t i = 0; i < std::min(n, kWaitSlotWords); ++i) GuestRef<be<uint32_t>>(slot + 4 * i) = words[i];
  ComponentEntry& e = GuestRef<ComponentEntry>(v.self_set + ComponentSetBytes(v.thread_index));
  if (CallWaitRoutine(vm, w, 1, slot) != 0) {
    e.slot_byte = uint8_t(e.slot_byte | EntrySlotByte::kNoSlot);
  } else {
    e.entry_word = w;
    e.entry_aux = uint16_t((p - v.function_record) / 4);
    v.stop_flag = 1;
  }
  return p;
}
TARN_GUEST_FUNCTION(VmOpWait);

}  // namespace tarn::script
