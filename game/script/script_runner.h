// The script thread runner: a thread (a ComponentEntry of the running object's ComponentSet) is
// put into the one ScriptVm by ScriptFrameEnter and run statement by statement by ScriptRun;
// ScriptTick runs every periodic thread of an object whose period is due; ScriptCallState runs one
// state of an object synchronously from native code, saving and restoring the VM's frame around
// it; ObjectSetFlagAndEmit runs the states posted to an object's entries.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::script {

using orvix::be;

inline constexpr uint32_t kScriptCallDepth = 8;

// The VM state that one nested ScriptCallState saves.
struct ScriptCallFrame {
  be<uint32_t> self_object;
  be<uint32_t> self_set;
  be<uint32_t> self_descriptor;
  be<uint32_t> thread_entry;
  uint8_t component_index;
  uint8_t padding17[3];
  be<uint32_t> target_object;
  be<uint32_t> target_set;
  be<uint32_t> target_descriptor;
  uint8_t target_component_index;
  uint8_t function_index;
  uint8_t frame_byte;
  uint8_t thread_index;
  be<uint32_t> function_record;
  be<uint32_t> frame_word;
  be<uint32_t> stack_top;
  be<uint32_t> frame_base;
  be<uint32_t> pc;
};
static_assert(offsetof(ScriptCallFrame, target_object) == 20);
static_assert(offsetof(ScriptCallFrame, target_component_index) == 32);
static_assert(offsetof(ScriptCallFrame, function_record) == 36);
static_assert(offsetof(ScriptCallFrame, pc) == 52);
static_assert(sizeof(ScriptCallFrame) == 56);

struct ScriptCallStack {
  ScriptCallFrame frames[kScriptCallDepth];
  be<uint32_t> depth;  // frames in use; 0 between ticks
};
static_assert(offsetof(ScriptCallStack, depth) == 448);

extern bridge::PlacedGuestGlobal<ScriptCallStack> g_script_call_stack;  // ScriptCallStack
// ScriptTickCounter: advanced once per frame by the script frame job, after the tick.
extern bridge::PlacedGuestGlobal<be<uint32_t>> g_script_tick_counter;

// Loads the VM's frame fields from entry threadIndex of selfSet and reserves the function's local
// words above stackTop; the address of the function's first node (also in pc). 0, with no words
// reserved, when the entry names no function of its class: such a thread runs nothing.
uint32_t ScriptFrameEnter(uint32_t vm);
// The statement loop from node; with tick_mode the thread starts from its entry on an emptied
// operand stack (node is not used), and a thread that waits runs only once its wait routine
// reports done. The address at which the loop stopped.
uint32_t ScriptRun(uint32_t vm, uint32_t node, uint8_t tick_mode);
// Runs state of entry k of set as the object's thread, nested in whatever the VM is running, and
// leaves the VM and the entry as they were. Returns 0.
uint32_t ScriptCallState(uint32_t vm, uint32_t object, uint32_t set, uint8_t k, uint8_t state);
// Runs each periodic thread of selfSet whose period is due at this tick, then frees the string
// runs whose release was deferred.
void ScriptTick(uint32_t vm);
// The ScriptTick runs since the process started; any thread.
uint64_t ScriptTicksRun();
// The threads that ScriptTick ran a state of (not those whose state has no function, nor those
// still waiting), since the process started: what the frame summary shows; any thread.
uint64_t ScriptThreadsRun();
// Writes the flag into the VM's hook flags and runs the state posted to each entry of the object's
// set.
void ObjectSetFlagAndEmit(uint32_t vm, uint32_t object, uint8_t flag);

// The record of state function f of class d (its slotsA entry), or 0 when the class has none there.
uint32_t StateFunctionRecord(uint32_t d, uint32_t f);
// The count of local words of a function record.
uint32_t FunctionLocalWords(uint32_t record);

// Calls wait routine w with (first_call, slot); 1 when the wait is over. A wait index past the
// table or without a routine is logged and counts as over, so that no thread waits on nothing.
uint8_t CallWaitRoutine(uint32_t vm, uint32_t w, uint32_t first_call, uint32_t slot);

}  // namespace tarn::script
