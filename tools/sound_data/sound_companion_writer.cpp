/*
 * Builds a companion file in memory, directory first: names and counts go out with zero offsets,
 * which are filled in as each section's records are appended. An optional value in a description
 * replaces only the number written, so names and records still go out whole.
 */
#include "tools/sound_data/sound_companion_writer.h"

namespace tarn::tools {

namespace {

void Put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(uint8_t(v >> 8));
  out.push_back(uint8_t(v));
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
  Put16(out, v >> 16);
  Put16(out, v);
}

void Set32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  for (size_t i = 0; i < 4; ++i) out[at + i] = uint8_t(v >> (24 - 8 * i));
}

}  // namespace

std::vector<uint8_t> WriteSoundCompanionFile(const SoundCompanionFileDesc& file) {
  std::vector<uint8_t> out;
  Put32(out, 0);
  Put32(out, file.entry_count.value_or(uint32_t(file.sections.size())));
  std::vector<size_t> offsets;
  for (const SoundCompanionSectionDesc& s : file.sections) {
    Put16(out, s.name_length.value_or(uint16_t(s.name.size())));
    out.insert(out.end(), s.name.begin(), s.name.end());
    offsets.push_back(out.size());
    Put32(out, 0);
    Put32(out, s.record_count.value_or(uint32_t(s.records.size())));
  }
  // The size takes in the 8 header bytes: one section named "ab" gives 8 + 2 + 2 + 8 = 20, which
  // is also its records' offset.
  Set32(out, 0, file.directory_size.value_or(uint32_t(out.size())));
  for (size_t i = 0; i < file.sections.size(); ++i) {
    const SoundCompanionSectionDesc& s = file.sections[i];
    Set32(out, offsets[i], s.offset.value_or(uint32_t(out.size())));
    for (const auto& [key, value] : s.records) {
      Put32(out, key);
      Put32(out, value);
    }
  }
  return out;
}

}  // namespace tarn::tools
