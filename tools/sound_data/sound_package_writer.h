// Writes the sound engine's package files: the 12-byte big-endian header {version, directory
// offset, entry count}, the 52-byte directory entries {global flag, bank id, section offset,
// section size, name in 36 bytes} right behind it, then each bank's section: the 44-byte section
// header (pointer words 0), the 104-byte definitions, the first 112-byte node records, the second
// node records directly followed by the blob, and the group block. Bytes given as a tail follow
// the last section (sample data that group chunks point to).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarn::tools {

inline constexpr uint32_t kSoundPackageHeaderBytes = 12;
inline constexpr uint32_t kSoundPackageEntryBytes = 52;
inline constexpr uint32_t kSoundPackageEntryNameBytes = 36;
inline constexpr uint32_t kSoundSectionHeaderBytes = 44;
inline constexpr uint32_t kSoundPackageDefinitionBytes = 104;
inline constexpr uint32_t kSoundPackageVersion = 0x00010000;  // the engine's 1.0

struct SoundSectionDesc {
  uint32_t header_word = 0;
  std::vector<std::vector<uint8_t>> definitions;  // 104 bytes each
  std::vector<std::vector<uint8_t>> first_nodes;  // 112 bytes each
  std::vector<std::vector<uint8_t>> second_nodes;
  std::vector<uint8_t> blob;
  // The group block's bytes as they stand, with its record count.
  uint32_t group_count = 0;
  std::vector<uint8_t> group_block;
  // Header words written in place of the true ones, for damaged sections.
  std::optional<uint32_t> definition_count, first_node_count, second_node_count, blob_offset, blob_size;
};

struct SoundPackageBankDesc {
  std::string name;  // up to 36 characters; 36 leaves it unterminated
  uint32_t global = 0;
  uint32_t bank_id = 0;
  SoundSectionDesc section;
  std::optional<uint32_t> section_offset, section_size;  // in place of the true ones
};

struct SoundPackageDesc {
  uint32_t version = kSoundPackageVersion;
  std::vector<SoundPackageBankDesc> banks;
  std::vector<uint8_t> tail;
  std::optional<uint32_t> directory_offset, entry_count;  // in place of the true ones
};

// "TARN.SM4" for package 0 (primary), "TARN.LM4" otherwise.
std::string SoundPackageFileName(uint32_t package);
// A definition record: id, type, the rest zero.
std::vector<uint8_t> WriteSoundPackageDefinition(uint32_t id, uint32_t type);
// The section's bytes as they stand in the file.
std::vector<uint8_t> WriteSoundSection(const SoundSectionDesc& section);
// Where the tail starts in the package file.
uint32_t SoundPackageTailOffset(const SoundPackageDesc& package);
std::vector<uint8_t> WriteSoundPackage(const SoundPackageDesc& package);

}  // namespace tarn::tools
