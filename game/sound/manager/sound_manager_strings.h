// The engine's bounded text routines over zero-terminated 8-bit texts: case-blind comparison and
// lower-casing (ASCII letters only), copies and appends into fixed-size buffers that report what
// they cut, and a decimal reader.
#pragma once

#include <cstdint>

namespace tarn::sound {

// The report channel of cut texts and unexpected version texts.
inline constexpr uint32_t kSoundTextReport = 8;

// Copies at most capacity bytes of source to destination; a source longer than capacity - 1 is
// reported and cut there, terminated. Capacity 0 copies nothing.
// The rest of the buffer after a shorter source is zero-filled.
void SoundStringCopyChecked(uint32_t destination, uint32_t source, uint32_t capacity);
// Appends at most capacity - length - 1 characters of source to the text in the buffer; a source
// that does not fit is reported. A buffer with no room for one more character is left, unreported.
void SoundStringAppendChecked(uint32_t destination, uint32_t source, uint32_t capacity);
// Characters read as signed bytes, 'A'..'Z' folded to lower case: the difference of the first
// differing pair, 0 when equal.
int32_t SoundStrCmpNoCase(uint32_t a, uint32_t b);
void SoundStringLower(uint32_t text);
// An optional '-' and decimal digits up to the first other character (wrapping past 32 bits);
// 0 without digits.
int32_t SoundParseInt(uint32_t text);

}  // namespace tarn::sound
