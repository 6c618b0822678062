// One input of the Ogg Vorbis voice's fuzz target: byte 0 is the set-up (bit 0 a stereo format,
// bit 1 "nothing yet" between chunks, bit 2 the end answered after the last byte, bits 3-7 the
// seed of the chunking and of the request sizes), the rest the stream that the voice reads from a
// source handing it out in random chunks. The voice must end within a bound, never deliver more
// than asked, never write past the request, and give back its engine heap and codec records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tarn::test {

inline constexpr size_t kSoundVorbisInputMaxBytes = 1 << 16;

// "" when the voice behaved; otherwise what went wrong.
std::string SoundVorbisInputRun(const uint8_t* data, size_t size);

}  // namespace tarn::test
