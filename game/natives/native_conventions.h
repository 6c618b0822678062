// What natives share beyond the current object: the array that a script handle names, and the
// records that natives hand back through the script value stack (the VM's stack top), word by
// word in order.
#pragma once

#include <cstdint>

#include "game/core/guest_ref.h"
#include "game/script/handle_index_table.h"
#include "game/script/script_vm.h"
#include "orvix/console/guest_range.h"

namespace tarn::natives {

// The ScriptArray that handle names, or 0 for a handle that does not decode, lies past the
// table's count or names a free entry.
inline uint32_t NativeArrayOf(uint32_t handle) { return script::HandleToEntry(handle); }

// Pushes words words from guest address from onto the script value stack; false, with nothing
// pushed, without a VM, when the words are not all in guest memory or when they do not fit on
// the stack (both logged).
inline bool NativePushWords(uint32_t from, uint32_t words) {
  const uint32_t vm = *script::kGameSingleton;
  return vm != 0 && orvix::console::GuestRangeInMemory("NativePushWords", from, uint64_t(words) * 4) &&
         script::VmPushWords(vm, from, words);
}

// The "all but the last word" form: pushes a record's words except the last and returns the last,
// which the interpreter's push then places on top. 0, with nothing pushed, when they do not fit.
inline uint32_t NativePushAllButLast(uint32_t record, uint32_t words) {
  if (words == 0) return 0;
  if (!NativePushWords(record, words - 1)) return 0;
  return core::GuestRef<orvix::be<uint32_t>>(record + 4 * (words - 1));
}

}  // namespace tarn::natives
