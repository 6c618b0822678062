// Writes the seeds of the Ogg Vorbis voice's fuzz target into a folder: short mono and stereo
// streams, each behind the fuzz input's one-byte set-up (bit 0 stereo, bit 1 "nothing yet"
// between chunks, bit 2 the end after the last byte, the rest the chunking seed).
#include <cstdio>
#include <fstream>
#include <string>

#include "tools/sound_streams/vorbis_stream.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_vorbis_stream_seeds <folder>\n");
    return 2;
  }
  const std::string folder = argv[1];
  int n = 0;
  for (uint32_t channels = 1; channels <= 2; ++channels) {
    for (const uint32_t frames : {300u, 2000u}) {
      const tarn::tools::VorbisStream s = tarn::tools::WriteVorbisStream(frames, channels, 8000, 440.0f, 0.0f);
      if (s.bytes.empty()) return 1;
      for (const uint32_t bits : {0u, 6u}) {
        std::ofstream out(folder + "/seed_" + std::to_string(n), std::ios::binary);
        out.put(char((channels == 2 ? 1 : 0) | bits | (uint32_t(n) << 3)));
        out.write(reinterpret_cast<const char*>(s.bytes.data()), std::streamsize(s.bytes.size()));
        ++n;
      }
    }
  }
  return 0;
}
