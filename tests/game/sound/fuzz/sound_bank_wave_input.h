// One input of the bank wave fuzz target: the header block's size and the data block's size (two
// big-endian words), a 104-byte bank wave entry, then the header's bytes and the data's bytes (a
// block is cut to the bytes that follow). The entry is described for a stereo device and a voice
// opened for it. BankWaveFuzzInput (tools/sound_data/bank_wave_writer.h) writes one. A wave that is not refused must lie inside the two blocks, and its voice must
// read nothing outside them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tarn::test {

inline constexpr size_t kSoundBankWaveInputMaxBytes = 1 << 16;
inline constexpr size_t kSoundBankWaveInputHead = 8 + 104;

// "" when the description and the voice behaved; otherwise what went wrong.
std::string SoundBankWaveInputRun(const uint8_t* data, size_t size);

}  // namespace tarn::test
