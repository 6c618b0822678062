// The script globals block: the scripts' global variables, addressed by byte offset, and one bit
// per byte offset that marks where a reference word to a heap block starts. The save data stores
// and restores the whole block with the saved game.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::script {

using orvix::be;

inline constexpr uint32_t kScriptGlobalBytes = 16384;
inline constexpr uint32_t kLastGlobalWordStart = kScriptGlobalBytes - 4;

struct ScriptGlobals {
  uint8_t global_bytes[kScriptGlobalBytes];
  uint8_t global_ref_bits[kScriptGlobalBytes / 8];  // bit (k & 7) of byte k >> 3: a reference at k
};
static_assert(offsetof(ScriptGlobals, global_ref_bits) == 16384);
static_assert(sizeof(ScriptGlobals) == 18432);

extern bridge::PlacedGuestGlobal<be<uint32_t>> g_script_globals;  // ScriptGlobals

// A new block in the game heap, cleared; 0 (logged) without heap.
uint32_t ScriptGlobalsCreate();
void GcMarkScriptGlobals(uint32_t globals);

}  // namespace tarn::script
