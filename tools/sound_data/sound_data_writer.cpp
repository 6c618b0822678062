#include "tools/sound_data/sound_data_writer.h"

namespace tarn::tools {

namespace {

void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
}

void PutEntries(std::vector<uint8_t>& out, const std::vector<uint32_t>& ids, uint32_t bytes) {
  for (uint32_t n = 0; n < ids.size(); ++n) {
    Put32(out, ids[n]);
    for (uint32_t i = 4; i < bytes; ++i) out.push_back(SoundBankPatternByte(n, i));
  }
}

}  // namespace

std::vector<uint8_t> WriteSoundBank(const SoundBankDesc& bank) {
  std::vector<uint8_t> out;
  Put32(out, bank.magic);
  Put32(out, uint32_t(bank.definition_ids.size()));
  Put32(out, uint32_t(bank.item_ids.size()));
  Put32(out, bank.version);
  PutEntries(out, bank.definition_ids, kSoundBankDefinitionBytes);
  PutEntries(out, bank.item_ids, kSoundBankItemBytes);
  return out;
}

void PatchWord(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[offset + i] = uint8_t(value >> (24 - 8 * i));
}

std::vector<uint8_t> WriteSoundDataFile(const SoundDataDesc& d) {
  std::vector<uint8_t> block;
  const auto here = [&] { return uint32_t(block.size()); };
  uint32_t tables[4][2] = {};
  for (uint32_t n = 0; n < 4; ++n) {
    const uint32_t count = n == 2 && !d.table3_ids.empty() ? uint32_t(d.table3_ids.size()) : d.table_counts[n];
    tables[n][0] = count != 0 ? here() : 0;
    tables[n][1] = count;
    for (uint32_t e = 0; e < count; ++e) {
      for (uint32_t i = 0; i < kSoundTableElementSizes[n]; ++i) block.push_back(SoundBankPatternByte(e, i));
      if (n == 2 && e < d.table3_ids.size()) PatchWord(block, block.size() - kSoundTableElementSizes[n], d.table3_ids[e]);
    }
  }
  // Group entries, then each group's elements.
  const uint32_t groups = here();
  block.resize(block.size() + 48 * d.groups.size());
  for (uint32_t g = 0; g < d.groups.size(); ++g) {
    const uint32_t entry = groups + 48 * g;
    d.groups[g].name.copy(reinterpret_cast<char*>(&block[entry]), 35);
    const uint32_t elements = here();
    for (const std::string& bank : d.groups[g].banks) {
      const size_t at = block.size();
      block.resize(at + 16);
      bank.copy(reinterpret_cast<char*>(&block[at]), 7);
    }
    PatchWord(block, entry + 40, d.groups[g].banks.empty() ? 0 : elements);
    PatchWord(block, entry + 44, uint32_t(d.groups[g].banks.size()));
  }
  const uint32_t lists = here();
  for (uint32_t i = 0; i < 256; ++i) {
    const uint32_t count = i < d.record_counts.size() ? d.record_counts[i] : 0;
    Put32(block, count);
    for (uint32_t r = 0; r < count * 44; ++r) block.push_back(uint8_t(i + r));
  }
  uint32_t pairs[2][2] = {};
  for (uint32_t p = 0; p < 2; ++p) {
    pairs[p][0] = d.pair_words[p] != 0 ? here() : 0;
    pairs[p][1] = d.pair_words[p];
    for (uint32_t w = 0; w < d.pair_words[p]; ++w) Put32(block, p * 1000 + w);
  }

  std::vector<uint8_t> out;
  Put32(out, d.version);
  Put32(out, 32);
  out.resize(136);
  d.mode.copy(reinterpret_cast<char*>(&out[8]), 127);
  Put32(out, d.localised);
  Put32(out, d.a[1]);
  Put32(out, d.a[2]);
  Put32(out, d.a[3]);
  for (uint32_t i = 4; i <= 9; ++i) Put32(out, d.a[i]);
  Put32(out, kSoundDataHeaderBytes);
  Put32(out, uint32_t(block.size()));
  Put32(out, d.a[0]);
  for (const auto& t : tables) {
    Put32(out, t[0]);
    Put32(out, t[1]);
  }
  Put32(out, d.groups.empty() ? 0 : groups);
  Put32(out, uint32_t(d.groups.size()));
  Put32(out, 1);
  Put32(out, lists);
  Put32(out, d.pair_count);
  for (const auto& p : pairs) {
    Put32(out, p[0]);
    Put32(out, p[1]);
  }
  for (const uint32_t v : d.b) Put32(out, v);
  for (const int32_t v : d.levels) Put32(out, uint32_t(v));
  Put32(out, d.c1);
  out.insert(out.end(), block.begin(), block.end());
  return out;
}

}  // namespace tarn::tools
