// Voice data comes from the title's banks: any description and data must be refused with a reason
// or decode (PCM, Vorbis through libvorbis, the console's codec through FFmpeg) into samples of
// the described layout, every one of them in [-1, 1].
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "tools/fuzz/voice_data_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  orvix::audio::DecodedVoice voice;
  if (!orvix::audio::VoiceDataFuzzInput(data, size, voice)) return 0;
  if (voice.channels == 0 || voice.samples.size() % voice.channels != 0) std::abort();
  for (float s : voice.samples) {
    if (!(s >= -1.0f && s <= 1.0f)) std::abort();
  }
  return 0;
}
