// Writes the seeds of voice_data_fuzz into the folder given: each a big-endian 16-bit description
// length, the description, then the data.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tools/sound_data/voice_data_writer.h"

namespace {

using namespace tarn::tools;

// The length goes high byte first, so a 32-byte description starts with 00 20; it must fit 16
// bits, or the split point would be wrong. The data has no length and runs to the end of the file.
void Write(const std::string& folder, const char* name, const std::vector<uint8_t>& description,
           const std::vector<uint8_t>& data) {
  std::vector<uint8_t> bytes{uint8_t(description.size() >> 8), uint8_t(description.size())};
  bytes.insert(bytes.end(), description.begin(), description.end());
  bytes.insert(bytes.end(), data.begin(), data.end());
  std::ofstream(folder + "/" + name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// A one-stream description of the console's codec (stereo, 48 kHz, no loop).
std::vector<uint8_t> XmaDescription() {
  // A 12-byte head and a 20-byte stream entry, 32 bytes in all; the entry's second word,
  // 0x0000BB80, is the 48000 Hz rate.
  std::vector<uint8_t> d = {0x01, 0x65, 0, 16, 0, 0, 0, 0, 0, 1, 0, 0};
  const uint8_t stream[20] = {0, 0, 0x5D, 0xC0, 0, 0, 0xBB, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 3};
  d.insert(d.end(), stream, stream + 20);
  return d;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_voice_data_seeds FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];
  std::vector<int16_t> ramp;
  // Steps of 1024 from -32768 through 0 at i = 32 to 31744 at i = 63, so the cast never overflows.
  for (int i = 0; i < 64; ++i) ramp.push_back(int16_t(i * 1024 - 32768));
  Write(folder, "pcm16-mono", WriteVoiceDescription(kVoicePcmTag, 1, 48000, 16), WriteVoicePcm16(ramp));
  // Six bytes at two channels of one byte each make three whole frames.
  Write(folder, "pcm8-stereo", WriteVoiceDescription(kVoicePcmTag, 2, 22050, 8), {0, 255, 128, 127, 1, 254});
  const std::vector<float> tone = VoiceTestTone(2048, 2, 44100, 440.0f);
  Write(folder, "vorbis-stereo", WriteVoiceDescription(kVoiceVorbisTag, 2, 44100, 16), WriteVoiceVorbis(tone, 2, 44100, 0.1f));
  // 2048 bytes is the size of one XMA packet.
  Write(folder, "xma-one-packet", XmaDescription(), std::vector<uint8_t>(2048, 0));
  return 0;
}
