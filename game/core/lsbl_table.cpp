/*
 * Loads a little-endian table of keyed 16-bit texts into console memory and finds a text by its
 * key. LsblTableOpen has ReadHeaders check the sizes, reads the entries and, in whole mode, the
 * strings behind them, and returns a handle that LsblTableClose must free. LsblTableFind uses a
 * binary search and so relies on the file holding its entries in ascending key order. Header words
 * are swapped in place once, while entries stay in file byte order and are swapped at each read.
 */
#include "game/core/lsbl_table.h"

#include <cstring>
#include <limits>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/byte_swap.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "orvix/console/files.h"
#include "orvix/console/heaps.h"
#include "orvix/console/memory_routines.h"
#include "orvix/console/search.h"
#include "orvix/console/streams.h"

namespace tarn::core {
namespace {

using orvix::be;
namespace console = orvix::console;

// Read-only and untranslated.
constexpr char kOpenMode[] = "rb";

// The bytes 34 12 read as 0x3412 through be and come out as 0x1234.
uint16_t EntryKey(uint32_t entry) { return Swap16(GuestRef<be<uint16_t>>(entry)); }
uint32_t EntryStringOffset(uint32_t entry) {
  return SwapLe32(GuestRef<be<uint32_t>>(entry + offsetof(LsblEntry, string_offset)));
}

// Every searched entry's string starts inside the strings area and ends there.
bool StringsInside(uint32_t entries, uint32_t count, uint32_t strings, uint32_t string_units) {
  // The last terminator of the area: a string starting at or before it is terminated.
  uint32_t terminated_below = 0;
  // With 10 units and the last zero at unit 7 the limit becomes 8: offset 7 is an empty text,
  // offset 8 is refused. Without a zero the limit stays 0 and the first entry fails.
  for (uint32_t unit = string_units; unit > 0; --unit) {
    if (GuestRef<be<uint16_t>>(strings + (unit - 1) * 2) == 0) {
      terminated_below = unit;
      break;
    }
  }
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t entry = entries + i * kLsblEntrySize;
    const uint32_t offset = EntryStringOffset(entry);
    if (offset >= terminated_below) {
      ORVIX_LOG_WARN(CoreLog(), "LsblTableOpen: the string of key {} at unit {} is not inside the {} units of text",
                     EntryKey(entry), offset, string_units);
      return false;
    }
  }
  return true;
}

// Reads the file's header and chunk header; the stream stands after the chunk header.
bool ReadHeaders(uint32_t stream, uint32_t header, uint32_t chunk, uint32_t path) {
  if (console::GuestFread(header, sizeof(LsblFileHeader), 1, stream) != 1) return false;
  LsblFileHeader& h = GuestRef<LsblFileHeader>(header);
  if (h.tag != kLsblTag) {
    ORVIX_LOG_WARN(CoreLog(), "LsblTableOpen {:#010x}: not a table file (tag {:#010x})", path, uint32_t(h.tag));
    return false;
  }
  // Starts at 4 because the tag is compared unswapped, as its bytes stand in the file.
  for (uint32_t word = 4; word < sizeof(LsblFileHeader); word += 4) SwapLe32InPlace(header + word);
  const uint32_t header_length = h.header_length;
  // The lower bound keeps the subtraction from wrapping; the upper one keeps the seek distance
  // within a signed 32-bit offset.
  if (header_length < kLsblMinimumHeaderLength ||
      header_length - kLsblMinimumHeaderLength > uint32_t(std::numeric_limits<int32_t>::max())) {
    ORVIX_LOG_WARN(CoreLog(), "LsblTableOpen {:#010x}: header length {} refused", path, header_length);
    return false;
  }
  if (console::GuestFseek(stream, int32_t(header_length - kLsblMinimumHeaderLength), console::kSeekCur) != 0 ||
      console::GuestFread(chunk, sizeof(LsblChunkHeader), 1, stream) != 1) {
    return false;
  }
  SwapLe32InPlace(chunk);
  SwapLe32InPlace(chunk + 4);
  const LsblChunkHeader& c = GuestRef<LsblChunkHeader>(chunk);
  // Summed in 64 bits so that an entry_count of 0xFFFFFFFF cannot wrap to a small size. Passing
  // this check is what lets LsblTableOpen repeat the sum in 32 bits. The + 1 is an entry stored
  // after the counted ones, which is never searched.
  const uint64_t needed = sizeof(LsblChunkHeader) + (uint64_t(c.entry_count) + 1) * kLsblEntrySize;
  if (needed > c.chunk_size) {
    ORVIX_LOG_WARN(CoreLog(), "LsblTableOpen {:#010x}: a chunk of {} bytes cannot hold {} entries", path,
                   uint32_t(c.chunk_size), uint32_t(c.entry_count));
    return false;
  }
  return true;
}

}  // namespace

