// Writes a bank's wave entries for the output device: the 104-byte big-endian entries, the bank's
// header block (XMA format descriptions and the references of streamed waves) and its data block
// (resident samples, big-endian 16-bit PCM as the console audio stand-in plays it).
#pragma once

#include <cstdint>
#include <vector>

namespace tarn::tools {

inline constexpr uint32_t kBankWaveEntryBytes = 104;
inline constexpr uint16_t kBankWaveXmaTag = 0x0165;

struct BankWaveSpec {
  uint32_t id = 0;
  uint32_t kind = 1;
  uint32_t channels = 1;
  uint32_t rate = 48000;
  uint32_t bits = 16;
  uint32_t frames = 0;
  std::vector<uint8_t> data;  // resident waves: placed in the data block
  bool streamed = false;      // the data is not resident: the entry names a stream offset
  uint32_t stream_offset = 0;
  bool xma = false;           // resident with an XMA format description in the header
  uint32_t second_voice = 0;
  uint32_t register_arg = 0;
};

struct BankWaveImage {
  std::vector<std::vector<uint8_t>> entries;
  std::vector<uint8_t> header;
  std::vector<uint8_t> data;
};

BankWaveImage WriteBankWaves(const std::vector<BankWaveSpec>& waves);

// The entry's word at a byte offset (big-endian), read and written.
uint32_t BankWaveWord(const std::vector<uint8_t>& entry, uint32_t offset);
void SetBankWaveWord(std::vector<uint8_t>& entry, uint32_t offset, uint32_t value);

// An input of the bank wave fuzz target: the header's and the data's sizes (big-endian words), the
// entry, the header, the data.
std::vector<uint8_t> BankWaveFuzzInput(const std::vector<uint8_t>& entry, const std::vector<uint8_t>& header,
                                       const std::vector<uint8_t>& data);

// Interleaved samples as big-endian 16-bit words.
std::vector<uint8_t> BankWavePcm16(const std::vector<int16_t>& samples);

}  // namespace tarn::tools
