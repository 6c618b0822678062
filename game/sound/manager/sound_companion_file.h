// The companion file, one named section of {key, value} records per bank, and the attach and
// detach of a bank's section to the companion map. All numbers big-endian: a header {directory
// size D counted from the file's start, entry count N}, N packed entries {u16 name length L, L
// name bytes, section offset, record count R}, and at each section offset R 8-byte records.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::sound {

using orvix::be;

struct SoundCompanionFileHeader {
  be<uint32_t> directory_size;  // D, the header included
  be<uint32_t> entry_count;     // N
};
static_assert(offsetof(SoundCompanionFileHeader, entry_count) == 4 && sizeof(SoundCompanionFileHeader) == 8);

// A directory entry: the name's length, then the name's bytes, then the entry's tail.
struct SoundCompanionEntryHead {
  be<uint16_t> name_length;
};
static_assert(sizeof(SoundCompanionEntryHead) == 2);
struct SoundCompanionEntryTail {
  be<uint32_t> section_offset;  // from the file's start
  be<uint32_t> record_count;    // R
};
static_assert(offsetof(SoundCompanionEntryTail, record_count) == 4 && sizeof(SoundCompanionEntryTail) == 8);

struct SoundCompanionRecord {
  be<uint32_t> key;
  be<uint32_t> value;
};
static_assert(offsetof(SoundCompanionRecord, value) == 4 && sizeof(SoundCompanionRecord) == 8);

// A section name is compared in a buffer of this size, its terminator included: longer names
// match nothing.
inline constexpr uint32_t kSoundCompanionNameBytes = 48;
// A file that cannot be opened.
inline constexpr uint32_t kSoundCompanionOpenReport = 12;

// Stores the file (kSoundNoFile when it cannot be opened, reported) at the guest word handle; 1
// when open. The map is not read.
uint32_t SoundCompanionFileOpen(uint32_t map, uint32_t path, uint32_t handle);
// Finds the section named name (ASCII case-blind) and stores its record count (big-endian, as
// the file holds it) at count and a heap copy of its records at table (0 for no records); 1 on
// success. A damaged directory or section, a short read or a missing name gives 0 with nothing
// left allocated. The map is not read.
uint32_t SoundCompanionSectionRead(uint32_t map, uint32_t file, uint32_t name, uint32_t count, uint32_t table);
// Inserts (attach) or removes (detach) the keys of the section named name of the companion file
// at path. 1 when the section was found and read and, for attach, every key is in the map.
uint32_t SoundCompanionMapAttach(uint32_t map, uint32_t name, uint32_t path);
uint32_t SoundCompanionMapDetach(uint32_t map, uint32_t name, uint32_t path);

}  // namespace tarn::sound
