// The sound data file's 324-byte header: format version, mode name, settings, the offsets and
// counts of the tables in the data block, the data block's place and four levels. Offsets are
// from the start of the data block until relocated into guest addresses.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::sound {

using orvix::be;

struct SoundTablePair {
  be<uint32_t> offset;  // a guest address once relocated, 0 for none
  be<uint32_t> count;
};
static_assert(sizeof(SoundTablePair) == 8);

inline constexpr uint32_t kSoundModeNameBytes = 128;  // offsets 8 to 135
inline constexpr uint32_t kSoundManagerTableCount = 4;
inline constexpr uint32_t kSoundSettingsBCount = 12;
inline constexpr uint32_t kSoundHeaderWord4 = 32;

struct SoundDataHeader {
  be<uint32_t> version;  // (major << 16) + minor
  be<uint32_t> word4;    // kSoundHeaderWord4
  char mode_name[kSoundModeNameBytes];
  be<uint32_t> localised;
  be<uint32_t> a1;
  be<uint32_t> a2;
  be<float> a3;
  be<uint32_t> a4_a9[6];
  be<uint32_t> block_offset;  // in the file
  be<uint32_t> block_size;    // 0 = no data block
  be<uint32_t> a0;
  SoundTablePair tables[kSoundManagerTableCount];
  SoundTablePair groups;
  be<uint32_t> record_lists_present;
  be<uint32_t> record_lists;  // offset of the 256 serialised lists
  be<uint32_t> pair_count;    // 2 is the only count relocated
  SoundTablePair pairs[2];
  be<uint32_t> b[kSoundSettingsBCount];
  be<int32_t> levels[4];  // -1 = default for the last three
  be<uint32_t> c1;
};
static_assert(offsetof(SoundDataHeader, mode_name) == 8 && offsetof(SoundDataHeader, localised) == 136);
static_assert(offsetof(SoundDataHeader, a3) == 148 && offsetof(SoundDataHeader, block_offset) == 176);
static_assert(offsetof(SoundDataHeader, tables) == 188 && offsetof(SoundDataHeader, groups) == 220);
static_assert(offsetof(SoundDataHeader, record_lists_present) == 228 && offsetof(SoundDataHeader, pair_count) == 236);
static_assert(offsetof(SoundDataHeader, pairs) == 240 && offsetof(SoundDataHeader, b) == 256);
static_assert(offsetof(SoundDataHeader, levels) == 304 && offsetof(SoundDataHeader, c1) == 320);
static_assert(sizeof(SoundDataHeader) == 324);

// Element sizes of the manager's tables 1 to 4 (table 3 holds the 104-byte definitions of
// modes 1 and 2, table 4 their 108-byte items) and of the pair list's entries (words).
inline constexpr uint32_t kSoundTableElementBytes[kSoundManagerTableCount] = {52, 8, 104, 108};
inline constexpr uint32_t kSoundDataPairBytes = 4;
inline constexpr uint32_t kSoundRecordListCount = 256;
inline constexpr uint32_t kSoundRecordBytes = 44;

// The three mode names, in the order the configuration compares them: mode 1, mode 0, the third.
inline constexpr char kSoundModeName1[] = "resident";
inline constexpr char kSoundModeName0[] = "banks";
inline constexpr char kSoundModeName2[] = "streamed";
inline constexpr char kSoundDataExtension[] = ".sd4";  // its fourth character is the platform digit

}  // namespace tarn::sound
