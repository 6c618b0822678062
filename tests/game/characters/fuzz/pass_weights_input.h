// The two weight stages of the playback pass over any entry that a graph run builds: a playback
// record bound to (root, tag), link parameters and cross-fade selections drawn from pattern, a
// work record whose layout counts come from pattern too. Every walk ends, the path stacks are
// back at their first entry, no node slot past the entry's (or past the 128 slots) and no link
// weight changes in the node weight stage, and every mask stays within its block. An empty result
// means all held; otherwise it says what did not.
#pragma once

#include <cstdint>
#include <string>

namespace tarn::test {

std::string PassWeightsCheck(uint16_t root, uint16_t tag, uint32_t pattern);

}  // namespace tarn::test
