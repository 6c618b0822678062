// One input of the sound node build fuzz target: a record count byte (1 to 16 records), that
// many 112-byte node records, then the bank blob. Every record is built through the node
// dispatch against the blob; a node that builds must have every table, modifier and point table
// inside the blob, at most 16 layer entries, loop ends inside its sequence and children that are
// nodes of the bank or none; and the builds leave no engine block behind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tarn::test {

inline constexpr size_t kSoundNodeBuildInputMaxBytes = 1 << 15;

// "" when the builds behaved; otherwise what went wrong.
std::string SoundNodeBuildInputRun(const uint8_t* data, size_t size);

}  // namespace tarn::test
