#include "game/script/script_vm.h"

#include <bit>
#include <cstring>

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "game/app/native_build_list.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_room.h"
#include "game/script/native_bindings.h"
#include "game/script/native_call.h"
#include "orvix/console/memory_routines.h"

namespace tarn::script {
namespace {

using core::GuestRef;
using vm_internal::FreeWords;
using vm_internal::RecordStack;
using vm_internal::UsedWords;

// Invalid code or a broken stack: the run stops at its next statement.
void StopRun(uint32_t vm) { GuestRef<ScriptVm>(vm).stop_flag = 1; }

// One count per fault: a damaged script repeats its fault on every tick of its thread.
struct TrapLines {
  orvix::RepeatedLine past_table, no_handler, too_deep, no_context, overflow, underflow, block_refused;
  orvix::RepeatedLine read_refused, write_refused, node_refused;
};
TrapLines g_trap_lines;

uint32_t TrapNode(uint32_t vm, uint32_t node, const char* what, uint32_t value, orvix::RepeatedLine& line) {
  ORVIX_LOG_COUNTED_AT(line, ScriptLog(), spdlog::level::err, "script node at {:08X}: {} ({}); the run stops", node,
                       what, value);
  StopRun(vm);
  return node + kNodeHeaderBytes;
}

void TrapStack(uint32_t vm, bool overflow, uint32_t words) {
  const ScriptVm& v = GuestRef<ScriptVm>(vm);
  ORVIX_LOG_COUNTED_AT(overflow ? g_trap_lines.overflow : g_trap_lines.underflow, ScriptLog(), spdlog::level::err,
                       "script operand stack {} by {} words (top {:08X}, block {:08X} to {:08X}); the run stops",
                       overflow ? "overflow" : "underflow", words, uint32_t(v.stack_top), uint32_t(v.stack_base),
                       uint32_t(v.stack_end));
  StopRun(vm);
}

}  // namespace

std::array<VmHostHandler, kVmHandlerSlots> g_vm_host_handlers{};
std::array<VmDispatchEntry, kOpcodeCount> g_vm_dispatch{};

namespace vm_internal {

constinit thread_local uint32_t dispatch_depth = 0;
constinit thread_local RunState run_state{};

namespace {

// Whether every slot's table entry names the host routine of its slot, as g_vm_dispatch sends the
// slot's nodes there (or to its form for runs, RunHandlerOf): one check for the whole run in place
// of one per node.
bool HandlerTableWhole(const orvix::memory::Memory& memory) {
  const VmHandlerTable& table = *memory.At<VmHandlerTable>(g_vm_handler_table.address());
  for (uint32_t slot = 0; slot < kVmHandlerSlots; ++slot) {
    const VmHostHandler& host = g_vm_host_handlers[slot];
    const VmDispatchEntry& entry = g_vm_dispatch[slot];
    if (entry.handler != RunHandlerOf(host.handler) || entry.leaf != host.leaf) return false;
    if (host.handler == nullptr) continue;
    uint64_t image;
    std::memcpy(&image, &table.entries[slot], sizeof(image));
    if (image != host.entry_image) return false;
  }
  return true;
}

// Why the block from base to end may not hold the operand stack of the record at vm, or null when
// it may; a usable block is then remembered in this thread's run state (RunState::checked_vm and
// the rest).
const char* BlockFault(const orvix::memory::Memory& memory, uint32_t vm, uint32_t base, uint32_t end) {
  if (end < base) return "ends before it begins";
  if (uint64_t(base) < uint64_t(vm) + sizeof(ScriptVm) && vm < end) return "lies over the VM record";
  const uint64_t heap_changes = core::HeapBlockChangesTakingBack();  // before the check it keys
  // Two host spans: the high view sits a page further on than its guest address says.
  if (orvix::memory::CrossesHighViewStart(base, end - base)) {
    return "lies across the high view's start";
  }
  // The rule of every script address: mapped, and inside one block where it meets the heap.
  if (!core::GuestWritable(base, end - base)) {
    return "is not readable and writable guest memory inside one block";
  }
  RunState& r = run_state;
  r.checked_serial = memory.serial();
  r.checked_heap_changes = heap_changes;
  r.checked_bounds = BoundsImage(base, end);
  r.checked_base = base;
  r.checked_end = end;
  r.checked_record = memory.At<ScriptVm>(vm);
  r.checked_stack = memory.At<uint8_t>(base);
  r.checked_vm = vm;
  return nullptr;
}

}  // namespace

void RunLoad(uint32_t vm, bool check_table) {
  RunState& r = run_state;
  r.vm = 0;
  DropSpans(r);
  const orvix::memory::Memory* memory = orvix::memory::Memory::active();
  if (memory == nullptr || vm == 0) return;
  ScriptVm& v = *memory->At<ScriptVm>(vm);
  const uint32_t base = v.stack_base, end = v.stack_end;
  if (!BlockChecked(*memory, r, vm, &v) && BlockFault(*memory, vm, base, end) != nullptr) return;
  r.base = base;
  r.end = end;
  r.bounds = BoundsImage(base, end);
  r.top = v.stack_top;
  r.frame_base = v.frame_base;
  r.membase = memory->virtual_membase();
  r.stack = r.checked_stack;
  r.record = &v;
  r.thread = bridge::CurrentGuestThread();
  if (check_table) r.direct = r.thread.ctx != nullptr && HandlerTableWhole(*memory);
  r.vm = vm;
}

bool WordReadableFill(RunState& r, uint32_t address) {
  if (!core::GuestReadable(address, 4)) return false;
  // The constants behind it, as far as the block that holds them (or the stretch the heap holds
  // none of) goes: the bytes to the end of their page and the next.
  const uint32_t want = 2 * orvix::memory::kPageSize - (address & (orvix::memory::kPageSize - 1));
  const uint32_t room = core::HeapRoomAt(address, want);
  const uint32_t bytes = room > 4 && core::GuestReadable(address, room) ? room : 4;
  r.words = {address, uint64_t(address) + bytes};
  return true;
}

bool StackCheckedFill(RunState& r) {
  r.stack_checked = core::GuestWritable(r.base, r.end - r.base);
  return r.stack_checked;
}

bool CodeReadableFill(RunState& r, uint32_t address, uint32_t bytes) {
  // Taken before the check: a block taken back while it runs leaves the span stale at its next use.
  const uint64_t heap_changes = core::HeapBlockChangesTakingBack();
  if (!GuestMemory().IsAccessible(address, bytes)) return false;
  // The range lies on one side of the high view's seam, which starts a page: so do its pages.
  constexpr uint64_t kPageMask = orvix::memory::kPageSize - 1;
  r.code = {uint32_t(address & ~kPageMask), (uint64_t(address) + bytes + kPageMask) & ~kPageMask};
  r.code_heap_changes = heap_changes;
  return true;
}

uint32_t NodeRefused(uint32_t vm, uint32_t node) {
  return TrapNode(vm, node, "node outside readable guest memory; node kind", 0, g_trap_lines.node_refused);
}

uint32_t DispatchThroughTable(uint32_t vm, uint32_t node) {
  if (!GuestMemory().IsAccessible(node, kNodeHeaderBytes)) return NodeRefused(vm, node);
  const uint32_t slot = GuestRef<ScriptNode>(node).slot();
  if (slot >= kVmHandlerSlots) return TrapNode(vm, node, "node kind past the handler table", slot, g_trap_lines.past_table);
  const VmHandlerEntry& entry = g_vm_handler_table->entries[slot];
  const uint32_t routine = entry.routine;
  if (routine == 0) return TrapNode(vm, node, "no handler for node kind", slot, g_trap_lines.no_handler);
  if (dispatch_depth >= kMaxDispatchDepth) {
    return TrapNode(vm, node, "nodes nested deeper than", kMaxDispatchDepth, g_trap_lines.too_deep);
  }
  const bridge::GuestThread thread = bridge::CurrentGuestThread();
  if (!thread.ctx) {
    return TrapNode(vm, node, "evaluated on a thread without a guest context; node kind", slot,
                    g_trap_lines.no_context);
  }
  const DispatchDepthScope depth;
  const RunSuspension guest_code;
  return bridge::GuestInvoke<uint32_t>(*thread.ctx, thread.base, routine, vm + uint32_t(int32_t(entry.adjustment)),
                                       node);
}

void* RefusedAccess(uint32_t vm, uint32_t address, uint32_t bytes, bool write) {
  ORVIX_LOG_COUNTED_AT(write ? g_trap_lines.write_refused : g_trap_lines.read_refused, ScriptLog(), spdlog::level::err,
                       "script {} of {} bytes at {:08X} refused: not guest memory it may {}; the run stops",
                       write ? "store" : "load", bytes, address, write ? "write" : "read");
  StopRun(vm);
  alignas(64) static thread_local uint8_t sink[kAccessSinkBytes];
  std::memset(sink, 0, sizeof(sink));
  return sink;
}

void StackOverflow(uint32_t vm, uint32_t words) { TrapStack(vm, true, words); }
void StackUnderflow(uint32_t vm, uint32_t words) { TrapStack(vm, false, words); }

ScriptVm* CheckRecordBlock(const orvix::memory::Memory& memory, uint32_t vm) {
  ScriptVm& v = *memory.At<ScriptVm>(vm);
  return BlockFault(memory, vm, v.stack_base, v.stack_end) == nullptr ? &v : nullptr;
}

void StackBlockRefused(uint32_t vm, uint32_t words) {
  const orvix::memory::Memory& memory = GuestMemory();
  const ScriptVm& v = *memory.At<ScriptVm>(vm);
  const uint32_t base = v.stack_base, end = v.stack_end;
  const char* fault = BlockFault(memory, vm, base, end);
  ORVIX_LOG_COUNTED_AT(g_trap_lines.block_refused, ScriptLog(), spdlog::level::err,
                       "script operand stack block {:08X} to {:08X} (top {:08X}) {}: {} words not moved; the run stops",
                       base, end, uint32_t(v.stack_top), fault != nullptr ? fault : "is not usable", words);
  StopRun(vm);
}

}  // namespace vm_internal

uint32_t VmDispatchOutOfLine(uint32_t vm, uint32_t node) { return VmDispatch(vm, node); }

bool VmDropWords(uint32_t vm, uint32_t count) {
  vm_internal::RunState& r = vm_internal::run_state;
  if (r.vm == vm) {
    if (UsedWords(r) < count) {
      TrapStack(vm, false, count);
      return false;
    }
    vm_internal::SetTop(r, r.top - 4 * count);
    return true;
  }
  RecordStack s;
  ScriptVm* const v = vm_internal::RecordStackOf(vm_internal::GuestMemory(), r, vm, s);
  if (v == nullptr) {
    vm_internal::StackBlockRefused(vm, count);
    return false;
  }
  if (UsedWords(s) < count) {
    TrapStack(vm, false, count);
    return false;
  }
  v->stack_top = s.top - 4 * count;
  return true;
}

bool VmReserveWords(uint32_t vm, uint32_t count) {
  vm_internal::RunState& r = vm_internal::run_state;
  if (r.vm == vm) {
    if (FreeWords(r) < count) {
      TrapStack(vm, true, count);
      return false;
    }
    vm_internal::SetTop(r, r.top + 4 * count);
    return true;
  }
  RecordStack s;
  ScriptVm* const v = vm_internal::RecordStackOf(vm_internal::GuestMemory(), r, vm, s);
  if (v == nullptr) {
    vm_internal::StackBlockRefused(vm, count);
    return false;
  }
  if (FreeWords(s) < count) {
    TrapStack(vm, true, count);
    return false;
  }
  v->stack_top = s.top + 4 * count;
  return true;
}

// The table holds what the build list gives, and nothing else: an id the list does not carry stays 0.
void BuildNameTable(uint32_t vm) {
  ScriptVm& v = GuestRef<ScriptVm>(vm);
  for (auto& native : v.natives) native = 0;
  for (const app::NativeBuildRecord& record : app::NativeBuildList()) {
    v.natives[record.id] = app::NativeRoutineAt(record.id);
  }
}

uint32_t ScriptVmCreate() {
  uint32_t vm = 0;
  uint32_t stack = 0;
  {
    core::HeapLockScope lock;
    vm = core::HeapNew(sizeof(ScriptVm));
    if (vm != 0) stack = core::HeapNew(kOperandStackBytes);
    if (vm != 0 && stack == 0) {
      core::HeapFree(vm);
      vm = 0;
    }
  }
  if (vm == 0) {
    ORVIX_LOG_ERROR(ScriptLog(), "no heap for the script VM ({} + {} bytes)", sizeof(ScriptVm), kOperandStackBytes);
    return 0;
  }
  // Cleared whole: besides the fields that start at 0 (wait routines, post lists, hook flags),
  // nothing of the record is left to what the heap held.
  orvix::console::GuestMemset(vm, 0, sizeof(ScriptVm));
  ScriptVm& v = GuestRef<ScriptVm>(vm);
  v.stack_base = stack;
  v.stack_top = stack;
  v.stack_end = stack + kOperandStackBytes;
  v.pc = 0;
  BuildNameTable(vm);
  for (const NativeBinding& binding : WaitRoutineBindings()) {
    if (binding.id < kFirstStandardWait || binding.id >= kFirstStandardWait + kStandardWaitCount) {
      ORVIX_LOG_ERROR(ScriptLog(), "wait routine {} is not one of the standard waits {} to {}; not bound", binding.id,
                      kFirstStandardWait, kFirstStandardWait + kStandardWaitCount - 1);
      continue;
    }
    v.wait_routines[binding.id] = binding.routine();
  }
  return vm;
}

}  // namespace tarn::script
