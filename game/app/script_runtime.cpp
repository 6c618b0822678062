/*
 * Owns the life of the script objects: creation, reset, relocation by the collector, and release.
 * Each object is reached through a global word, and Roots pairs that word with the object's
 * collector step. Creation fills the words, and the other routines read them afresh on each call
 * because a compaction may have changed them. Creation therefore comes first and release last.
 */
#include "game/app/script_runtime.h"

#include <algorithm>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/core/resource_registry.h"
#include "game/script/channel_table.h"
#include "game/script/class_loaders.h"
#include "game/script/component_descriptor.h"
#include "game/script/component_queries.h"
#include "game/script/event_queue.h"
#include "game/script/field_table.h"
#include "game/script/handle_index_table.h"
#include "game/script/message_board.h"
#include "game/script/script_globals.h"
#include "game/script/script_vm.h"
#include "game/script/state_layers.h"
#include "game/script/string_cell_pool.h"

namespace tarn::app {
namespace {

using core::GuestRef;
using orvix::be;

// A root: the guest word that holds the object, and the object's collector step.
struct Root {
  // The address of the global word, not its content, so that a moved object's new address can be
  // written back and a freed one's cleared.
  uint32_t word;
  void (*relocate)(uint32_t object);
};

// In creation order.
Root Roots(uint32_t i) {
  switch (i) {
    case 0: return {script::kGameSingleton.address(), &NativeTableRelocate};
    case 1: return {script::g_event_queue.address(), &script::GcMarkEventQueue};
    case 2: return {script::g_channel_table.address(), &script::GcMarkChannelTable};
    case 3: return {script::g_string_cell_pool.address(), &script::StringCellPoolMark};
    case 4: return {script::g_message_board.address(), &script::GcMarkMessageBoard};
    case 5: return {script::g_script_globals.address(), &script::GcMarkScriptGlobals};
    case 6: return {script::g_handle_index_table.address(), &script::GcMarkHandleIndexTable};
    case 7: return {script::g_component_query_table.address(), &script::GcMarkComponentQueryTable};
    default: return {script::g_state_layer_pool.address(), &script::GcMarkStatePool};
  }
}
// Must match the cases of Roots: its default answers any index from 8 up with the state layer
// pool, so a larger count would walk that root again.
constexpr uint32_t kRootCount = 9;

be<uint32_t>& RootWord(uint32_t address) { return GuestRef<be<uint32_t>>(address); }

// The step shared by the roots and the class table's slots: a word below the plain-number limit
// (0 among them) is neither relocated nor walked.
void RelocateAndWalk(uint32_t word, void (*relocate)(uint32_t)) {
  be<uint32_t>& w = RootWord(word);
  if (w < core::kGcPlainNumberLimit) return;
  // The step receives the relocated address, so it walks the object where it now lies.
  relocate(core::GcRelocateField(w));
}

// The word is cleared after the free, so a second call on the same root does nothing.
void FreeRoot(uint32_t word) {
  be<uint32_t>& w = RootWord(word);
  if (w != 0) {
    core::HeapLockScope lock;
    core::HeapFree(w);
  }
  w = 0;
}

// Takes the address by value, so the caller must clear its own copy.
void FreeLocked(uint32_t block) {
  if (block == 0) return;
  core::HeapLockScope lock;
  core::HeapFree(block);
}

void RegisterLoadSteps() {
  // A missing registry costs only the load steps; the objects made before this call remain.
  const uint32_t registry = *core::g_resource_registry;
  if (registry == 0) {
    ORVIX_LOG_ERROR(script::ScriptLog(),
                    "script runtime: no resource registry; the script load steps are not registered");
    return;
  }
  // A full bucket drops its step (logged there); the other steps are registered all the same.
  script::ScriptClassLoadersRegister(registry);
}

void ClassFieldsReset(uint8_t level) {
  const script::ClassTable& classes = *script::g_class_table;
  // The cap keeps the walk inside the fixed array whatever the count says.
  const uint32_t count = std::min<uint32_t>(classes.count, script::kClassTableCapacity);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t d = classes.classes[i];
    if (d == 0) continue;
    const script::ComponentDescriptor& c = GuestRef<script::ComponentDescriptor>(d);
    // Defaults need both the field table that describes the class data and the data block itself;
    // a class with only one of them is passed over.
    if (c.class_field_table == 0 || c.class_data == 0) continue;
    script::FieldTableApplyDefaults(c.class_field_table, c.class_data, level, c.class_data_size);
  }
}

}  // namespace

