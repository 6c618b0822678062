/*
 * Gives scripts byte-addressed access to the globals block. Every access passes through BlockFor,
 * which finds the block anew and checks the whole range, so the natives keep no state of their own
 * between calls. Numbers are put together and taken apart byte by byte in ReadBig and WriteBig,
 * and floats pass through these as raw bits. Strings move between the block and temporary cells.
 * The marked forms also set a bit in a map kept beside the data, which the plain reads and writes
 * leave as it is.
 */
#include "game/natives/script_memory_natives.h"

#include <bit>
#include <cstring>

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/natives/guest_range.h"
#include "game/script/pooled_strings.h"
#include "game/script/script_globals.h"
#include "game/script/string_cell_pool.h"
#include "orvix/console/memory_routines.h"
#include "orvix/console/string_routines.h"

namespace tarn::natives {
namespace {

using script::kScriptGlobalBytes;
using script::ScriptGlobals;

// The block, or null when it is missing or [offset, offset + width) leaves its data.
ScriptGlobals* BlockFor(int32_t offset, uint32_t width) {
  const uint32_t block = *script::g_script_globals;
  // The width is tested first so that the subtraction cannot wrap. For a width of 4 the last good
  // offset is 16380. A negative offset becomes a huge unsigned number and is refused by the same
  // comparison.
  if (block == 0 || width > kScriptGlobalBytes || uint32_t(offset) > kScriptGlobalBytes - width) return nullptr;
  return &core::GuestRef<ScriptGlobals>(block);
}

uint32_t ReadBig(int32_t offset, uint32_t width) {
  const ScriptGlobals* g = BlockFor(offset, width);
  if (g == nullptr) return 0;
  uint32_t value = 0;
  // The first byte ends up highest: 0x12 then 0x34 gives 0x1234. Working in bytes removes any need
  // for alignment.
  for (uint32_t i = 0; i < width; ++i) value = value << 8 | g->global_bytes[uint32_t(offset) + i];
  return value;
}

void WriteBig(int32_t offset, uint32_t width, uint32_t value) {
  ScriptGlobals* g = BlockFor(offset, width);
  if (g == nullptr) return;
  // Runs from the last byte to the first, taking the low byte each time, so bits of value above
  // the width are dropped.
  for (uint32_t i = width; i-- > 0; value >>= 8) g->global_bytes[uint32_t(offset) + i] = uint8_t(value);
}

// The bit of the word's first byte; only for a word that lies inside the data.
void MarkReference(int32_t offset) {
  ScriptGlobals* g = BlockFor(offset, 4);
  if (g == nullptr) return;
  // The map has one bit for each data byte: offset 20 sets bit 4 of map byte 2. The range check
  // above also guarantees that the offset is not negative when it is shifted.
  g->global_ref_bits[uint32_t(offset) >> 3] |= uint8_t(1u << (offset & 7));
}

// n clipped to limit - 1, compared unsigned, so that a limit of 0 clips nothing.
uint32_t Clip(uint32_t n, uint32_t limit) { return limit - 1 < n ? limit - 1 : n; }

}  // namespace

uint32_t NativeMemReadByte(int32_t offset) { return ReadBig(offset, 1); }
TARN_GUEST_FUNCTION(NativeMemReadByte);
uint32_t NativeMemRead16(int32_t offset) { return ReadBig(offset, 2); }
TARN_GUEST_FUNCTION(NativeMemRead16);
uint32_t NativeMemReadWord(int32_t offset) { return ReadBig(offset, 4); }
TARN_GUEST_FUNCTION(NativeMemReadWord);
float NativeMemReadFloat(int32_t offset) { return std::bit_cast<float>(ReadBig(offset, 4)); }
TARN_GUEST_FUNCTION(NativeMemReadFloat);

void NativeMemReadVec3(uint32_t result, int32_t offset) {
  if (!GuestWritable(result, 12)) return void(RefuseScriptAddress("NativeMemReadVec3", result));
  // The 12 bytes are checked as a whole, so a vector at 16376 reads as three zeros although its
  // first two words lie inside.
  const bool inside = BlockFor(offset, 12) != nullptr;
  for (uint32_t k = 0; k < 3; ++k) {
    core::GuestRef<orvix::be<uint32_t>>(result + 4 * k) = inside ? ReadBig(offset + int32_t(4 * k), 4) : 0;
  }
}
TARN_GUEST_FUNCTION(NativeMemReadVec3);

uint32_t NativeMemReadWordMarked(int32_t offset) {
  MarkReference(offset);
  return ReadBig(offset, 4);
}
TARN_GUEST_FUNCTION(NativeMemReadWordMarked);

uint32_t NativeMemAddress(int32_t offset) {
  // Only one byte is checked, so the address promises nothing about the bytes after it.
  return BlockFor(offset, 1) != nullptr ? *script::g_script_globals + uint32_t(offset) : 0;
}
TARN_GUEST_FUNCTION(NativeMemAddress);

void NativeMemWriteByte(int32_t offset, uint32_t value) { WriteBig(offset, 1, value); }
TARN_GUEST_FUNCTION(NativeMemWriteByte);
void NativeMemWrite16(int32_t offset, uint32_t value) { WriteBig(offset, 2, value); }
TARN_GUEST_FUNCTION(NativeMemWrite16);
void NativeMemWriteWord(int32_t offset, uint32_t value) { WriteBig(offset, 4, value); }
TARN_GUEST_FUNCTION(NativeMemWriteWord);

void NativeMemWriteWordMarked(int32_t offset, uint32_t value) {
  MarkReference(offset);
  WriteBig(offset, 4, value);
}
TARN_GUEST_FUNCTION(NativeMemWriteWordMarked);

void NativeMemWriteFloat(int32_t offset, float value) { WriteBig(offset, 4, std::bit_cast<uint32_t>(value)); }
TARN_GUEST_FUNCTION(NativeMemWriteFloat);

void NativeMemWriteVec3(int32_t offset, uint32_t vec3) {
  if (vec3 == 0 || BlockFor(offset, 12) == nullptr) return;
  // A move rather than a plain copy, so the source vector may overlap its destination in the
  // block.
  orvix::console::GuestMemmove(*script::g_script_globals + uint32_t(offset), vec3, 12);
}
TARN_GUEST_FUNCTION(NativeMemWriteVec3);

uint32_t NativeMemReadString(int32_t offset, uint32_t limit) {
  const ScriptGlobals* g = BlockFor(offset, 1);
  if (g == nullptr) return script::g_empty_string.address();
  // A string that runs to the end of the data ends there.
  const uint32_t room = kScriptGlobalBytes - uint32_t(offset);
  uint32_t n = 0;
  while (n < room && g->global_bytes[uint32_t(offset) + n] != 0) ++n;
  // With a limit of 8 a string of 10 characters is cut to 7, which leaves the eighth byte for the
  // terminator.
  n = Clip(n, limit);
  // The length passed leaves out the terminator, which is written at cells + n below.
  const uint32_t cells = script::StringTempAlloc(int32_t(n));
  if (cells == 0) return script::g_empty_string.address();
  if (n != 0) std::memcpy(&core::GuestRef<uint8_t>(cells), &g->global_bytes[uint32_t(offset)], n);
  core::GuestRef<uint8_t>(cells + n) = 0;
  return cells;
}
TARN_GUEST_FUNCTION(NativeMemReadString);

void NativeMemWriteString(int32_t offset, uint32_t source, uint32_t limit) {
  // A null source counts as an empty string, so only a terminator is stored.
  const uint32_t n = Clip(source != 0 ? orvix::console::GuestStrlen(source) : 0, limit);
  // Keeps n + 1 from wrapping to 0 for a huge length, which BlockFor would then accept as a width.
  if (n < kScriptGlobalBytes) {
    // The terminator has to fit too: at offset 16380 three characters are stored, four are not.
    if (ScriptGlobals* g = BlockFor(offset, n + 1); g != nullptr) {
      // The source may lie in the block itself.
      orvix::console::GuestMemmove(*script::g_script_globals + uint32_t(offset), source, n);
      g->global_bytes[uint32_t(offset) + n] = 0;
    }
  }
  // The release comes last because the move above still reads the source.
  script::StringTempRelease(source);
}
TARN_GUEST_FUNCTION(NativeMemWriteString);

}  // namespace tarn::natives
