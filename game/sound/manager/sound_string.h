// The engine's heap string (SoundString: characters, capacity). The characters are a
// zero-terminated block of the engine heap or 0; the capacity word records the bytes last reserved
// by an assignment, an append or a format, and a release of the characters leaves it. A string
// that cannot get the block it needs keeps the block and capacity it had.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "game/sound/sound_engine_globals.h"

namespace tarn::sound {

// The answer of a format without a format text.
inline constexpr uint32_t kSoundInvalidArgument = 0x80070057;

// characters 0, capacity 0 (in manager/sound_manager_text.h): SoundPairInit.
uint32_t SoundStringLength(uint32_t string);
// 0 when both are empty (no characters, other 0); -1 / 1 when only one side has text; else the
// case-blind comparison of the two texts.
int32_t SoundStringCompareText(uint32_t string, uint32_t other);
// The first n characters of source; n 0 releases the block (the capacity stays); a source shorter
// than n changes nothing.
void SoundStringAssignN(uint32_t string, uint32_t source, uint32_t n);
// The whole source; a source of 0 releases the block.
uint32_t SoundStringAssignText(uint32_t string, uint32_t source);
uint32_t SoundStringAssignTextB(uint32_t string, uint32_t source);
uint32_t SoundStringCopy(uint32_t destination, uint32_t source);
uint32_t SoundStringCopyCtor(uint32_t destination, uint32_t source);
uint32_t SoundStringFromText(uint32_t string, uint32_t source);
// Appends the first n characters of text (nothing when text is 0 or shorter than n).
void SoundStringAppendN(uint32_t string, uint32_t text, uint32_t n);
void SoundStringAppendChar(uint32_t string, uint8_t character);
// The formatted text; capacity = its size with the terminator. kSoundInvalidArgument for a null
// format (string unchanged); 0 otherwise, also when no block could be had (string unchanged).
uint32_t SoundStringFormatV(uint32_t string, const char* format, va_list args);
uint32_t SoundPrintf(uint32_t string, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace tarn::sound
