// The engine's start-up, the first call the front end makes into the engine: the locks, the root
// sound object, an empty instance list and the manager started, all under mutex A, which the
// start-up holds from the locks' creation to its last step.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::sound {

using orvix::be;

// The built-in description the root object (handle 0) is made from: no callbacks.
extern bridge::PlacedGuestGlobal<be<uint32_t>[12]> g_sound_root_description;

// 1 when the manager started, else 0; the engine counts as started either way (the shutdown
// undoes it).
uint32_t SoundEngineStartup(uint32_t config);

}  // namespace tarn::sound
