// Writes the sound engine's companion files: a big-endian header {directory size, entry count},
// the packed directory entries {u16 name length, name, section offset, record count}, then each
// section's 8-byte {key, value} records in the order the sections are given.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarn::tools {

struct SoundCompanionSectionDesc {
  std::string name;
  std::vector<std::pair<uint32_t, uint32_t>> records;  // {key, value}
  // Written in place of the true ones, for damaged files.
  std::optional<uint32_t> offset, record_count;
  std::optional<uint16_t> name_length;
};

struct SoundCompanionFileDesc {
  std::vector<SoundCompanionSectionDesc> sections;
  std::optional<uint32_t> directory_size, entry_count;
};

inline SoundCompanionSectionDesc SoundCompanionSectionOf(std::string name,
                                                         std::vector<std::pair<uint32_t, uint32_t>> records) {
  SoundCompanionSectionDesc s;
  s.name = std::move(name);
  s.records = std::move(records);
  return s;
}
inline SoundCompanionFileDesc SoundCompanionFileOf(std::vector<SoundCompanionSectionDesc> sections) {
  SoundCompanionFileDesc f;
  f.sections = std::move(sections);
  return f;
}

std::vector<uint8_t> WriteSoundCompanionFile(const SoundCompanionFileDesc& file);

}  // namespace tarn::tools
