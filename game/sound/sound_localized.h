// The localized sound data of the console language. Its loader is not part of the program yet:
// SoundLocalizedLoad chooses the language (the console's, English for a code outside 1 to 9),
// remembers it as loaded and answers its name text, so that the natives that ask for the
// localized sound data get the name they show.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::sound {

// The language whose localized sound data is loaded, 0 before the first load.
extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_sound_localized_language;

// Under the sound lock: the language chosen on the first call; the guest address of its 8-bit
// name text. manager is the sound manager (0: none; the language is chosen all the same).
uint32_t SoundLocalizedLoad(uint32_t manager);

}  // namespace tarn::sound
