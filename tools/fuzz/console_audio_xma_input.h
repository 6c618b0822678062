// One input of the compressed-packet fuzz target, also replayed by the tests over the seeds: a
// stream-count byte (1 to 6 by its remainder), a channel byte per stream, a rate byte, then the
// packets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/console/src/audio_internal.h"

namespace orvix::console {

inline constexpr size_t kXmaFuzzMaxFrames = size_t(1) << 20;

// The decoded voice, or false when refused; channels is the streams' sum.
inline bool ConsoleAudioXmaFuzzInput(const uint8_t* data, size_t size, audio::DecodedVoice& out, uint32_t& channels) {
  if (size < 1) return false;
  const size_t streams = 1 + data[0] % kAudioXmaMaxStreams;
  if (size < 2 + streams) return false;
  static constexpr uint32_t kRates[] = {48000, 44100, 32000, 24000};
  const uint32_t rate = kRates[data[1 + streams] % 4];
  std::vector<AudioXmaStreamFormat> formats(streams);
  channels = 0;
  for (size_t i = 0; i < streams; ++i) {
    formats[i].sample_rate = rate;
    formats[i].channels = data[1 + i];
    channels += data[1 + i];
  }
  const std::span<const uint8_t> packets(data + 2 + streams, size - 2 - streams);
  if (!AudioXmaDecode(formats, packets, kXmaFuzzMaxFrames, out)) return false;
  return true;
}

}  // namespace orvix::console
