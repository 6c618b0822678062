// One input of the segment voice fuzz target: byte 0 the voice's channel count, then a bank blob
// whose first 92 bytes are a sound node. The node's data and entry addresses are offsets into the
// blob. A voice is made for the node and pulled until it ends, and the blob is read as an XMA
// format description for a platform voice's loops. A voice must never give more frames than its
// segment's bytes hold, nor a pull status outside the layer's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tarn::test {

inline constexpr size_t kSoundSegmentInputMaxBytes = 1 << 16;

// "" when the voice and the loop copy behaved; otherwise what went wrong.
std::string SoundSegmentInputRun(const uint8_t* data, size_t size);

}  // namespace tarn::test