uint32_t LsblTableOpen(uint32_t path, uint32_t flags) {
  const uint32_t mode_flags = flags & (kLsblLoadWhole | kLsblKeepOpen);
  if (path == 0 || mode_flags == 0 || mode_flags == (kLsblLoadWhole | kLsblKeepOpen)) return 0;
  const bool whole = (flags & kLsblLoadWhole) != 0;
  bridge::GuestStackFrame frame;
  const uint32_t mode = frame.Allocate(sizeof kOpenMode);
  std::memcpy(&GuestRef<char>(mode), kOpenMode, sizeof kOpenMode);
  const uint32_t header = frame.Local<LsblFileHeader>().address();
  const uint32_t chunk = frame.Local<LsblChunkHeader>().address();

  const uint32_t stream = console::GuestFopen(path, mode);
  if (stream == 0) return 0;
  if (!ReadHeaders(stream, header, chunk, path)) {
    console::GuestFclose(stream);
    return 0;
  }
  const LsblChunkHeader c = GuestRef<LsblChunkHeader>(chunk);
  const uint32_t count = c.entry_count;
  const uint32_t entries_end = sizeof(LsblChunkHeader) + (count + 1) * kLsblEntrySize;  // bounded by K above
  const uint32_t size = whole ? uint32_t(c.chunk_size) : entries_end;

  const uint32_t handle = console::GuestMalloc(sizeof(LsblTableHandle));
  if (handle == 0) {
    console::GuestFclose(stream);
    return 0;
  }
  // The zeros matter: in whole mode file stays 0, which LsblTableFind and LsblTableClose take to
  // mean that no stream is open.
  console::GuestMemset(handle, 0, sizeof(LsblTableHandle));
  LsblTableHandle& h = GuestRef<LsblTableHandle>(handle);
  const uint32_t buffer = console::GuestMalloc(size);
  h.buffer = buffer;
  if (buffer == 0) {
    ORVIX_LOG_WARN(CoreLog(), "LsblTableOpen {:#010x}: no room for {} bytes", path, size);
    console::GuestFree(handle);
    console::GuestFclose(stream);
    return 0;
  }
  console::GuestMemcpy(buffer, chunk, sizeof(LsblChunkHeader));
  const uint32_t rest = size - uint32_t(sizeof(LsblChunkHeader));
  const uint32_t entries = buffer + sizeof(LsblChunkHeader);
  const uint32_t strings = buffer + entries_end;
  if (console::GuestFread(entries, 1, rest, stream) != rest ||
      (whole && !StringsInside(entries, count, strings, (size - entries_end) / 2))) {
    console::GuestFree(buffer);
    console::GuestFree(handle);
    console::GuestFclose(stream);
    return 0;
  }
  h.entries = entries;
  if (whole) {
    h.strings = strings;
    console::GuestFclose(stream);
  } else {
    h.file = stream;
    // The stream has just passed the entries, so this is where the strings begin in the file.
    h.strings_position = uint32_t(console::GuestFtell(stream));
  }
  return handle;
}

uint32_t LsblTableFind(uint32_t handle, uint32_t key) {
  if (handle == 0 || key == 0) return kLsblFallbackText;
  const LsblTableHandle h = GuestRef<LsblTableHandle>(handle);
  if (h.file != 0) return kLsblFallbackText;
  const uint32_t count = GuestRef<LsblChunkHeader>(h.buffer).entry_count;
  const uint32_t entry =
      console::GuestBsearch(key, h.entries, count, kLsblEntrySize, TARN_GUEST_ADDRESS(LsblKeyCompare));
  if (entry == 0) return kLsblFallbackText;
  // Offsets count 16-bit units: offset 5 lies 10 bytes into strings. The address points into the
  // handle's buffer and is valid only until LsblTableClose.
  return h.strings + 2 * EntryStringOffset(entry);
}

// Both sides are 0 to 65535, so the difference cannot overflow; the key's upper half is ignored.
int32_t LsblKeyCompare(uint32_t key, uint32_t entry) { return int32_t(key & 0xFFFF) - int32_t(EntryKey(entry)); }
TARN_GUEST_FUNCTION(LsblKeyCompare);

void LsblTableClose(uint32_t handle) {
  if (handle == 0) return;
  const LsblTableHandle h = GuestRef<LsblTableHandle>(handle);
  console::GuestFree(h.buffer);
  if (h.file != 0) console::GuestFclose(h.file);
  console::GuestFree(handle);
}

}  // namespace tarn::core
