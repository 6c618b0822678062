// The engine's start-up entry, which the front end's start-up calls before the data file is
// loaded: the locks, the report tables, the root object, the empty listener and instance lists, the default
// listener queries, the record lists and the manager layer with its output device. Other names
// are listed in docs/.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::sound {

using orvix::be;

// The built-in description the root object (handle 0) is made from: no callbacks.
extern bridge::PlacedGuestGlobal<be<uint32_t>[12]> g_sound_root_description;

// The caller's start-up parameters: {0, a callback, 3, 138}.
struct SoundEngineStartupRecord {
  be<uint32_t> reserved;
  be<uint32_t> callback;
  be<uint16_t> value_a;
  be<uint16_t> value_b;
};
static_assert(offsetof(SoundEngineStartupRecord, value_a) == 8 && sizeof(SoundEngineStartupRecord) == 12);

// 1 when the engine and its manager started (the engine-started word is then 1 and mutex A free);
// 0 otherwise, with the locks torn down again. A second start while one runs is refused (0,
// logged) and changes nothing.
uint32_t SoundEngineStartup(uint32_t record);

}  // namespace tarn::sound
