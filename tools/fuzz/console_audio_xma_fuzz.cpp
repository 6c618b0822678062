// Compressed voice data comes from the title's banks: any streams and packets must be refused or
// decode into samples of the streams' channels, every one of them in [-1, 1].
// Input: a stream-count byte (1 to 6), a channel byte per stream, a rate byte, then the packets.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "platform/console/src/audio_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t streams = 1 + data[0] % orvix::console::kAudioXmaMaxStreams;
  if (size < 2 + streams) return 0;
  static constexpr uint32_t kRates[] = {48000, 44100, 32000, 24000};
  const uint32_t rate = kRates[data[1 + streams] % 4];
  std::vector<orvix::console::AudioXmaStreamFormat> formats(streams);
  uint32_t channels = 0;
  for (size_t i = 0; i < streams; ++i) {
    formats[i].sample_rate = rate;
    formats[i].channels = data[1 + i];
    channels += data[1 + i];
  }
  const std::span<const uint8_t> packets(data + 2 + streams, size - 2 - streams);
  orvix::audio::DecodedVoice voice;
  if (!orvix::console::AudioXmaDecode(formats, packets, 1u << 20, voice)) return 0;
  if (!orvix::console::AudioXmaPacketsSound(packets)) std::abort();
  if (voice.channels != channels || voice.samples.size() % voice.channels != 0) std::abort();
  for (float s : voice.samples) {
    if (!(s >= -1.0f && s <= 1.0f)) std::abort();
  }
  return 0;
}
