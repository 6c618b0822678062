// One input of the companion file fuzz target: the file itself, written where the engine finds
// it, attached to a map by a few fixed names and by the names of its first directory entries,
// checked, and detached again by the same names. Also the map's invariant check that the map's
// tests share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tarn::test {

inline constexpr size_t kSoundCompanionInputLimit = 1 << 16;

// "" when the map's tree holds the AA invariants (levels, two children above level 1, ascending
// unique keys, an untouched sentinel); otherwise the first fault. The {key, value} pairs in key
// order go to pairs.
std::string SoundCompanionMapCheck(uint32_t map, std::vector<std::pair<uint32_t, uint32_t>>& pairs);

// "" when every attach and detach left a sound map, the detaches emptied it and the engine heap
// is back at its start; otherwise what went wrong.
std::string SoundCompanionInputRun(const uint8_t* data, size_t size);

}  // namespace tarn::test
