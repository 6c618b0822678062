// One input of the sound file slots fuzz target: a script of slot opens (real, missing, empty,
// odd-sized and over-long names), posts with any offset and count, service steps, closes with
// any index, device reads refused under the reader, and stops and restarts of the layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tarn::test {

inline constexpr size_t kSoundFileSlotsInputLimit = 4096;

// "" when every read ended within its file and its destination and the layer stayed whole;
// otherwise what went wrong.
std::string SoundFileSlotsInputRun(const uint8_t* data, size_t size);

}  // namespace tarn::test
