// Compressed voice data comes from the title's banks: any streams and packets must be refused or
// decode, from packets whose frames start inside them, into samples of the streams' channels,
// every one of them in [-1, 1].
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "tools/fuzz/console_audio_xma_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  orvix::audio::DecodedVoice voice;
  uint32_t channels = 0;
  if (!orvix::console::ConsoleAudioXmaFuzzInput(data, size, voice, channels)) return 0;
  const size_t streams = 1 + data[0] % orvix::console::kAudioXmaMaxStreams;
  if (!orvix::console::AudioXmaPacketsSound(std::span<const uint8_t>(data + 2 + streams, size - 2 - streams))) {
    std::abort();
  }
  if (voice.channels != channels || voice.samples.size() % voice.channels != 0) std::abort();
  for (float s : voice.samples) {
    if (!(s >= -1.0f && s <= 1.0f)) std::abort();
  }
  return 0;
}
