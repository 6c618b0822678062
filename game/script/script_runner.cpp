#include "game/script/script_runner.h"

#include <algorithm>
#include <atomic>

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "game/core/guest_ref.h"
#include "game/objects/game_object.h"
#include "game/script/component_descriptor.h"
#include "game/script/component_set.h"
#include "game/script/script_vm.h"
#include "game/script/string_cell_pool.h"

namespace tarn::script {

bridge::PlacedGuestGlobal<ScriptCallStack> g_script_call_stack{"script.call_stack"};
bridge::PlacedGuestGlobal<be<uint32_t>> g_script_tick_counter{"script.tick_counter"};

namespace {

using core::GuestRef;

constexpr uint32_t kActiveMaskBits = 16;

std::atomic<uint64_t> g_script_ticks_run{0};
std::atomic<uint64_t> g_script_threads_run{0};

uint32_t EntryAddress(uint32_t set, uint32_t k) { return set + ComponentSetBytes(k); }
ComponentEntry& Entry(uint32_t set, uint32_t k) { return GuestRef<ComponentEntry>(EntryAddress(set, k)); }

// The low nibble of an entry's slot byte as a signed period exponent: the mask of the tick bits
// that must be 0 for the thread to run (all of them for a negative exponent).
uint32_t PeriodMask(uint8_t slot_byte) {
  const int32_t nibble = slot_byte & EntrySlotByte::kPeriodMask;
  const int32_t exponent = nibble < 8 ? nibble : nibble - 16;
  return exponent >= 0 ? (1u << exponent) - 1 : ~0u;
}

// The VM's frame and a call-stack record hold the same fields; one copy serves both directions.
template <typename From, typename To>
void CopyFrame(const From& from, To& to) {
  to.self_object = uint32_t(from.self_object);
  to.self_set = uint32_t(from.self_set);
  to.self_descriptor = uint32_t(from.self_descriptor);
  to.thread_entry = uint32_t(from.thread_entry);
  to.component_index = from.component_index;
  to.target_object = uint32_t(from.target_object);
  to.target_set = uint32_t(from.target_set);
  to.target_descriptor = uint32_t(from.target_descriptor);
  to.target_component_index = from.target_component_index;
  to.function_index = from.function_index;
  to.frame_byte = from.frame_byte;
  to.thread_index = from.thread_index;
  to.function_record = uint32_t(from.function_record);
  to.frame_word = uint32_t(from.frame_word);
  to.stack_top = uint32_t(from.stack_top);
  to.frame_base = uint32_t(from.frame_base);
  to.pc = uint32_t(from.pc);
}

// Whether the node's slot holds the nop handler.
bool IsNop(uint32_t node) {
  const uint32_t slot = GuestRef<ScriptNode>(node).slot();
  return slot < kVmHandlerSlots && g_vm_handler_table->entries[slot].routine == TARN_GUEST_ADDRESS(VmOpNop);
}

// Frees the string runs owned by operand-stack variables, whose release waits for the tick's end.
void SweepDeferredStrings() {
  const uint32_t pool = *g_string_cell_pool;
  if (pool == 0) return;
  StringCellPool& p = GuestRef<StringCellPool>(pool);
  if (p.deferred_pending == 0) return;
  for (int32_t w = 0; w < kBitmapRunWords; ++w) {
    for (int32_t b = 0; b < 32 && p.deferred_bits[w] != 0; ++b) {
      if ((p.deferred_bits[w] >> b) & 1) StringRunFree(pool, 32 * w + b);
    }
  }
  p.deferred_pending = 0;
}

}  // namespace

uint32_t StateFunctionRecord(uint32_t d, uint32_t f) {
  if (d == 0) return 0;
  const ComponentDescriptor& c = GuestRef<ComponentDescriptor>(d);
  if (f >= c.slot_count_a || c.slots_a == 0) return 0;
  return GuestRef<be<uint32_t>>(c.slots_a + 4 * f);
}

uint32_t FunctionLocalWords(uint32_t record) {
  return record != 0 ? uint32_t(GuestRef<FunctionRecord>(record).local_words) : 0;
}

uint8_t CallWaitRoutine(uint32_t vm, uint32_t w, uint32_t first_call, uint32_t slot) {
  const uint32_t routine = w < kWaitRoutineCount ? uint32_t(GuestRef<ScriptVm>(vm).wait_routines[w]) : 0;
  if (routine == 0) {
    ORVIX_LOG_ERROR(ScriptLog(), "script wait {} has no wait routine; the wait counts as over", w);
    return 1;
  }
  const vm_internal::RunSuspension guest_code;
  // The routine answers a byte: the bits above it are not part of the answer.
  return uint8_t(bridge::GuestInvoke<uint32_t>(routine, first_call, slot)) != 0 ? 1 : 0;
}

uint32_t ScriptFrameEnter(uint32_t vm) {
  ScriptVm& v = GuestRef<ScriptVm>(vm);
  const uint32_t set = v.self_set;
  const ComponentEntry& e = Entry(set, v.thread_index);
  v.thread_entry = EntryAddress(set, v.thread_index);
  v.target_component_index = v.component_index = e.component;
  const uint32_t d = e.component < kMaxComponents ? uint32_t(GuestRef<ComponentSet>(set).descriptors[e.component]) : 0;
  v.target_descriptor = v.self_descriptor = d;
  v.function_index = e.state;
  v.frame_byte = kFrameByteIdle;
  v.frame_word = 0;
  const uint32_t record = StateFunctionRecord(d, e.state);
  v.function_record = record;
  vm_internal::SetFrameBase(vm, v.stack_top);
  if (record == 0) {
    // A class that lost its state function hits this on every tick of the thread.
    ORVIX_LOG_REPEATED_ERROR(ScriptLog(),
                             "script thread {} of set {:08X} names state {} of component {}, which has no function",
                             v.thread_index, set, e.state, e.component);
    v.pc = 0;
    return 0;
  }
  v.pc = record + kFunctionFirstNode;
  vm_internal::SetStackTop(vm, v.stack_top + 4 * FunctionLocalWords(record));
  return record + kFunctionFirstNode;
}
TARN_GUEST_FUNCTION(ScriptFrameEnter);

uint32_t ScriptRun(uint32_t vm, uint32_t node, uint8_t tick_mode) {
  ScriptVm& v = GuestRef<ScriptVm>(vm);
  if (tick_mode != 0) {
    vm_internal::SetStackTop(vm, v.stack_base);
    node = ScriptFrameEnter(vm);
    v.abort_flag = 0;
    v.run_thread = v.thread_index;
    v.run_set = uint32_t(v.self_set);
    if (node == 0) return 0;
    ComponentEntry& e = Entry(v.self_set, v.thread_index);
    if (e.entry_word != kEntryNotWaiting) {
      const uint32_t slot = EntrySlotGet(v.self_set, v.thread_index);
      // A waiting thread holds its slot; without one the routine would read nothing it was given.
      if (slot != 0 && CallWaitRoutine(vm, e.entry_word, 0, slot) == 0) return node;
      e.entry_word = kEntryNotWaiting;
      e.slot_byte = uint8_t(e.slot_byte | EntrySlotByte::kNoSlot);
      node = uint32_t(v.function_record) + 4 * e.entry_aux;
    }
  }
  if (node == 0) return 0;
  if (tick_mode != 0) g_script_threads_run.fetch_add(1, std::memory_order_relaxed);
  v.stop_flag = 0;
  const vm_internal::RunScope run(vm);
  for (;;) {
    if (tick_mode != 0 && v.abort_flag != 0) break;
    const uint32_t next = VmDispatchStatement(vm, node);
    // A nop returns its own address and would be dispatched for ever; any other node that returns
    // its own address (a jump to itself) is a loop of the script's and runs again.
    node = next == node && v.stop_flag == 0 && IsNop(node) ? node + kNodeHeaderBytes : next;
    if (v.stop_flag != 0) break;
  }
  return node;
}
TARN_GUEST_FUNCTION(ScriptRun);

uint32_t ScriptCallState(uint32_t vm, uint32_t object, uint32_t set, uint8_t k, uint8_t state) {
  ScriptVm& v = GuestRef<ScriptVm>(vm);
  ScriptCallStack& calls = *g_script_call_stack;
  const uint32_t depth = calls.depth;
  if (depth >= kScriptCallDepth) {
    ORVIX_LOG_ERROR(ScriptLog(), "state {} of entry {} of set {:08X} is not run: state calls nest deeper than {}", state,
                    k, set, kScriptCallDepth);
    return 0;
  }
  if (set == 0 || k >= GuestRef<ComponentSet>(set).entry_count) {
    ORVIX_LOG_ERROR(ScriptLog(), "state {} is not run: set {:08X} has no entry {}", state, set, k);
    return 0;
  }
  ScriptCallFrame& r = calls.frames[depth];
  calls.depth = depth + 1;
  CopyFrame(v, r);
  v.target_object = v.self_object = object;
  v.target_set = v.self_set = set;
  ComponentEntry& e = Entry(set, k);
  const ComponentEntry kept = e;
  e.state = state;
  e.entry_word = kEntryNotWaiting;
  e.slot_byte = uint8_t(e.slot_byte | EntrySlotByte::kNoSlot);
  v.thread_index = k;
  ScriptFrameEnter(vm);
  v.pc = ScriptRun(vm, v.pc, 0);
  calls.depth = depth;
  e = kept;
  CopyFrame(r, v);
  vm_internal::RunReload(vm);
  v.stop_flag = 0;
  return 0;
}
TARN_GUEST_FUNCTION(ScriptCallState);

uint64_t ScriptTicksRun() { return g_script_ticks_run.load(std::memory_order_relaxed); }
uint64_t ScriptThreadsRun() { return g_script_threads_run.load(std::memory_order_relaxed); }

void ScriptTick(uint32_t vm) {
  g_script_ticks_run.fetch_add(1, std::memory_order_relaxed);
  ScriptVm& v = GuestRef<ScriptVm>(vm);
  g_script_call_stack->depth = 0;
  v.tick_mark = 1;
  if (v.self_set != 0) {
    const uint32_t n = std::min<uint32_t>(GuestRef<ComponentSet>(v.self_set).entry_count, kActiveMaskBits);
    for (uint32_t m = 0; m < n; ++m) {
      // A thread's run may change the VM's set: each entry is looked up in the one it names now.
      const uint32_t set = v.self_set;
      const ComponentSet& s = GuestRef<ComponentSet>(set);
      if (((s.active_mask >> m) & 1) == 0) continue;
      const uint32_t mask = PeriodMask(Entry(set, m).slot_byte);
      if (((*g_script_tick_counter + s.serial) & mask) != 0) continue;
      v.thread_index = uint8_t(m);
      v.pc = ScriptRun(vm, 0, 1);
    }
  }
  SweepDeferredStrings();
}
TARN_GUEST_FUNCTION(ScriptTick);

void ObjectSetFlagAndEmit(uint32_t vm, uint32_t object, uint8_t flag) {
  ScriptVm& v = GuestRef<ScriptVm>(vm);
  v.hook_flags = uint8_t((v.hook_flags & ~kHookObjectFlag) | ((flag & 1) != 0 ? kHookObjectFlag : 0));
  const uint32_t set = objects::GameObjectComponentSet(object);
  if (set == 0) return;
  ComponentSet& s = GuestRef<ComponentSet>(set);
  // ScriptCallState puts each entry's bytes back, its state among them.
  for (uint32_t h = 0; h < std::min<uint32_t>(s.entry_count, kPostedStateCount); ++h) {
    const uint8_t posted = s.entry_bytes[h];
    if (posted != kNoPostedState) ScriptCallState(vm, object, set, uint8_t(h), posted);
  }
  s.post_count = 0;
}
TARN_GUEST_FUNCTION(ObjectSetFlagAndEmit);

}  // namespace tarn::script
