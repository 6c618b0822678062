// One input of the data-file index fuzz target: the index image itself, loaded through
// SoundFileIndexLoad with its own length, looked up by a few names and by the names of its first
// entries, turned into paths and released.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tarn::test {

inline constexpr size_t kSoundFileIndexInputLimit = 1 << 16;

// "" when the run ended with the engine heap back to its start and a loaded index only for an
// image that holds all 256 buckets; otherwise what went wrong.
std::string SoundFileIndexInputRun(const uint8_t* data, size_t size);

}  // namespace tarn::test