void ScriptRuntimeCreate() {
  *script::kGameSingleton = script::ScriptVmCreate();
  *script::g_event_queue = script::EventQueueCreate();
  *script::g_channel_table = script::ChannelTableCreate();
  *script::g_string_cell_pool = script::StringCellPoolCreate();
  *script::g_message_board = script::MessageBoardCreate();
  *script::g_script_globals = script::ScriptGlobalsCreate();
  *script::g_handle_index_table = script::HandleIndexTableCreate();
  *script::g_component_query_table = script::ComponentQueryTableCreate();
  *script::g_state_layer_pool = script::StateLayerPoolCreate();
  RegisterLoadSteps();
}

// Only the arrays and class fields depend on level; the queue, channels, strings, messages,
// queries and state layers are reset at every level.
void ScriptRuntimeReset(uint8_t level) {
  if (const uint32_t queue = *script::g_event_queue; queue != 0) script::EventQueueInit(queue);
  if (const uint32_t table = *script::g_channel_table; table != 0) script::ChannelTableInit(table);
  if (const uint32_t pool = *script::g_string_cell_pool; pool != 0) script::StringCellPoolClear(pool);
  if (const uint32_t board = *script::g_message_board; board != 0) script::MessageBoardReset(board);
  script::ScriptArraysReset(*script::g_handle_index_table, level);
  ClassFieldsReset(level);
  if (const uint32_t queries = *script::g_component_query_table; queries != 0) {
    script::ComponentQueryTableClear(queries);
  }
  if (const uint32_t pool = *script::g_state_layer_pool; pool != 0) script::StatePoolInit(pool);
}

void NativeTableRelocate(uint32_t vm) {
  // The shift below may be applied only once per move: added twice, it would carry stack_end and
  // stack_top beyond the block. Nothing is shifted when GcVisitObject answers false.
  if (vm < core::kGcPlainNumberLimit || !core::GcVisitObject(vm)) return;
  script::ScriptVm& v = GuestRef<script::ScriptVm>(vm);
  // Both are read before the relocation rewrites stack_base: the old base gives the shift, and the
  // pair bounds the frame test.
  const uint32_t old_base = v.stack_base, old_end = v.stack_end;
  const uint32_t new_base = core::GcRelocateField(v.stack_base);
  // Unsigned wrap makes a downward move work too: from 0x5000 to 0x4000 the shift is 0xFFFFF000,
  // and adding it to an end of 0x5800 gives 0x4800.
  const uint32_t delta = new_base - old_base;
  v.stack_end = v.stack_end + delta;
  v.stack_top = v.stack_top + delta;
  // The running frame's locals are words of the same block: they move with it.
  if (v.frame_base >= old_base && v.frame_base <= old_end) v.frame_base = v.frame_base + delta;
}

void ScriptRuntimeRelocate() {
  for (uint32_t i = 0; i < kRootCount; ++i) {
    const Root root = Roots(i);
    RelocateAndWalk(root.word, root.relocate);
  }
  // The count is read again before each slot: a class step may change the table.
  const uint32_t classes = script::g_class_table.address();
  for (uint32_t i = 0; i < std::min<uint32_t>(script::g_class_table->count, script::kClassTableCapacity); ++i) {
    // Passes the slot's own address, so the slot is updated when its class moves. Slot 3, for
    // example, lies 12 bytes into the array.
    RelocateAndWalk(classes + uint32_t(offsetof(script::ClassTable, classes)) + 4 * i, &script::GcMarkDescriptor);
  }
}

void ScriptRuntimeRelease() {
  // Arrays of every level go while the tables they use still exist.
  script::ScriptArraysReset(*script::g_handle_index_table, 0);
  // These six go in reverse order of creation, each cleared as it is freed.
  for (const uint32_t word : {Roots(6).word, Roots(5).word, Roots(4).word, Roots(3).word, Roots(2).word,
                              Roots(1).word}) {
    FreeRoot(word);
  }
  if (const uint32_t vm = *script::kGameSingleton; vm != 0) {
    script::ScriptVm& v = GuestRef<script::ScriptVm>(vm);
    // The stack is a block of its own, reached here through the VM, so it has to be freed while
    // the VM can still be read.
    FreeLocked(v.stack_base);
    // Cleared so that no word of the VM names the freed stack while the VM itself still exists.
    v.stack_top = 0;
    v.stack_end = 0;
    v.stack_base = 0;
    v.pc = 0;
  }
  FreeRoot(Roots(0).word);
  FreeRoot(Roots(7).word);
  FreeRoot(Roots(8).word);
}

}  // namespace tarn::app
