// Writes the sound engine's data files (the 324-byte header, then the data block with the four
// manager tables, the group entries and their elements, the 256 record lists and the pair
// list) and its bank files: a 16-byte big-endian header {"SBNK", definition count,
// item count, version}, the 104-byte definitions (first word the id, ids ascending) and the
// 108-byte items (first word the id). The other bytes of an entry are a pattern of its index.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarn::tools {

inline constexpr uint32_t kSoundBankFileMagic = 0x53424E4B;
inline constexpr uint32_t kSoundBankDefinitionBytes = 104;
inline constexpr uint32_t kSoundBankItemBytes = 108;

struct SoundBankDesc {
  uint32_t version = 0x00010000;  // (major << 16) + minor of the engine's version
  std::vector<uint32_t> definition_ids;  // written in the order given
  std::vector<uint32_t> item_ids;
  uint32_t magic = kSoundBankFileMagic;
};

// The byte at offset i of entry n (past its id word).
inline uint8_t SoundBankPatternByte(uint32_t n, uint32_t i) { return uint8_t(n * 31 + i); }

std::vector<uint8_t> WriteSoundBank(const SoundBankDesc& bank);

inline constexpr uint32_t kSoundDataHeaderBytes = 324;
inline constexpr uint32_t kSoundTableElementSizes[4] = {52, 8, 104, 108};

struct SoundGroupDesc {
  std::string name;                // at most 35 characters
  std::vector<std::string> banks;  // at most 7 characters each
};

struct SoundDataDesc {
  uint32_t version = 0x00010000;
  std::string mode = "banks";  // "resident" (mode 1), "banks" (mode 0) or "streamed" (mode 2)
  uint32_t localised = 0;
  uint32_t a[10] = {};  // A0 to A9 (A3 is a float's bits)
  uint32_t b[12] = {};
  uint32_t c1 = 0;
  int32_t levels[4] = {0x10000, -1, -1, -1};
  // Tables 1 to 4 as element counts; table 3's elements are definitions whose first words are
  // the ids given (table3_ids), the rest a pattern.
  uint32_t table_counts[4] = {};
  std::vector<uint32_t> table3_ids;
  std::vector<SoundGroupDesc> groups;
  std::vector<uint32_t> record_counts;  // records of lists 0, 1, ...; the rest empty
  uint32_t pair_count = 2;
  uint32_t pair_words[2] = {};  // words of the two pair-list entries
};

// The file: header at 0, data block right behind it.
std::vector<uint8_t> WriteSoundDataFile(const SoundDataDesc& data);
// Overwrites the big-endian word at offset.
void PatchWord(std::vector<uint8_t>& bytes, size_t offset, uint32_t value);

}  // namespace tarn::tools
