#include "game/script/script_globals.h"

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/script/script_vm.h"
#include "orvix/console/memory_routines.h"

namespace tarn::script {

bridge::PlacedGuestGlobal<be<uint32_t>> g_script_globals{"script.globals"};

uint32_t ScriptGlobalsCreate() {
  const uint32_t globals = core::NewLocked(sizeof(ScriptGlobals));
  if (globals == 0) {
    ORVIX_LOG_ERROR(ScriptLog(), "ScriptGlobalsCreate: no {} bytes for the script globals", sizeof(ScriptGlobals));
    return 0;
  }
  orvix::console::GuestMemset(globals, 0, sizeof(ScriptGlobals));
  return globals;
}

void GcMarkScriptGlobals(uint32_t globals) {
  if (globals < core::kGcPlainNumberLimit || !core::GcVisitObject(globals)) return;
  ScriptGlobals& g = core::GuestRef<ScriptGlobals>(globals);
  // A word starts at most 4 bytes before the end: bits past that are never read as a word.
  for (uint32_t k = 0; k <= kLastGlobalWordStart; ++k) {
    if (((g.global_ref_bits[k >> 3] >> (k & 7)) & 1) == 0) continue;
    // Reference words need not be aligned: as bytes, most significant first.
    uint8_t* bytes = &g.global_bytes[k];
    const uint32_t word = uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
    if (word < core::kGcPlainNumberLimit) continue;
    const uint32_t moved = core::GcRelocatePointer(word, 0);
    if (moved == 0) continue;
    for (uint32_t b = 0; b < 4; ++b) bytes[b] = uint8_t(moved >> (24 - 8 * b));
  }
}
TARN_GUEST_FUNCTION(GcMarkScriptGlobals);

}  // namespace tarn::script
