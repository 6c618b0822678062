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

}  // namespace tarn::tools
