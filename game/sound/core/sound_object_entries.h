// The entries (sub-objects) of an engine object, as the ambient bed asks for them.
#pragma once

#include <cstdint>

namespace tarn::sound {

// Least form until the object layouts that carry entries exist: an object of a type other than
// 1 lists its entry count at +24 and up to eleven entry words from +28. Writes up to capacity of
// them into entries and their number into the count word; 0 for no object, a type-1 object, or
// a count above the eleven words.
uint32_t SoundObjectEnumerate(uint32_t object_word, uint32_t capacity, uint32_t entries, uint32_t count_word);

}  // namespace tarn::sound
