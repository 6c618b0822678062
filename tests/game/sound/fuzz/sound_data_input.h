// One input of the sound data fuzz target: a selector byte, then a file. Selector bit 0 clear:
// the file is the sound data file (header and data block), loaded, its groups loaded (a whole
// bank "amb" is there to be named) and looked up, and the data layer shut down. Set: the file
// is a bank file read through the bank store.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tarn::test {

inline constexpr size_t kSoundDataInputLimit = 1 << 16;

// "" when the run ended with the engine heap back to zero and nothing read past its file;
// otherwise what went wrong.
std::string SoundDataInputRun(const uint8_t* data, size_t size);

}  // namespace tarn::test
