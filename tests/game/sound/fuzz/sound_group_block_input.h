// Input of the group block fuzz target: byte 0 the options (bit 0 the secondary package in use,
// bits 1 to 3 the first group to switch to), byte 1 the group count, then the group block of the
// level bank "Level1" in both packages. The bank's sections are fixed: first node array {0: type
// 8}, second {1 to 3: type 6, 4: type 8}, ids of the level slot's half 0; the files' sample data
// lies from kSoundGroupFuzzSampleAt on. The run loads the bank by name, switches through groups,
// releases the bank and shuts the bank system down: every slot must end empty and the engine heap
// and physical memory where they started.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tarn::test {

inline constexpr size_t kSoundGroupBlockInputLimit = 1 << 14;
inline constexpr uint32_t kSoundGroupFuzzSampleAt = 0x8000;
inline constexpr uint32_t kSoundGroupFuzzSampleBytes = 0x1000;

// "" when the run ended clean; otherwise what went wrong.
std::string SoundGroupBlockInputRun(const uint8_t* data, size_t size);

}  // namespace tarn::test
