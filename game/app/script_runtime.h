// The script runtime's objects as the application owns them: the ScriptVm in the game singleton
// and the eight tables, each in its global word (the roots, in creation order: the VM, the event
// queue, the channel table, the string cell pool, the message board, the script globals, the
// handle index table, the component query table, the state layer pool), plus the class table.
// Start-up creates them and registers the script loaders, a world start resets them by level, the
// collector walks them as roots after a compaction, shutdown frees them. A root of 0 (an object
// the heap had no room for) is skipped by all of these.
#pragma once

#include <cstdint>

namespace tarn::app {

// Items whose reset class plus the level is at most this are reset: level 0 resets all four
// classes, 3 only class 0, 4 and more none.
inline constexpr uint32_t kResetLevelLimit = 3;

// Makes the nine objects in root order (an object without heap leaves its root 0, logged; the
// others are still made) and registers the script's load steps with the resource registry.
void ScriptRuntimeCreate();
// Puts the transient contents back without moving or freeing anything: the queue, the channels,
// the string pool, the message board's messages and pool, the arrays and class fields as far as
// level says, the queries and the state layers. The VM and the script globals stay.
void ScriptRuntimeReset(uint8_t level);
// The collector's root walk: each root in creation order, then each class of the class table.
void ScriptRuntimeRelocate();
// Releases the arrays, then frees every object (the VM's stack block before the VM) and clears
// the roots.
void ScriptRuntimeRelease();

// The ScriptVm's own collector step: visits its block and moves its stack words with the stack
// block (stackEnd lies just past the block, so it cannot be looked up as a pointer into it).
void NativeTableRelocate(uint32_t vm);

}  // namespace tarn::app
