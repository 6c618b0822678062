// Writes the seeds of the sound data fuzz target into a folder: a selector byte (0 the sound
// data file, 1 a bank file), then the file.
//   make_sound_data_seeds tools/fuzz/corpus/sound_data_fuzz
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tools/sound_data/sound_data_writer.h"

namespace {

using namespace tarn::tools;

// Puts the selector in front of the file's bytes and reports whether opening and writing worked.
// An existing seed is replaced, but the folder must already exist, as a file stream does not
// create it.
bool Seed(const std::string& path, uint8_t selector, const std::vector<uint8_t>& file) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.put(char(selector));
  out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
  return bool(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_sound_data_seeds <folder>\n");
    return 2;
  }
  const std::string folder = argv[1];
  SoundDataDesc banks;
  banks.groups = {{"Music", {"fz", "amb"}}, {"Empty", {}}};
  banks.record_counts = {1, 2};
  banks.pair_words[0] = 2;
  // Copied from banks, so the two seeds differ in the file index alone.
  SoundDataDesc indexed = banks;
  indexed.file_index = WriteSoundFileIndex({{'a' + 1, "a", 1}, {1, "", 0}, {200, "fz.bnk", 0}});
  SoundDataDesc resident;
  resident.mode = "resident";
  resident.table_counts[0] = 1;
  resident.table_counts[1] = 2;
  resident.table3_ids = {1, 7};
  resident.table_counts[3] = 1;
  SoundDataDesc streamed = resident;
  streamed.mode = "streamed";
  // The ids 1 and 7 of the resident seed with bit 28 set; apart from these and the mode, both
  // descriptions are equal.
  streamed.table3_ids = {0x10000001, 0x10000007};
  // The chain stops at the first seed that fails: later ones are not written, earlier ones remain,
  // and the program returns 1.
  const bool ok = Seed(folder + "/banks.bin", 0, WriteSoundDataFile(banks)) &&
                  Seed(folder + "/indexed.bin", 0, WriteSoundDataFile(indexed)) &&
                  Seed(folder + "/resident.bin", 0, WriteSoundDataFile(resident)) &&
                  Seed(folder + "/streamed.bin", 0, WriteSoundDataFile(streamed)) &&
                  Seed(folder + "/bank.bin", 1, WriteSoundBank(SoundBankOf({1, 3, 9}, {WriteSoundPlainNode(2, 8), WriteSoundPlainNode(4, 8)})));
  return ok ? 0 : 1;
}
