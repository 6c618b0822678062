// Writes the sound engine's bank files: a 16-byte big-endian header {"SBNK", definition count,
// item count, version}, the 104-byte definitions (first word the id, ids ascending) and the
// 108-byte items (first word the id). The other bytes of an entry are a pattern of its index.
#pragma once

#include <cstdint>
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

}  // namespace tarn::tools
