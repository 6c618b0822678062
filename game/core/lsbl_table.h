// Tagged little-endian table files ("LSBL"): 16-bit keys to 16-bit-character texts, one file per
// language. A table loaded whole is searched by bisection over its sorted entries; a table kept
// open holds only its header and entries and answers every lookup with the fallback. The reader
// uses the runtime library's streams and heap, not the game heap.
//
// Files are outside input: the reader refuses a header shorter than 16 bytes, a chunk shorter
// than its own header or too short for its entries, and (for a whole load) an entry whose string
// starts outside the strings area or runs to its end without a terminator.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::core {

inline constexpr uint32_t kLsblTag = 0x4C53424C;  // "LSBL" as a big-endian word
inline constexpr uint32_t kLsblMinimumHeaderLength = 16;
inline constexpr uint32_t kLsblEntrySize = 6;
inline constexpr uint32_t kLsblLoadWhole = 1;
inline constexpr uint32_t kLsblKeepOpen = 2;
// The fallback text pointer: a word of the game's data that nothing writes.
inline constexpr uint32_t kLsblFallbackText = 0;

// The file's first 16 bytes.
struct LsblFileHeader {
  orvix::be<uint32_t> tag;
  orvix::be<uint32_t> header_length;  // H, little-endian in the file
  orvix::be<uint32_t> unused[2];
};
static_assert(sizeof(LsblFileHeader) == 16);

// The chunk header, converted to guest order in the buffer.
struct LsblChunkHeader {
  orvix::be<uint32_t> chunk_size;   // K, counting this header
  orvix::be<uint32_t> entry_count;  // N
};
static_assert(sizeof(LsblChunkHeader) == 8);

// An entry as it lies in the file (little-endian).
struct LsblEntry {
  uint8_t key[2];
  uint8_t string_offset[4];  // in 16-bit units from the strings area
};
static_assert(sizeof(LsblEntry) == kLsblEntrySize);

struct LsblTableHandle {
  orvix::be<uint32_t> buffer;            // chunk header, entries (and strings when loaded whole)
  orvix::be<uint32_t> entries;           // buffer + 8
  orvix::be<uint32_t> strings;           // 0 for a table kept open
  orvix::be<uint32_t> file;              // the stream of a table kept open, else 0
  orvix::be<uint32_t> strings_position;  // file offset of the strings of a table kept open, else 0
};
static_assert(offsetof(LsblTableHandle, file) == 12);
static_assert(sizeof(LsblTableHandle) == 20);

// path: narrow guest text. flags: exactly one of kLsblLoadWhole and kLsblKeepOpen. The handle, or 0.
uint32_t LsblTableOpen(uint32_t path, uint32_t flags);
// The guest address of the key's text, or kLsblFallbackText (handle 0, key 0, a table kept open,
// or a key that is not there).
uint32_t LsblTableFind(uint32_t handle, uint32_t key);
// The bisection's comparison: (key & 0xFFFF) − the entry's key. key is the key value itself.
int32_t LsblKeyCompare(uint32_t key, uint32_t entry);
// Frees the buffer, closes a kept-open file and frees the handle; 0 does nothing.
void LsblTableClose(uint32_t handle);

}  // namespace tarn::core
