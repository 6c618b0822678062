// One input of the segment voice fuzz target: byte 0 the voice's channel count, then a bank blob
// whose first 92 bytes are a sound node. The node's data and entry addresses are offsets into the
// blob. A voice is made for the node and each of its outputs pulled until it ends, and the blob is
// read as an XMA format description for a platform voice's loops. A type-1 node decodes its data
// by the node's decoder kind, a type-6 node splits its multi-track stream into tracks and a
// type-8 node accounts silence of its length: none may give more frames than a pull asks, and no
// pull may answer a status outside the stages'.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tarn::test {

inline constexpr size_t kSoundSegmentInputMaxBytes = 1 << 16;

// "" when the voice and the loop copy behaved; otherwise what went wrong.
std::string SoundSegmentInputRun(const uint8_t* data, size_t size);

}  // namespace tarn::test
