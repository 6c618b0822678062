// The creator's description of a sound object as its entry keeps it: the creator's twelve words,
// its zero words (other than the two optional ones) taken from the engine's default description.
#pragma once

#include <cstdint>

namespace tarn::sound {

// Copies the twelve words of description to words, then gives every zero word except the second
// and the eighth the default's word (g_sound_object_defaults). A description of 0 counts as all
// zero.
void SoundObjectDescriptionFill(uint32_t words, uint32_t description);

}  // namespace tarn::sound
