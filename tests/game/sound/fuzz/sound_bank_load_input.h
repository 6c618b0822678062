// Inputs of the bank loader's fuzz targets. The file target: a selector byte (bit 0 keeps
// copies), then a bank file read through the loader over the stream and the file layer, unloaded
// when it loaded. The states target: six bytes that shape a bank file of the sound data writer
// (counts, block sizes around the staging slot, kinds) and, from the seventh on, an action per
// step (step, abandon the load, shut the loader down, start again), so that every state meets a
// teardown. Both end with the engine heap and physical memory back where they started.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tarn::test {

inline constexpr size_t kSoundBankLoadInputLimit = 1 << 18;

// "" when the run ended clean; otherwise what went wrong.
std::string SoundBankFileInputRun(const uint8_t* data, size_t size);
std::string SoundBankStatesInputRun(const uint8_t* data, size_t size);

}  // namespace tarn::test
