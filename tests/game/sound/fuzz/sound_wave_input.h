// One input of the sound wave fuzz target: a big-endian 32-bit offset, then the bank blob's bytes;
// the wave record looked for at that offset is decoded. A wave that decodes must have samples in
// range and its record, description and data inside the blob.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tarn::test {

inline constexpr size_t kSoundWaveInputMaxBytes = 1 << 16;

// "" when the decode behaved; otherwise what went wrong.
std::string SoundWaveInputRun(const uint8_t* data, size_t size);

}  // namespace tarn::test
