// One input of the block-ADPCM stage's fuzz target: byte 0 is the set-up (bits 0-1 the channel
// count 1, 2, 4 or 6; bit 2 "nothing yet" between chunks; bit 3 the end reported after the last
// byte; bits 4-7 the seed of the chunking and request sizes), byte 1 a seek time (0 none, else
// that many 1/16 seconds, made after the third read), the rest the stream. The stage must end
// within a bound, never deliver more than asked and never write past the request.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tarn::test {

inline constexpr size_t kSoundBlockAdpcmInputMaxBytes = 1 << 16;

// "" when the stage behaved; otherwise what went wrong.
std::string SoundBlockAdpcmInputRun(const uint8_t* data, size_t size);

}  // namespace tarn::test
