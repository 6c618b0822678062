// Writes the seeds of the IMA ADPCM decoder's fuzz target into a folder: a few mono and stereo
// streams, each behind the fuzz input's one-byte set-up (bit 0 stereo, the rest the chunking seed).
#include <cstdio>
#include <fstream>
#include <string>

#include "tools/sound_streams/sound_stream_writer.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_sound_stream_seeds <folder>\n");
    return 2;
  }
  const std::string folder = argv[1];
  int n = 0;
  for (uint32_t channels = 1; channels <= 2; ++channels) {
    for (const uint32_t frames : {10u, 11u, 64u, 301u}) {
      for (const bool tail : {false, true}) {
        tarn::tools::ImaStreamSpec spec;
        spec.channels = channels;
        spec.samples = tarn::tools::TestSignal(frames, channels, frames);
        spec.has_tail = tail;
        spec.tail = 1234;
        const auto s = tarn::tools::WriteImaAdpcmStream(spec);
        std::ofstream out(folder + "/seed_" + std::to_string(n++), std::ios::binary);
        const char setup = char((channels == 2 ? 1 : 0) | (frames << 1));
        out.put(setup);
        out.write(reinterpret_cast<const char*>(s.bytes.data()), std::streamsize(s.bytes.size()));
      }
    }
  }
  return 0;
}
