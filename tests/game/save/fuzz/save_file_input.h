// One input of the save file fuzz target: the bytes are a save file in a package of the content
// storage. The refresh (both forms) reads its header and words; the loads (both forms, all flags)
// read it whole and hand its world state to the world state reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tarn::test {

// Larger inputs are passed over: the data part holds at most 0x84000 bytes.
inline constexpr size_t kSaveFileInputLimit = 0x90000;

// "" when every reader ended soundly and the heap is whole with nothing left allocated;
// otherwise what went wrong.
std::string SaveFileInputRun(const uint8_t* data, size_t size);

}  // namespace tarn::test
