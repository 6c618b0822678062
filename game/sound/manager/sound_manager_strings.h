// The manager's text helpers that the engine's version split uses: a bounded copy that reports
// what it cuts, and a decimal reader.
#pragma once

#include <cstdint>

namespace tarn::sound {

// The report channel of cut texts and unexpected version texts.
inline constexpr uint32_t kSoundTextReport = 8;

// Copies at most capacity bytes of source to destination; a source longer than capacity - 1 is
// reported and cut there, terminated. Capacity 0 copies nothing.
void SoundStringCopyChecked(uint32_t destination, uint32_t source, uint32_t capacity);
// An optional '-' and decimal digits up to the first other character (wrapping past 32 bits);
// 0 without digits.
int32_t SoundParseInt(uint32_t text);

}  // namespace tarn::sound
