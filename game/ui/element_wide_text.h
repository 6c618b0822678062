// The interface framework's small text routines: guest narrow text read whole, a wide string built
// from narrow text or filled with one character, the length of a wide text's first line, and
// formatting into the one shared static buffer.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"

namespace tarn::ui {

inline constexpr uint32_t kWideStringMaxLength = 0x7FFFFFFE;
// out (an ElementStdWideString) constructed from the narrow text, each byte one character
// (0xE9 becomes 0x00E9). Returns out.
uint32_t WideStringFromNarrow(uint32_t out, uint32_t text);
// s holds count copies of ch; a count past kWideStringMaxLength, or no room, is refused (logged)
// with s unchanged, and false.
bool WideStringAssignFill(uint32_t s, uint32_t count, uint16_t ch);
// Inserts count copies of ch at pos of the ElementWideString at s (its heap text regrown when it
// no longer fits). A pos past the length, a length that would pass kWideStringMaxLength or no
// room is refused (logged) with s unchanged, and false; a count of 0 changes nothing.
bool WideStringInsertFill(uint32_t s, uint32_t pos, uint32_t count, uint16_t ch);
// The standard string operations on the ElementStdWideString at s. Erase removes count characters
// from pos (clipped to those after it); a pos past the length is the out-of-range error: logged,
// false, s unchanged. Clear erases everything. AssignSub makes s the count characters of source
// from pos (clipped the same way; source may be s); false when the room cannot be had, s then
// unchanged.
bool StdWStringErase(uint32_t s, uint32_t pos, uint32_t count);
void StdWStringClear(uint32_t s);
bool StdWStringAssignSub(uint32_t s, uint32_t source, uint32_t pos, uint32_t count);
inline constexpr uint32_t kWideStringWhole = 0xFFFFFFFF;  // a count for all that follows
uint32_t StdWStringLength(uint32_t s);
// Characters of line 0 before the first code below 32; 0 for a negative line and for lines past
// the first, which no caller asks for.
int32_t WideTextLineLength(uint32_t text, int32_t line);

inline constexpr uint32_t kStaticTextBytes = 8192;
struct StaticTextBuffer {
  char text[kStaticTextBytes];
};
extern bridge::PlacedGuestGlobal<StaticTextBuffer> g_static_text_buffer;
// printf-style into the shared buffer, cut at 8191 characters; the buffer's guest address. Each
// call overwrites the last: one thread, the interface's.
uint32_t FormatStaticText(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace tarn::ui
