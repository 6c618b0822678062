// Writes the seeds of the bank loader's fuzz targets: for the file target a selector byte (bit 0
// keeps copies) and a bank file; for the states target six shape bytes and a list of actions.
//   make_sound_bank_seeds tools/fuzz/corpus/sound_bank_file_fuzz tools/fuzz/corpus/sound_bank_states_fuzz
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tools/sound_data/sound_data_writer.h"

namespace {

using namespace tarn::tools;

bool Seed(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return bool(out);
}

std::vector<uint8_t> WithSelector(uint8_t selector, std::vector<uint8_t> file) {
  file.insert(file.begin(), selector);
  return file;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_sound_bank_seeds <file-folder> <states-folder>\n");
    return 2;
  }
  const std::string files = argv[1], states = argv[2];
  SoundBankDesc full;
  full.definition_ids = {1, 3, 9};
  full.nodes = {WriteSoundPlainNode(2, 8), WriteSoundPlainNode(4, 8)};
  full.blocks = {{1, std::vector<uint8_t>(0x8001, 7)}, {0, std::vector<uint8_t>(16, 9)}, {1, {}}};
  full.blob = std::vector<uint8_t>(40, 3);
  SoundBankDesc empty;
  SoundBankDesc wrapping = full;
  wrapping.definition_count = 0x9D89D8A;
  const bool ok = Seed(files + "/full.bin", WithSelector(1, WriteSoundBank(full))) &&
                  Seed(files + "/full_no_copies.bin", WithSelector(0, WriteSoundBank(full))) &&
                  Seed(files + "/empty.bin", WithSelector(1, WriteSoundBank(empty))) &&
                  Seed(files + "/wrapping.bin", WithSelector(1, WriteSoundBank(wrapping))) &&
                  // Three definitions and nodes, three blocks (0x8001 heap, 0x8000 physical), a blob;
                  // steps, an abandon part-way, a shutdown and a restart, an unload and a start.
                  Seed(states + "/abandon.bin", {0x83, 3, 3, 0x14, 0x03, 9, 0, 0, 0, 5, 0, 0, 7, 0, 0, 0}) &&
                  Seed(states + "/shutdown.bin", {3, 2, 2, 0x04, 0x13, 9, 0, 0, 0, 0, 0, 6, 0, 0, 0, 0}) &&
                  Seed(states + "/reload.bin", {0x82, 1, 1, 0x05, 0x05, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                                1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 7, 1, 1, 1, 1, 1});
  return ok ? 0 : 1;
}
