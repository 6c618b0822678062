// The natives of script texts: numbers to texts and back, cutting, padding, narrow (8-bit) and
// wide (16-bit big-endian) conversions, wide formatting with a script's format, and localized
// texts by id. A text a native makes is a temporary run of the string cell pool; a text it takes
// is released once read, so a temporary text is used up by the first native that consumes it.
//
// Texts are outside input: a text whose terminator does not come within the longest run the pool
// can give (or before guest memory ends) reads as no text: a native that makes a text answers the
// fallback text, one that answers a number answers 0. No result is written past its run: a
// formatted text longer than its run is cut, and so is one longer than a local buffer. With no
// run free a native answers the fallback text of its width, its text arguments still released.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::natives {

// The fixed texts answered when no run is free: an empty narrow and an empty wide text, outside
// the pool (releasing them does nothing).
struct TextFallbacks {
  char narrow[4];
  orvix::be<uint16_t> wide[2];
};
extern bridge::PlacedGuestGlobal<TextFallbacks> g_text_fallbacks;
uint32_t NarrowFallbackText();
uint32_t WideFallbackText();

// The longest texts the pool holds, terminator not counted.
inline constexpr uint32_t kTextPoolBytes = 512 * 32;
inline constexpr uint32_t kNarrowTextBound = kTextPoolBytes - 1;
inline constexpr uint32_t kWideTextBound = kTextPoolBytes / 2 - 1;
// The local buffers: the formatted wide text of a script format, and a wide text narrowed for
// its number (each with its terminator).
inline constexpr uint32_t kFormatBufferUnits = 500;
inline constexpr uint32_t kNumberBufferBytes = 64;

// A field of |width| characters, left-aligned for a negative width; the run holds at least 12
// characters (31 for floats), more for a wider field. A precision of -1 formats without one.
uint32_t NativeIntToText(int32_t value, int32_t width);
uint32_t NativeIntToTextAlt(int32_t value, int32_t width);
uint32_t NativeIntToWideText(int32_t value, int32_t width);
uint32_t NativeIntToWideTextAlt(int32_t value, int32_t width);
uint32_t NativeFloatToText(float value, int32_t width, int32_t precision);
uint32_t NativeFloatToWideText(float value, int32_t width, int32_t precision);
uint32_t NativePadText(uint32_t text, int32_t width);
uint32_t NativePadWideText(uint32_t text, int32_t width);

int32_t NativeTextToInt(uint32_t text);
int32_t NativeWideTextToInt(uint32_t text);
float NativeTextToFloat(uint32_t text);
float NativeWideTextToFloat(uint32_t text);
int32_t NativeTextLength(uint32_t text);
int32_t NativeWideTextLength(uint32_t text);

// Left, Right and Mid with a negative count, and Mid with a start at or past the length or
// negative, answer the fallback text (the text released).
uint32_t NativeTextLeft(uint32_t text, int32_t count);
uint32_t NativeWideTextLeft(uint32_t text, int32_t count);
uint32_t NativeTextRight(uint32_t text, int32_t count);
uint32_t NativeWideTextRight(uint32_t text, int32_t count);
// The characters after position start; a count of 0 takes the rest.
uint32_t NativeTextMid(uint32_t text, int32_t start, int32_t count);
uint32_t NativeWideTextMid(uint32_t text, int32_t start, int32_t count);
// The character at index, the terminator at the length, 0 past it.
uint32_t NativeTextCharAt(uint32_t text, uint32_t index);
uint32_t NativeWideTextCharAt(uint32_t text, uint32_t index);
uint32_t NativeCharToText(uint32_t code);
uint32_t NativeCharToWideText(uint32_t code);
uint32_t NativeWideTextToNarrow(uint32_t text);
uint32_t NativeTextToWide(uint32_t text);

// A script's wide format with text and integer arguments, formatted into the local buffer; the
// texts are released after the format, in order.
uint32_t NativeFormatWithText(uint32_t format, uint32_t text);
uint32_t NativeFormatWithInt(uint32_t format, int32_t value);
uint32_t NativeFormatWithTwoTexts(uint32_t format, uint32_t text1, uint32_t text2);
uint32_t NativeFormatWithTwoInts(uint32_t format, int32_t value1, int32_t value2);
uint32_t NativeFormatWithTextInt(uint32_t format, uint32_t text, int32_t value);
uint32_t NativeFormatWithIntText(uint32_t format, int32_t value, uint32_t text);
// GuestVswprintf into dest of units units with up to six argument words; its answer.
int32_t WideTextFormat(uint32_t dest, uint32_t units, uint32_t format, const uint32_t* words, uint32_t count);

// A copy of the locale's text of id (its table texts are little-endian), else of its default
// text; the wide fallback without a locale.
uint32_t NativeGetLocalizedText(uint32_t id);

}  // namespace tarn::natives
