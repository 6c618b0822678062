/*
 * Builds script texts on host copies of guest data. An argument is first read whole into a
 * std::string or a u16string, the result is made there, and MakeNarrow or MakeWide reserves a run,
 * writes it and releases the arguments. The order matters: the run is reserved while the arguments
 * still hold theirs, and no argument is read after its release. Natives that answer a number or a
 * character release their text themselves. Script formats go through a buffer on the guest stack,
 * because the formatter writes to a guest address.
 */
#include "game/natives/text_natives.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/core/locale.h"
#include "game/core/lsbl_table.h"
#include "game/natives/guest_range.h"
#include "game/script/string_cell_pool.h"
#include "orvix/console/formatted_text.h"
#include "orvix/console/string_routines.h"
#include "orvix/console/wide_formatted_text.h"

namespace tarn::natives {

bridge::PlacedGuestGlobal<TextFallbacks> g_text_fallbacks{"natives.text_fallbacks"};

uint32_t NarrowFallbackText() { return g_text_fallbacks.address() + uint32_t(offsetof(TextFallbacks, narrow)); }
uint32_t WideFallbackText() { return g_text_fallbacks.address() + uint32_t(offsetof(TextFallbacks, wide)); }

namespace {

using orvix::be;
using std::optional;
using WideText = std::u16string;

// The longest int32_t, -2147483648, takes 11 characters, so a run of 12 never cuts an integer.
constexpr int64_t kIntTextMinimum = 12;
constexpr int64_t kFloatTextMinimum = 31;
constexpr int32_t kNoPrecision = -1;

// The fixed formats of the number natives: a field of |width| characters, left-aligned for a
// negative width; the second integer pair pads with zeros.
struct FormatPair {
  const char* right;
  const char* left;
  std::string_view For(int32_t width) const { return width < 0 ? left : right; }
};
constexpr FormatPair kIntFormats{"%*d", "%-*d"};
// Both integer pairs share the left-aligned format, as zeros after the digits would change the
// number: 42 in width 5 gives 00042, in width -5 it gives 42 and three spaces.
constexpr FormatPair kIntAltFormats{"%0*d", "%-*d"};
constexpr FormatPair kFloatFormats{"%*f", "%-*f"};
constexpr FormatPair kFloatPrecisionFormats{"%*.*f", "%-*.*f"};

// Widened before the negation, because the magnitude of INT32_MIN, 2147483648, does not fit an
// int32_t.
int64_t Magnitude(int32_t width) { return width < 0 ? -int64_t(width) : int64_t(width); }

// The narrow text at address, read to its terminator within the pool's longest run.
optional<std::string> ReadNarrow(uint32_t address) {
  optional<std::string> text = orvix::console::ReadGuestText(address, kNarrowTextBound + 1);
  if (!text || text->size() > kNarrowTextBound) return std::nullopt;
  return text;
}

// The wide text at address, of big-endian units.
optional<WideText> ReadWide(uint32_t address) {
  WideText text;
  // The bound is included so that a text of 8191 units still gets its terminator read, at index
  // 8191.
  for (uint64_t i = 0; i <= kWideTextBound; ++i) {
    const uint64_t at = address + 2 * i;
    // The address is summed in 64 bits, so a text at the top of guest memory ends the read instead
    // of wrapping to address 0. Each unit is checked before it is touched, since readable memory
    // may stop inside a text.
    if (at + 2 > (uint64_t{1} << 32) || !GuestReadable(uint32_t(at), 2)) return std::nullopt;
    const uint8_t* bytes = &core::GuestRef<uint8_t>(uint32_t(at));
    // Put together from bytes, so the result depends on neither the host's byte order nor the
    // alignment of the address.
    const uint16_t unit = uint16_t(bytes[0] << 8 | bytes[1]);
    if (unit == 0) return text;
    text.push_back(char16_t(unit));
  }
  return std::nullopt;
}

void Release(uint32_t text) { script::StringTempRelease(text); }

// A run for a text of n characters, or 0 (also for a count no run can hold).
uint32_t ReserveNarrow(int64_t n) { return n < 0 || n > kNarrowTextBound ? 0 : script::StringTempAlloc(int32_t(n)); }
uint32_t ReserveWide(int64_t n) { return n < 0 || n > kWideTextBound ? 0 : script::StringTempAllocWide(int32_t(n)); }

// Writes text into the run of n characters, cut at n and zero-filled to its terminator at n.
void WriteNarrow(uint32_t run, int64_t n, std::string_view text) {
  uint8_t* out = &core::GuestRef<uint8_t>(run);
  const size_t kept = std::min<size_t>(text.size(), size_t(n));
  std::memcpy(out, text.data(), kept);
  // The fill covers the terminator too: with n 12 and 5 characters kept, it clears the 8 bytes at
  // 5 to 12. The destination therefore needs n + 1 bytes.
  std::memset(out + kept, 0, size_t(n) - kept + 1);
}
void WriteWide(uint32_t run, int64_t n, std::u16string_view text) {
  be<uint16_t>* out = &core::GuestRef<be<uint16_t>>(run);
  for (int64_t i = 0; i <= n; ++i) out[i] = size_t(i) < text.size() ? uint16_t(text[size_t(i)]) : uint16_t(0);
}

// The result of a native that makes a text: a run of n characters holding text, then the text
// arguments released; the fallback (arguments released) when no run is free.
// An argument that names the new run was no live text when the native began (a script's stale
// address of a freed run): releasing it would free the result.
void ReleaseArguments(std::initializer_list<uint32_t> texts, uint32_t run) {
  for (uint32_t t : texts) {
    if (t != run) Release(t);
  }
}
// Reserving before releasing keeps the new run apart from those of live arguments; the price is
// that an argument's own run is not yet free for the result.
uint32_t MakeNarrow(int64_t n, std::string_view text, std::initializer_list<uint32_t> release = {}) {
  const uint32_t run = ReserveNarrow(n);
  if (run != 0) WriteNarrow(run, n, text);
  ReleaseArguments(release, run);
  return run != 0 ? run : NarrowFallbackText();
}
uint32_t MakeWide(int64_t n, std::u16string_view text, std::initializer_list<uint32_t> release = {}) {
  const uint32_t run = ReserveWide(n);
  if (run != 0) WriteWide(run, n, text);
  ReleaseArguments(release, run);
  return run != 0 ? run : WideFallbackText();
}
uint32_t NarrowFallback(uint32_t release) {
  Release(release);
  return NarrowFallbackText();
}
uint32_t WideFallback(uint32_t release) {
  Release(release);
  return WideFallbackText();
}

WideText Widen(std::string_view text) { return WideText(text.begin(), text.end()); }
std::string Narrow(std::u16string_view text) {
  std::string out(text.size(), '\0');
  for (size_t i = 0; i < text.size(); ++i) out[i] = char(uint8_t(text[i]));
  return out;
}

// A number formatted into a field, cut at limit characters.
std::string Formatted(int64_t limit, std::string_view format, std::initializer_list<uint64_t> args) {
  // The extra byte is for the terminator. Callers test the limit with NarrowFits or WideFits
  // first, which keeps this allocation at 16384 bytes or less.
  std::vector<char> buffer(size_t(limit) + 1);
  const std::vector<uint64_t> words(args);
  if (orvix::console::FormatText(buffer.data(), buffer.size(), format, words) < 0) return {};
  return std::string(buffer.data());
}
std::string IntText(int64_t n, const FormatPair& formats, int32_t value, int32_t width) {
  using orvix::console::FormatWord;
  // The sign of the width has already picked the format, so the star receives the magnitude. The
  // cast is exact because n is at least the magnitude and was checked against the bound.
  return Formatted(n, formats.For(width), {FormatWord(int32_t(Magnitude(width))), FormatWord(value)});
}
std::string FloatText(int64_t n, float value, int32_t width, int32_t precision) {
  using orvix::console::FormatWord;
  const uint64_t field = FormatWord(int32_t(Magnitude(width)));
  // Only a precision of exactly -1 takes the format without one. The float goes in as a double, as
  // C passes it to %f.
  if (precision == kNoPrecision) return Formatted(n, kFloatFormats.For(width), {field, FormatWord(double(value))});
  // Digits past what the run holds would only be cut.
  const int32_t digits = int32_t(std::min<int64_t>(precision, n));
  return Formatted(n, kFloatPrecisionFormats.For(width), {field, FormatWord(digits), FormatWord(double(value))});
}

// A text padded with spaces to a field of |width| characters, on the left for a positive width.
template <typename Text>
Text Padded(const Text& text, int32_t width) {
  const int64_t field = Magnitude(width);
  // A text that fills the field comes back unchanged, so padding never cuts and the subtraction
  // below cannot go under zero. For abc, width 5 puts two spaces in front and width -5 puts two
  // behind.
  if (int64_t(text.size()) >= field) return text;
  const Text pad(size_t(field) - text.size(), ' ');
  return width < 0 ? text + pad : pad + text;
}

// The run may be longer than the field: width 5 reserves 12, width -20 reserves 20.
int64_t IntReserve(int32_t width) { return std::max(Magnitude(width), kIntTextMinimum); }
int64_t FloatReserve(int32_t width) { return std::max(Magnitude(width), kFloatTextMinimum); }
// Whether n characters fit a run at all: the texts of larger counts are not made.
bool NarrowFits(int64_t n) { return n <= kNarrowTextBound; }
// Tested before a text is built, so a width of two billion costs no host memory; the same count
// then gets run 0 from the reserve function, and the native answers the fallback.
bool WideFits(int64_t n) { return n <= kWideTextBound; }

// Left and Mid: the count characters from first, zero-filled past the text's end.
template <typename Text>
Text Slice(const Text& text, int64_t first, int64_t count) {
  // substr throws for a position past the end, so such a start gives an empty text here.
  if (first >= int64_t(text.size())) return {};
  return text.substr(size_t(first), size_t(std::min<int64_t>(count, int64_t(text.size()) - first)));
}
template <typename Text>
Text Last(const Text& text, int64_t count) {
  // Taking the whole text here keeps size minus count from wrapping below. For abcdef and 2 the
  // start is 4, which gives ef.
  if (count >= int64_t(text.size())) return text;
  return text.substr(text.size() - size_t(count));
}

// A script format's wide text with its argument words, cut at the local buffer; nullopt when the
// format cannot be formatted.
optional<WideText> ScriptFormatted(uint32_t format, std::initializer_list<uint32_t> words) {
  bridge::GuestStackFrame frame;
  const uint32_t buffer = frame.Allocate(kFormatBufferUnits * 2);
  const std::vector<uint32_t> args(words);
  if (WideTextFormat(buffer, kFormatBufferUnits, format, args.data(), uint32_t(args.size())) < 0) return std::nullopt;
  // Copied to the host while the frame that owns the buffer is still in scope.
  return ReadWide(buffer);
}
// The words may be addresses of the very texts to release, so the release waits in MakeWide until
// formatting is over. A format that fails becomes an empty text in a run of 0 characters; the
// fallback is left for when no run is free.
uint32_t MakeFormatted(uint32_t format, std::initializer_list<uint32_t> words, std::initializer_list<uint32_t> texts) {
  const optional<WideText> text = ScriptFormatted(format, words);
  const WideText result = text.value_or(WideText{});
  return MakeWide(int64_t(result.size()), result, texts);
}

}  // namespace

uint32_t NativeIntToText(int32_t value, int32_t width) {
  const int64_t n = IntReserve(width);
  return MakeNarrow(n, NarrowFits(n) ? IntText(n, kIntFormats, value, width) : "");
}
TARN_GUEST_FUNCTION(NativeIntToText, 820FFBD8);

uint32_t NativeIntToTextAlt(int32_t value, int32_t width) {
  const int64_t n = IntReserve(width);
  return MakeNarrow(n, NarrowFits(n) ? IntText(n, kIntAltFormats, value, width) : "");
}
TARN_GUEST_FUNCTION(NativeIntToTextAlt, 82100138);

// Formatted as narrow text and widened afterwards, since digits, sign and spaces have the same
// codes in both widths.
uint32_t NativeIntToWideText(int32_t value, int32_t width) {
  const int64_t n = IntReserve(width);
  return MakeWide(n, WideFits(n) ? Widen(IntText(n, kIntFormats, value, width)) : WideText{});
}
TARN_GUEST_FUNCTION(NativeIntToWideText, 821001D8);

uint32_t NativeIntToWideTextAlt(int32_t value, int32_t width) {
  const int64_t n = IntReserve(width);
  return MakeWide(n, WideFits(n) ? Widen(IntText(n, kIntAltFormats, value, width)) : WideText{});
}
TARN_GUEST_FUNCTION(NativeIntToWideTextAlt, 821006C8);

uint32_t NativeFloatToText(float value, int32_t width, int32_t precision) {
  const int64_t n = FloatReserve(width);
  return MakeNarrow(n, NarrowFits(n) ? FloatText(n, value, width, precision) : "");
}
TARN_GUEST_FUNCTION_POSITIONAL(NativeFloatToText, 820FFC78);  // width and precision in r4 and r5

uint32_t NativeFloatToWideText(float value, int32_t width, int32_t precision) {
  const int64_t n = FloatReserve(width);
  return MakeWide(n, WideFits(n) ? Widen(FloatText(n, value, width, precision)) : WideText{});
}
TARN_GUEST_FUNCTION_POSITIONAL(NativeFloatToWideText, 82100278);

uint32_t NativePadText(uint32_t text, int32_t width) {
  const optional<std::string> t = ReadNarrow(text);
  if (!t) return NarrowFallback(text);
  // The longer of field and text sets the run, so a width smaller than the text makes a plain
  // copy.
  const int64_t n = std::max(Magnitude(width), int64_t(t->size()));
  return MakeNarrow(n, NarrowFits(n) ? Padded(*t, width) : "", {text});
}
TARN_GUEST_FUNCTION(NativePadText, 820FFDF0);

uint32_t NativePadWideText(uint32_t text, int32_t width) {
  const optional<WideText> t = ReadWide(text);
  if (!t) return WideFallback(text);
  const int64_t n = std::max(Magnitude(width), int64_t(t->size()));
  return MakeWide(n, WideFits(n) ? Padded(*t, width) : WideText{}, {text});
}
TARN_GUEST_FUNCTION(NativePadWideText, 82100400);

int32_t NativeTextToInt(uint32_t text) {
  // ReadNarrow serves as a check here: GuestAtoi parses guest memory itself, so the text must be
  // known to end first. The release has to follow the parse.
  const int32_t value = ReadNarrow(text) ? orvix::console::GuestAtoi(text) : 0;
  Release(text);
  return value;
}
TARN_GUEST_FUNCTION(NativeTextToInt, 820FFD60);

int32_t NativeWideTextToInt(uint32_t text) {
  const int32_t value = ReadWide(text) ? orvix::console::GuestWtoi(text) : 0;
  Release(text);
  return value;
}
TARN_GUEST_FUNCTION(NativeWideTextToInt, 82100360);

float NativeTextToFloat(uint32_t text) {
  const float value = ReadNarrow(text) ? float(orvix::console::GuestAtof(text)) : 0.0f;
  Release(text);
  return value;
}
TARN_GUEST_FUNCTION(NativeTextToFloat, 820FFDB0);

// Narrowed into the local buffer of kNumberBufferBytes, cut there.
float NativeWideTextToFloat(uint32_t text) {
  float value = 0.0f;
  if (const optional<WideText> t = ReadWide(text)) {
    bridge::GuestStackFrame frame;
    const uint32_t buffer = frame.Allocate(kNumberBufferBytes);
    // The limit of 63 leaves the last of the 64 bytes for the terminator WriteNarrow adds.
    WriteNarrow(buffer, kNumberBufferBytes - 1, Narrow(*t));
    value = float(orvix::console::GuestAtof(buffer));
  }
  Release(text);
  return value;
}
TARN_GUEST_FUNCTION(NativeWideTextToFloat, 821003B0);

int32_t NativeTextLength(uint32_t text) {
  const optional<std::string> t = ReadNarrow(text);
  Release(text);
  return t ? int32_t(t->size()) : 0;
}
TARN_GUEST_FUNCTION(NativeTextLength, 820FFEC0);

int32_t NativeWideTextLength(uint32_t text) {
  const optional<WideText> t = ReadWide(text);
  Release(text);
  return t ? int32_t(t->size()) : 0;
}
TARN_GUEST_FUNCTION(NativeWideTextLength, 821004C0);

uint32_t NativeTextLeft(uint32_t text, int32_t count) {
  const optional<std::string> t = ReadNarrow(text);
  if (!t || count < 0) return NarrowFallback(text);
  // The run has count characters even when the text is shorter: abc with count 5 is followed by
  // zeros at 3 to 5.
  return MakeNarrow(count, NarrowFits(count) ? Slice(*t, 0, count) : "", {text});
}
TARN_GUEST_FUNCTION(NativeTextLeft, 820FFF20);

uint32_t NativeWideTextLeft(uint32_t text, int32_t count) {
  const optional<WideText> t = ReadWide(text);
  if (!t || count < 0) return WideFallback(text);
  return MakeWide(count, WideFits(count) ? Slice(*t, 0, count) : WideText{}, {text});
}
TARN_GUEST_FUNCTION(NativeWideTextLeft, 82100510);

uint32_t NativeTextRight(uint32_t text, int32_t count) {
  const optional<std::string> t = ReadNarrow(text);
  if (!t || count < 0) return NarrowFallback(text);
  // A short text still starts at the front of the run: abc with count 5 stays abc, with no padding
  // on the left.
  return MakeNarrow(count, NarrowFits(count) ? Last(*t, count) : "", {text});
}
TARN_GUEST_FUNCTION(NativeTextRight, 820FFF90);

uint32_t NativeWideTextRight(uint32_t text, int32_t count) {
  const optional<WideText> t = ReadWide(text);
  if (!t || count < 0) return WideFallback(text);
  return MakeWide(count, WideFits(count) ? Last(*t, count) : WideText{}, {text});
}
TARN_GUEST_FUNCTION(NativeWideTextRight, 82100588);

namespace {

// Mid's count: 0 takes the characters after start to the end (with room for two more); -1 for a
// start the text has no character after, or a negative start or count.
int64_t MidCount(int64_t length, int32_t start, int32_t count) {
  // A start on the last character passes: with length 5 and start 4, Slice begins at 5 and gives
  // an empty text.
  if (start < 0 || count < 0 || start >= length) return -1;
  // For length 10 and start 3, a count of 0 gives 8, though just the 6 characters at 4 to 9
  // follow; the two extra places are zero-filled.
  return count == 0 ? length - start + 1 : count;
}

}  // namespace

uint32_t NativeTextMid(uint32_t text, int32_t start, int32_t count) {
  const optional<std::string> t = ReadNarrow(text);
  const int64_t n = t ? MidCount(int64_t(t->size()), start, count) : -1;
  if (n < 0) return NarrowFallback(text);
  // The character at start itself is left out: abcdef with start 1 and count 2 gives cd, and with
  // count 0 gives cdef. The first character can therefore never be part of the result.
  return MakeNarrow(n, NarrowFits(n) ? Slice(*t, int64_t(start) + 1, n) : "", {text});
}
TARN_GUEST_FUNCTION(NativeTextMid, 82100070);

uint32_t NativeWideTextMid(uint32_t text, int32_t start, int32_t count) {
  const optional<WideText> t = ReadWide(text);
  const int64_t n = t ? MidCount(int64_t(t->size()), start, count) : -1;
  if (n < 0) return WideFallback(text);
  return MakeWide(n, WideFits(n) ? Slice(*t, int64_t(start) + 1, n) : WideText{}, {text});
}
TARN_GUEST_FUNCTION(NativeWideTextMid, 82100618);

uint32_t NativeTextCharAt(uint32_t text, uint32_t index) {
  const optional<std::string> t = ReadNarrow(text);
  Release(text);
  // The index is unsigned, so a script's -1 arrives as a huge value and answers 0 like any other
  // index at or past the length.
  if (!t || index >= t->size()) return 0;
  return uint8_t((*t)[index]);
}
TARN_GUEST_FUNCTION(NativeTextCharAt, 82100860);

uint32_t NativeWideTextCharAt(uint32_t text, uint32_t index) {
  const optional<WideText> t = ReadWide(text);
  Release(text);
  if (!t || index >= t->size()) return 0;
  return uint16_t((*t)[index]);
}
TARN_GUEST_FUNCTION(NativeWideTextCharAt, 821008F0);

// Just the low 8 bits of code count, so 0x141 gives the character 0x41, and a code of 0 makes an
// empty text.
uint32_t NativeCharToText(uint32_t code) { return MakeNarrow(2, std::string(1, char(uint8_t(code)))); }
TARN_GUEST_FUNCTION(NativeCharToText, 82100958);

uint32_t NativeCharToWideText(uint32_t code) { return MakeWide(2, WideText(1, char16_t(uint16_t(code)))); }
TARN_GUEST_FUNCTION(NativeCharToWideText, 821009C0);

uint32_t NativeWideTextToNarrow(uint32_t text) {
  const optional<WideText> t = ReadWide(text);
  if (!t) return NarrowFallback(text);
  // No NarrowFits test is needed: a wide text has at most 8191 units, so n stays at 8192 or below,
  // within the narrow bound of 16383.
  return MakeNarrow(int64_t(t->size()) + 1, Narrow(*t), {text});
}
TARN_GUEST_FUNCTION(NativeWideTextToNarrow, 82100768);

uint32_t NativeTextToWide(uint32_t text) {
  const optional<std::string> t = ReadNarrow(text);
  if (!t) return WideFallback(text);
  const int64_t n = int64_t(t->size()) + 1;
  // A narrow text can be too long for a wide run. With the extra place, 8190 characters still fit;
  // 8191 make n 8192 and answer the fallback.
  return MakeWide(n, WideFits(n) ? Widen(*t) : WideText{}, {text});
}
TARN_GUEST_FUNCTION(NativeTextToWide, 821007D8);

int32_t WideTextFormat(uint32_t dest, uint32_t units, uint32_t format, const uint32_t* words, uint32_t count) {
  std::array<uint64_t, 6> args{};
  const uint32_t n = std::min<uint32_t>(count, uint32_t(args.size()));
  // Each word is zero-extended to 64 bits, so a negative integer arrives as its 32-bit pattern: -1
  // as 0xFFFFFFFF.
  for (uint32_t i = 0; i < n; ++i) args[i] = words[i];
  return orvix::console::GuestVswprintf(dest, units, format, std::span<const uint64_t>(args.data(), n));
}

uint32_t NativeFormatWithText(uint32_t format, uint32_t text) {
  return MakeFormatted(format, {text}, {format, text});
}
TARN_GUEST_FUNCTION(NativeFormatWithText, 82100A28);

// The integer stays out of the release list, where it would be taken for a text address.
uint32_t NativeFormatWithInt(uint32_t format, int32_t value) {
  return MakeFormatted(format, {uint32_t(value)}, {format});
}
TARN_GUEST_FUNCTION(NativeFormatWithInt, 82100AC8);

uint32_t NativeFormatWithTwoTexts(uint32_t format, uint32_t text1, uint32_t text2) {
  return MakeFormatted(format, {text1, text2}, {format, text1, text2});
}
TARN_GUEST_FUNCTION(NativeFormatWithTwoTexts, 82100B50);

uint32_t NativeFormatWithTwoInts(uint32_t format, int32_t value1, int32_t value2) {
  return MakeFormatted(format, {uint32_t(value1), uint32_t(value2)}, {format});
}
TARN_GUEST_FUNCTION(NativeFormatWithTwoInts, 82100C10);

uint32_t NativeFormatWithTextInt(uint32_t format, uint32_t text, int32_t value) {
  return MakeFormatted(format, {text, uint32_t(value)}, {format, text});
}
TARN_GUEST_FUNCTION(NativeFormatWithTextInt, 82100C98);

uint32_t NativeFormatWithIntText(uint32_t format, int32_t value, uint32_t text) {
  return MakeFormatted(format, {uint32_t(value), text}, {format, text});
}
TARN_GUEST_FUNCTION(NativeFormatWithIntText, 82100D40);

uint32_t NativeGetLocalizedText(uint32_t id) {
  const uint32_t locale = *core::g_locale;
  if (locale == 0) return WideFallbackText();
  const core::Locale& l = core::GuestRef<core::Locale>(locale);
  optional<WideText> text;
  // kLsblFallbackText counts as a miss and leads to the default name. An entry that is found but
  // cannot be read does not try that name; it ends in the wide fallback.
  if (const uint32_t found = core::LsblTableFind(l.table, id); found != core::kLsblFallbackText) {
    text = ReadWide(found);  // the table file keeps its texts in the game's own order
  } else if (l.default_name != 0) {
    text = ReadWide(l.default_name);
  }
  if (!text) return WideFallbackText();
  // A copy, so that a consumer's release frees a temporary run and leaves the locale's own text
  // alone.
  return MakeWide(int64_t(text->size()), *text);
}
TARN_GUEST_FUNCTION(NativeGetLocalizedText, 821037B0);

}  // namespace tarn::natives
