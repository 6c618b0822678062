/*
 * Fills, edits and measures wide strings in guest memory, and formats narrow text into one shared
 * buffer. A string's capacity tells where its characters lie: up to kWideStringInPlaceCapacity
 * they sit in the record itself, above it in a heap block that text points to. Length and capacity
 * count characters without the terminator, which is why a block takes two bytes more than its
 * characters. The fill and the insertion get a new block before giving up the old one, so running
 * out of room leaves the string as it was.
 */
#include "game/ui/element_wide_text.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/ui/element_bases.h"
#include "game/ui/element_framework.h"
#include "game/ui/element_list_box.h"
#include "orvix/console/formatted_text.h"
#include "orvix/console/heaps.h"
#include "orvix/console/memory_routines.h"
#include "orvix/console/string_routines.h"
#include "orvix/log.h"

namespace tarn::ui {

using core::GuestRef;
using orvix::be;

bridge::PlacedGuestGlobal<StaticTextBuffer> g_static_text_buffer{"ui.static_text_buffer"};

namespace {

ElementWideString& Wide(uint32_t s) { return GuestRef<ElementStdWideString>(s).text; }
uint32_t WideRecord(uint32_t s) { return s + uint32_t(offsetof(ElementStdWideString, text)); }
// An address got here is stale once the string has regrown, so it is asked for again after any
// growth.
uint32_t Units(uint32_t s) {
  const ElementWideString& w = Wide(s);
  return w.capacity > kWideStringInPlaceCapacity ? uint32_t(w.text) : WideRecord(s);
}

}  // namespace

bool WideStringAssignFill(uint32_t s, uint32_t count, uint16_t ch) {
  if (count > kWideStringMaxLength) {
    ORVIX_LOG_ERROR(core::CoreLog(), "wide string {:#010x}: {} characters past the string's length", s, count);
    return false;
  }
  ElementWideString& w = Wide(s);
  if (count > w.capacity) {
    // The length cap keeps this size from wrapping: 0x7FFFFFFE characters and the terminator take
    // 0xFFFFFFFE bytes.
    const uint32_t block = orvix::console::GuestOperatorNew((count + 1) * 2);
    if (block == 0) {
      ORVIX_LOG_ERROR(core::CoreLog(), "wide string {:#010x}: no room for {} characters", s, count);
      return false;
    }
    if (w.capacity > kWideStringInPlaceCapacity) orvix::console::GuestOperatorDelete(w.text);
    w.text = block;
    w.capacity = count;
  }
  const uint32_t units = Units(s);
  for (uint32_t i = 0; i < count; ++i) GuestRef<be<uint16_t>>(units + 2 * i) = ch;
  GuestRef<be<uint16_t>>(units + 2 * count) = 0;
  w.length = count;
  return true;
}

bool WideStringInsertFill(uint32_t s, uint32_t pos, uint32_t count, uint16_t ch) {
  ElementWideString& w = GuestRef<ElementWideString>(s);
  const uint32_t length = w.length;
  if (pos > length) {
    ORVIX_LOG_ERROR(core::CoreLog(), "wide string {:#010x}: insertion at {} past its {} characters", s, pos, length);
    return false;
  }
  // Written as a subtraction because length + count could wrap: 10 + 0xFFFFFFFF comes to 9 and
  // would pass.
  if (count > kWideStringMaxLength - length) {
    ORVIX_LOG_ERROR(core::CoreLog(), "wide string {:#010x}: {} more characters past the string's length", s, count);
    return false;
  }
  if (count == 0) return true;
  const uint32_t grown = length + count;
  const bool in_heap = w.capacity > kWideStringInPlaceCapacity;
  uint32_t units = in_heap ? uint32_t(w.text) : s;
  if (grown > (in_heap ? uint32_t(w.capacity) : kWideStringInPlaceCapacity)) {
    const uint32_t block = orvix::console::GuestOperatorNew((grown + 1) * 2);
    if (block == 0) {
      ORVIX_LOG_ERROR(core::CoreLog(), "wide string {:#010x}: no room for {} characters", s, grown);
      return false;
    }
    // The characters are copied out before the old block is freed and text is overwritten. The new
    // capacity is exactly the grown length, so another insertion straight after allocates again.
    orvix::console::GuestMemmove(block, units, length * 2);
    if (in_heap) orvix::console::GuestOperatorDelete(w.text);
    GuestRef<ElementWideString>(s).text = block;
    GuestRef<ElementWideString>(s).capacity = grown;
    units = block;
  }
  // Inserting 2 at position 1 of "abcd" moves b, c and d to positions 3 to 5; the fill takes 1 and
  // 2, and the new terminator goes at 6. The ranges may overlap, which a move allows.
  orvix::console::GuestMemmove(units + 2 * (pos + count), units + 2 * pos, (length - pos) * 2);
  for (uint32_t i = 0; i < count; ++i) GuestRef<be<uint16_t>>(units + 2 * (pos + i)) = ch;
  GuestRef<be<uint16_t>>(units + 2 * grown) = 0;
  GuestRef<ElementWideString>(s).length = grown;
  return true;
}

uint32_t StdWStringLength(uint32_t s) { return Wide(s).length; }

bool StdWStringErase(uint32_t s, uint32_t pos, uint32_t count) {
  const uint32_t length = Wide(s).length;
  if (pos > length) {
    ORVIX_LOG_ERROR(core::CoreLog(), "wide string {:#010x}: erase at {} past its {} characters", s, pos, length);
    return false;
  }
  const uint32_t n = std::min(count, length - pos);
  if (n == 0) return true;
  // Erasing 2 from position 1 of "abcde" moves 3 units down: d, e and the terminator. The capacity
  // and any heap block stay.
  const uint32_t units = Units(s);
  // The tail moves down with its terminator.
  orvix::console::GuestMemmove(units + 2 * pos, units + 2 * (pos + n), (length - pos - n + 1) * 2);
  Wide(s).length = length - n;
  return true;
}

void StdWStringClear(uint32_t s) { StdWStringErase(s, 0, Wide(s).length); }

bool StdWStringAssignSub(uint32_t s, uint32_t source, uint32_t pos, uint32_t count) {
  const uint32_t length = Wide(source).length;
  if (pos > length) {
    ORVIX_LOG_ERROR(core::CoreLog(), "wide string {:#010x}: {} past the {} characters of its source", s, pos, length);
    return false;
  }
  const uint32_t n = std::min(count, length - pos);
  // pos counts characters and the address counts bytes, hence the doubling. With 5 characters, a
  // pos of 3 and kWideStringWhole, n is 2.
  if (!ElementWideStringAssign(WideRecord(s), Units(source) + 2 * pos, n)) {
    ORVIX_LOG_ERROR(core::CoreLog(), "wide string {:#010x}: no room for {} characters", s, n);
    return false;
  }
  return true;
}

uint32_t WideStringFromNarrow(uint32_t out, uint32_t text) {
  const std::string narrow = orvix::console::ReadGuestText(text).value_or(std::string());
  ElementStdWideString& s = GuestRef<ElementStdWideString>(out);
  // The fields must be set before WideStringAssignFill, which reads the capacity and may free what
  // text holds. If the fill is refused, out is still a valid empty string.
  s.allocator = 0;
  s.text.length = 0;
  s.text.capacity = kWideStringInPlaceCapacity;
  GuestRef<be<uint16_t>>(WideRecord(out)) = 0;
  if (!WideStringAssignFill(out, uint32_t(narrow.size()), 0)) return out;
  const uint32_t units = Units(out);
  // The cast keeps a signed char from spreading its sign, which would turn 0xE9 into 0xFFE9.
  for (uint32_t i = 0; i < narrow.size(); ++i) GuestRef<be<uint16_t>>(units + 2 * i) = uint8_t(narrow[i]);
  return out;
}

// A tab ends the line just as a line feed does: "ab", a tab and "cd" measure 2.
int32_t WideTextLineLength(uint32_t text, int32_t line) {
  if (line != 0) return 0;
  // A text is read up to its terminator at most, which also ends the first line.
  const uint32_t length = orvix::console::GuestWcslen(text);
  uint32_t n = 0;
  while (n < length && GuestRef<be<uint16_t>>(text + 2 * n) >= 32) ++n;
  return int32_t(n);
}

uint32_t FormatStaticText(const char* format, ...) {
  char* buffer = g_static_text_buffer->text;
  va_list args;
  va_start(args, format);
  // The result isn't looked at, so a cut goes unreported. No argument may point into the shared
  // buffer, which is written while the arguments are read.
  std::vsnprintf(buffer, kStaticTextBytes, format, args);
  va_end(args);
  buffer[kStaticTextBytes - 1] = 0;
  return g_static_text_buffer.address();
}

}  // namespace tarn::ui
