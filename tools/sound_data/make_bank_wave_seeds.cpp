// Writes the seeds of sound_bank_wave_fuzz into the folder given: a resident mono and a resident
// stereo PCM wave, a resident wave with its XMA format description, a streamed wave, and a resident
// wave whose data offset runs past the data block.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tools/sound_data/bank_wave_writer.h"

namespace {

using namespace tarn::tools;

void Write(const std::string& folder, const char* name, const BankWaveImage& image, size_t entry = 0) {
  const std::vector<uint8_t> bytes = BankWaveFuzzInput(image.entries[entry], image.header, image.data);
  std::ofstream(folder + "/" + name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_bank_wave_seeds FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];
  std::vector<int16_t> ramp;
  for (int i = 0; i < 64; ++i) ramp.push_back(int16_t(i * 1024 - 32768));
  const std::vector<uint8_t> pcm = BankWavePcm16(ramp);
  BankWaveSpec mono{.id = 1, .channels = 1, .frames = 64, .data = pcm};
  BankWaveSpec stereo{.id = 2, .channels = 2, .rate = 44100, .frames = 32, .data = pcm, .second_voice = 1};
  BankWaveSpec xma{.id = 3, .channels = 2, .frames = 128, .data = std::vector<uint8_t>(2048, 0), .xma = true};
  BankWaveSpec streamed{.id = 4, .channels = 1, .frames = 4096, .data = std::vector<uint8_t>(8192, 0),
                        .streamed = true, .stream_offset = 0x800};
  Write(folder, "resident-mono", WriteBankWaves({mono}));
  Write(folder, "resident-stereo-second", WriteBankWaves({mono, stereo}), 1);
  Write(folder, "resident-xma", WriteBankWaves({xma}));
  Write(folder, "streamed-mono", WriteBankWaves({streamed}));
  BankWaveImage past = WriteBankWaves({mono});
  SetBankWaveWord(past.entries[0], 16, uint32_t(past.data.size()) - 8);
  Write(folder, "data-past-block", past);
  return 0;
}
