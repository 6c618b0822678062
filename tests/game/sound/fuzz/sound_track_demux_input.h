// One input of the multi-track demultiplexer's fuzz target: byte 0 gives the track count (2 + the
// byte mod 10) and, with byte 1, the seed of the chunking, of the tracks read in turn and of their
// request sizes; bit 0 of byte 1 puts "nothing yet" between the source's chunks and bit 1 restarts
// the demux once its source has ended. The rest is the stream. Every read must deliver no more than
// asked and write nothing past its request; the reads must end within a bound, and the engine heap
// must be back at its start once the demux is gone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tarn::test {

inline constexpr size_t kSoundTrackDemuxInputMaxBytes = 1 << 16;

// "" when the demux behaved; otherwise what went wrong.
std::string SoundTrackDemuxInputRun(const uint8_t* data, size_t size);

}  // namespace tarn::test
