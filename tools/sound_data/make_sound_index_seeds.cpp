// Writes the seeds of the data-file index fuzz target (index images) into a folder.
//   make_sound_index_seeds tools/fuzz/corpus/sound_file_index_fuzz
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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_sound_index_seeds <folder>\n");
    return 2;
  }
  const std::string folder = argv[1];
  // Single-character names land in bucket (c + 1) % 256 and the empty name in bucket 1 whatever
  // the hash table, so these are found; the others exercise the walk.
  const std::vector<uint8_t> listed = WriteSoundFileIndex({{'a' + 1, "a", 1},
                                                           {1, "", 0},
                                                           {5, std::string(40, 'u'), 0},
                                                           {255, "bank.bnk", 1},
                                                           {255, "BANK.BNK", 0}});
  std::vector<uint8_t> wrapped = WriteSoundFileIndex({});
  wrapped[0] = 0x05, wrapped[1] = 0xD1, wrapped[2] = 0x74, wrapped[3] = 0x5E;  // count × 44 wraps
  const std::vector<uint8_t> cut(listed.begin(), listed.end() - 6);
  const bool ok = Seed(folder + "/listed.bin", listed) && Seed(folder + "/empty.bin", WriteSoundFileIndex({})) &&
                  Seed(folder + "/wrapped.bin", wrapped) && Seed(folder + "/cut.bin", cut);
  return ok ? 0 : 1;
}
