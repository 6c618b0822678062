// One input of the IMA ADPCM decoder's fuzz target: byte 0 is the set-up (bit 0 stereo, bits 1-7
// the seed of the chunking and of the request sizes), the rest the stream that the voice reads
// from a source handing it out in random chunks, with "nothing yet" between chunks for odd seeds.
// The voice must end within a bound, never deliver more than asked and never write past the
// request.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tarn::test {

inline constexpr size_t kSoundImaAdpcmInputMaxBytes = 1 << 16;

// "" when the voice behaved; otherwise what went wrong.
std::string SoundImaAdpcmInputRun(const uint8_t* data, size_t size);

}  // namespace tarn::test
