/*
 * Manages a guest heap text through a pair of words, the block's address and its capacity.
 * Assignments, appends and formats share one pattern: compute the size with the terminator, reuse
 * the block if the capacity covers it, else swap in a new block, then write the text and free the
 * old block last. That order lets a source lie inside the string's own text. Constructors must
 * clear the pair first, since the other routines trust its words.
 */
#include "game/sound/manager/sound_string.h"

#include <cstdio>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/sound/manager/sound_manager_strings.h"
#include "game/sound/manager/sound_manager_text.h"
#include "orvix/console/memory_routines.h"
#include "orvix/console/string_routines.h"
#include "orvix/log.h"

namespace tarn::sound {

namespace {

using core::GuestRef;

SoundString& S(uint32_t string) { return GuestRef<SoundString>(string); }

// The capacity is left as it was, so it can be nonzero while the text is 0. This is why the
// writers test the block for 0 before they look at the capacity.
void Release(uint32_t string) { SoundHeapFreeAndClear(string + uint32_t(offsetof(SoundString, text))); }

// A fresh block of size bytes in place of the string's block, holding its first keep bytes; the
// string is unchanged (logged) when none can be had. The old block is freed after the copy, so a
// source inside it stays readable until then: the caller frees it (returned) when done.
uint32_t Replace(uint32_t string, uint32_t size, uint32_t keep, uint32_t& old_block) {
  // The new block is obtained before the string is touched, so a failure has nothing to undo.
  const uint32_t block = SoundHeapAlloc(size);
  if (block == 0) {
    ORVIX_LOG_ERROR(orvix::log::core(), "sound string {:08X}: no room for {} bytes; it keeps its text", string, size);
    return 0;
  }
  old_block = S(string).text;
  if (keep != 0 && old_block != 0) orvix::console::GuestMemmove(block, old_block, keep);
  S(string).text = block;
  S(string).capacity = size;
  return block;
}

// Appends n characters that write puts at the given address, growing the block to the text's
// length + n + 1 when its capacity is smaller.
template <typename Write>
void Append(uint32_t string, uint32_t n, Write write);

}  // namespace

uint32_t SoundStringLength(uint32_t string) {
  const uint32_t text = S(string).text;
  return text != 0 ? orvix::console::GuestStrlen(text) : 0;
}

int32_t SoundStringCompareText(uint32_t string, uint32_t other) {
  const uint32_t text = S(string).text;
  if (text == 0) return other == 0 ? 0 : -1;
  if (other == 0) return 1;
  return SoundStrCmpNoCase(text, other);
}

void SoundStringAssignN(uint32_t string, uint32_t source, uint32_t n) {
  if (n == 0) {
    Release(string);
    return;
  }
  // This check also keeps n + 1 below from wrapping, since n cannot exceed the length of a real
  // text.
  if (source == 0 || n > orvix::console::GuestStrlen(source)) return;
  uint32_t old_block = 0;
  uint32_t block = S(string).text;
  // The terminator counts: 5 characters need a capacity of 6.
  if (block == 0 || S(string).capacity < n + 1) {
    block = Replace(string, n + 1, 0, old_block);
    if (block == 0) return;
  }
  // A move rather than a plain copy, because the source may overlap the block when it is reused.
  orvix::console::GuestMemmove(block, source, n);
  GuestRef<uint8_t>(block + n) = 0;
  SoundHeapFree(old_block);
}

namespace {

// The writer receives the address of the old terminator. Appending 2 characters to a text of 3
// needs 6 bytes: the old 3 are kept, the writer fills offsets 3 and 4, and the zero goes to 5.
// Growth is exact, without slack, so a run of appends to a full block allocates each time.
template <typename Write>
void Append(uint32_t string, uint32_t n, Write write) {
  const uint32_t length = SoundStringLength(string);
  uint32_t old_block = 0;
  uint32_t block = S(string).text;
  if (block == 0 || S(string).capacity < length + n + 1) {
    block = Replace(string, length + n + 1, length, old_block);
    if (block == 0) return;
  }
  write(block + length);
  GuestRef<uint8_t>(block + length + n) = 0;
  SoundHeapFree(old_block);
}

}  // namespace

uint32_t SoundStringAssignText(uint32_t string, uint32_t source) {
  if (source == 0) {
    Release(string);
    return string;
  }
  return SoundStringAssignTextB(string, source);
}

uint32_t SoundStringAssignTextB(uint32_t string, uint32_t source) {
  // The source is measured without a test for 0, which the callers must rule out. An empty source
  // gives n 0 and so releases the block.
  SoundStringAssignN(string, source, orvix::console::GuestStrlen(source));
  return string;
}

uint32_t SoundStringCopy(uint32_t destination, uint32_t source) {
  // Copying a string onto itself ends here, before any measuring or moving.
  if (destination == source) return destination;
  const uint32_t text = S(source).text;
  if (text == 0) {
    Release(destination);
    return destination;
  }
  return SoundStringAssignTextB(destination, text);
}

uint32_t SoundStringCopyCtor(uint32_t destination, uint32_t source) {
  // Clears the pair first; otherwise leftover words would be taken for an old block and its
  // capacity.
  SoundPairInit(destination);
  if (S(source).text != 0) SoundStringAssignTextB(destination, S(source).text);
  return destination;
}

uint32_t SoundStringFromText(uint32_t string, uint32_t source) {
  SoundPairInit(string);
  return SoundStringAssignTextB(string, source);
}

void SoundStringAppendN(uint32_t string, uint32_t text, uint32_t n) {
  if (text == 0 || n > orvix::console::GuestStrlen(text)) return;
  Append(string, n, [&](uint32_t at) { orvix::console::GuestMemmove(at, text, n); });
}

void SoundStringAppendChar(uint32_t string, uint8_t character) {
  // The one-character text {character, 0}: the character 0 makes it empty, shorter than 1.
  if (character == 0) return;
  Append(string, 1, [&](uint32_t at) { GuestRef<uint8_t>(at) = character; });
}

uint32_t SoundStringFormatV(uint32_t string, const char* format, va_list args) {
  if (format == nullptr) return kSoundInvalidArgument;
  va_list measure;
  // The measuring pass uses up its argument list, so it works on a copy and leaves args for the
  // second pass.
  va_copy(measure, args);
  const int measured = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (measured < 0) return kSoundInvalidArgument;
  const uint32_t size = uint32_t(measured) + 1;
  uint32_t old_block = 0;
  uint32_t block = S(string).text;
  if (block == 0 || S(string).capacity < size) {
    block = Replace(string, size, 0, old_block);
    if (block == 0) return 0;
  }
  // The capacity is set to the exact size even when a larger block is reused. After "abc" goes
  // into a 32-byte block it reads 4, and a later text of 10 characters takes a new block.
  S(string).capacity = size;
  // The text is built in host memory first, so arguments that point into the string's present text
  // are read before that text is overwritten.
  std::vector<char> formatted(size);
  std::vsnprintf(formatted.data(), size, format, args);
  for (uint32_t i = 0; i + 1 < size; ++i) GuestRef<uint8_t>(block + i) = uint8_t(formatted[i]);
  GuestRef<uint8_t>(block + size - 1) = 0;
  SoundHeapFree(old_block);
  return 0;
}

uint32_t SoundPrintf(uint32_t string, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const uint32_t status = SoundStringFormatV(string, format, args);
  va_end(args);
  return status;
}

}  // namespace tarn::sound
