/*
 * Serializes a package description into one big-endian byte image. WriteSoundPackage builds the
 * sections first, because the directory in front of them stores their sizes.
 * SoundPackageTailOffset adds up the same sizes without writing the package, which lets a caller
 * work out file offsets into the tail beforehand. Optional fields replace only the stored word;
 * the layout still follows the real contents.
 */
#include "tools/sound_data/sound_package_writer.h"

namespace tarn::tools {

namespace {

void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
}

void Append(std::vector<uint8_t>& out, const std::vector<uint8_t>& bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

// With two banks the first section starts at 12 + 2 * 52 = 116.
uint32_t SectionsStart(const SoundPackageDesc& p) {
  return kSoundPackageHeaderBytes + uint32_t(p.banks.size()) * kSoundPackageEntryBytes;
}

}  // namespace

std::string SoundPackageFileName(uint32_t package) { return package == 0 ? "TARN.SM4" : "TARN.LM4"; }

std::vector<uint8_t> WriteSoundPackageDefinition(uint32_t id, uint32_t type) {
  std::vector<uint8_t> out;
  Put32(out, id);
  Put32(out, type);
  out.resize(kSoundPackageDefinitionBytes, 0);
  return out;
}

std::vector<uint8_t> WriteSoundSection(const SoundSectionDesc& s) {
  // The blob offset counts from the start of the second nodes, so two of them put the blob at 224.
  // This relies on each being 112 bytes long, which is not checked here.
  const uint32_t second_bytes = 112 * uint32_t(s.second_nodes.size());
  std::vector<uint8_t> out;
  Put32(out, s.header_word);
  Put32(out, 0);
  Put32(out, s.definition_count.value_or(uint32_t(s.definitions.size())));
  Put32(out, 0);
  Put32(out, s.first_node_count.value_or(uint32_t(s.first_nodes.size())));
  Put32(out, 0);
  Put32(out, s.second_node_count.value_or(uint32_t(s.second_nodes.size())));
  Put32(out, 0);
  Put32(out, s.group_count);
  Put32(out, s.blob_offset.value_or(second_bytes));
  Put32(out, s.blob_size.value_or(uint32_t(s.blob.size())));
  for (const auto& d : s.definitions) Append(out, d);
  for (const auto& n : s.first_nodes) Append(out, n);
  for (const auto& n : s.second_nodes) Append(out, n);
  Append(out, s.blob);
  Append(out, s.group_block);
  return out;
}

uint32_t SoundPackageTailOffset(const SoundPackageDesc& p) {
  uint32_t at = SectionsStart(p);
  // Measures by building each section, so group blocks must have their final size before this is
  // called.
  for (const auto& b : p.banks) at += uint32_t(WriteSoundSection(b.section).size());
  return at;
}

std::vector<uint8_t> WriteSoundPackage(const SoundPackageDesc& p) {
  std::vector<uint8_t> out;
  Put32(out, p.version);
  Put32(out, p.directory_offset.value_or(kSoundPackageHeaderBytes));
  Put32(out, p.entry_count.value_or(uint32_t(p.banks.size())));
  std::vector<std::vector<uint8_t>> sections;
  for (const auto& b : p.banks) sections.push_back(WriteSoundSection(b.section));
  uint32_t at = SectionsStart(p);
  for (size_t i = 0; i < p.banks.size(); ++i) {
    const SoundPackageBankDesc& b = p.banks[i];
    Put32(out, b.global);
    Put32(out, b.bank_id);
    Put32(out, b.section_offset.value_or(at));
    Put32(out, b.section_size.value_or(uint32_t(sections[i].size())));
    // Fills exactly 36 bytes: longer names are cut, shorter ones padded with zeros.
    for (uint32_t c = 0; c < kSoundPackageEntryNameBytes; ++c) {
      out.push_back(c < b.name.size() ? uint8_t(b.name[c]) : 0);
    }
    // Moves by the true size, so an overridden offset or size in one entry does not disturb the
    // next.
    at += uint32_t(sections[i].size());
  }
  for (const auto& s : sections) Append(out, s);
  Append(out, p.tail);
  return out;
}

}  // namespace tarn::tools
