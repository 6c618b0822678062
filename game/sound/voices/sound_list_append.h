// The voices' tail append of the engine's SoundList: the payload word is read through a pointer.
#pragma once

#include <cstdint>

namespace tarn::sound {

// Appends the word read through payload as SoundListAppendB does; the new node, or 0 when none
// could be allocated (the list stays as it was).
uint32_t SoundListAppend(uint32_t list, uint32_t payload);

}  // namespace tarn::sound
