/*
 * Turns wave descriptions into fixed-size entries plus two blocks shared by the whole bank, header
 * and data. Entries refer to the blocks by byte offset from the block's start, so an offset is
 * taken after padding and before the bytes are appended. Waves are handled in list order, and
 * adding one moves the offsets of those behind it. The remaining functions read or patch a
 * finished entry, convert samples and pack one entry with its blocks into a single input.
 */
#include "tools/sound_data/bank_wave_writer.h"

#include <cstddef>

namespace tarn::tools {

namespace {

// The entry's words as the output device reads them.
constexpr uint32_t kId = 0, kKind = 4, kSize = 8, kFormatOffset = 12, kDataOffset = 16;
constexpr uint32_t kRegisterArg = 36, kSecondVoice = 40, kStreamed = 44, kSplit = 48;
constexpr uint32_t kFramesA = 64, kBytesA = 68, kRate = 84, kBits = 88, kChannels = 92, kStreamRef = 100;

// XMA format description: two words (the tag in the first 16 bits), the stream count, the loop
// count, a pad byte, then 20 bytes per stream {word, rate, loop start, loop end, subframes, channels}.
constexpr uint32_t kXmaHeadBytes = 12;
// Four words, then the subframe and channel bytes at 16 and 17, and two more bytes that stay zero
// here.
constexpr uint32_t kXmaStreamBytes = 20;
// What a streamed wave's reference names in the header: a 16-byte record.
constexpr uint32_t kStreamRefBytes = 16;

// Overwrites four existing bytes and never grows the vector; the caller must have sized it to at
// least at + 4.
void Put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = uint8_t(v >> (24 - 8 * i));
}

// Rounds the size up to a multiple of four with zeros: 5 becomes 8, and 8 stays 8.
void Align4(std::vector<uint8_t>& v) { v.resize((v.size() + 3) & ~size_t(3), 0); }

// Appends a 32-byte description for one stream and returns its offset in the header block. Fields
// not set here, such as the loop points, stay zero.
uint32_t XmaFormat(std::vector<uint8_t>& header, const BankWaveSpec& w) {
  Align4(header);
  const uint32_t at = uint32_t(header.size());
  header.resize(at + kXmaHeadBytes + kXmaStreamBytes, 0);
  header[at] = uint8_t(kBankWaveXmaTag >> 8);
  header[at + 1] = uint8_t(kBankWaveXmaTag);
  // The stream count fills two bytes, 8 and 9, so the low one is set.
  header[at + 9] = 1;  // one stream
  const uint32_t s = at + kXmaHeadBytes;
  Put32(header, s + 4, w.rate);
  header[s + 17] = uint8_t(w.channels);
  return at;
}

}  // namespace

uint32_t BankWaveWord(const std::vector<uint8_t>& entry, uint32_t offset) {
  return uint32_t(entry[offset]) << 24 | uint32_t(entry[offset + 1]) << 16 | uint32_t(entry[offset + 2]) << 8 |
         entry[offset + 3];
}

void SetBankWaveWord(std::vector<uint8_t>& entry, uint32_t offset, uint32_t value) { Put32(entry, offset, value); }

std::vector<uint8_t> BankWaveFuzzInput(const std::vector<uint8_t>& entry, const std::vector<uint8_t>& header,
                                       const std::vector<uint8_t>& data) {
  std::vector<uint8_t> out(8, 0);
  Put32(out, 0, uint32_t(header.size()));
  Put32(out, 4, uint32_t(data.size()));
  out.insert(out.end(), entry.begin(), entry.end());
  // Pads or cuts the entry to 104 bytes, so the header block starts at byte 112 whatever entry was
  // passed.
  out.resize(8 + kBankWaveEntryBytes, 0);
  out.insert(out.end(), header.begin(), header.end());
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

std::vector<uint8_t> BankWavePcm16(const std::vector<int16_t>& samples) {
  std::vector<uint8_t> out;
  out.reserve(samples.size() * 2);
  for (const int16_t s : samples) {
    // Going through uint16_t keeps the bit pattern of negative samples: -2 is 0xFFFE and becomes
    // FF FE.
    out.push_back(uint8_t(uint16_t(s) >> 8));
    out.push_back(uint8_t(uint16_t(s)));
  }
  return out;
}

BankWaveImage WriteBankWaves(const std::vector<BankWaveSpec>& waves) {
  BankWaveImage image;
  for (const BankWaveSpec& w : waves) {
    std::vector<uint8_t> e(kBankWaveEntryBytes, 0);
    Put32(e, kId, w.id);
    Put32(e, kKind, w.kind);
    Put32(e, kRate, w.rate);
    Put32(e, kBits, w.bits);
    Put32(e, kChannels, w.channels);
    Put32(e, kRegisterArg, w.register_arg);
    Put32(e, kSecondVoice, w.second_voice);
    Put32(e, kFramesA, w.frames);
    const uint32_t bytes = uint32_t(w.data.size());
    // Streamed is tested first, so it wins over xma. The wave's data then supplies nothing but its
    // byte count, and none of it enters the data block.
    if (w.streamed) {
      Align4(image.header);
      const uint32_t ref = uint32_t(image.header.size());
      image.header.resize(ref + kStreamRefBytes, 0);
      Put32(e, kStreamed, 1);
      Put32(e, kSplit, 1);
      Put32(e, kStreamRef, ref);
      Put32(e, kDataOffset, w.stream_offset);
      Put32(e, kBytesA, bytes);
    } else {
      // Padding comes before the offset is read: after a first wave of 5 bytes, the second starts
      // at 8.
      Align4(image.data);
      Put32(e, kDataOffset, uint32_t(image.data.size()));
      image.data.insert(image.data.end(), w.data.begin(), w.data.end());
      // The first description in an empty header has offset 0, the same value a PCM entry keeps in
      // that field. The two still differ: XMA puts its byte count in kSize and leaves kSplit 0,
      // while PCM uses kBytesA and sets kSplit.
      if (w.xma) {
        Put32(e, kFormatOffset, XmaFormat(image.header, w));
        Put32(e, kSize, bytes);
      } else {
        Put32(e, kSplit, 1);
        Put32(e, kBytesA, bytes);
      }
    }
    image.entries.push_back(std::move(e));
  }
  return image;
}

}  // namespace tarn::tools
