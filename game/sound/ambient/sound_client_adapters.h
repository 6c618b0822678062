// The engine's callback table: the description the engine core gets for every client's sound
// object. Most words are adapters that turn a call about a source into a call of its client's
// game function, with the client's context word in place of the source.
#pragma once

#include <cstdint>

namespace tarn::sound {

// Words of the table beyond the position and route questions.
inline constexpr uint32_t kSoundProcAuxSlot = 12;
inline constexpr uint32_t kSoundProcReportASlot = 13;
inline constexpr uint32_t kSoundProcReportBSlot = 14;
inline constexpr uint32_t kSoundProcCallbackWords = 15;
// Report entries as the engine core passes them: {word, source, ...}.
inline constexpr uint32_t kSoundReportAEntryBytes = 8;
inline constexpr uint32_t kSoundReportBEntryBytes = 20;

// Each passes the source's client context, then its other arguments unchanged, to client word
// 1, 3, 4, 5 or 6 and answers that function's result. Word 6 is optional: 0 without a call.
uint32_t SoundSourceCallSlot1(uint32_t source, uint32_t a, uint32_t b, uint32_t c, uint32_t d, float x, float y);
// Client word 2 with the context and the address of a copy of the word: the function may write
// through it without reaching the caller's.
uint32_t SoundSourceCallSlot2(uint32_t source, uint32_t word);
uint32_t SoundSourceCallSlot3(uint32_t source, uint32_t a, uint32_t b, uint32_t c, uint32_t d, float x, float y);
uint32_t SoundSourceCallSlot4(uint32_t source, uint32_t a, uint32_t b, uint32_t c, uint32_t d, float x, float y);
uint32_t SoundSourceCallSlot5(uint32_t source, uint32_t a, uint32_t b, uint32_t c, uint32_t d, float x, float y);
uint32_t SoundSourceCallSlot6(uint32_t source, uint32_t a, uint32_t b, uint32_t c, uint32_t d, float x, float y);
// The entries' source words become their clients' contexts; the first entry's client's report
// callback then gets (count, entries). 0 for no entries; count when that client has no callback
// or the entries would run past guest memory (then nothing is rewritten).
uint32_t SoundSourceReportA(uint32_t count, uint32_t entries);
uint32_t SoundSourceReportB(uint32_t count, uint32_t entries);

// Fills the engine's table once at start.
void SoundProcCallbackTableFill(uint32_t engine);

}  // namespace tarn::sound
