// Writes the seeds of the companion file fuzz target (companion files) into a folder.
//   make_sound_companion_seeds tools/fuzz/corpus/sound_companion_fuzz
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tools/sound_data/sound_companion_writer.h"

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
    std::fprintf(stderr, "usage: make_sound_companion_seeds <folder>\n");
    return 2;
  }
  const std::string folder = argv[1];
  // "bank" and a 47-character name are among the names the target attaches; "Bank" shares keys
  // with it, a 48-character name must match nothing.
  const SoundCompanionFileDesc banks = SoundCompanionFileOf({
      SoundCompanionSectionOf("bank", {{5, 50}, {1, 10}, {9, 90}, {3, 30}}),
      SoundCompanionSectionOf("Bank", {{3, 31}, {7, 70}}),
      SoundCompanionSectionOf("empty", {}),
      SoundCompanionSectionOf(std::string(47, 'n'), {{0xFFFFFFFF, 1}, {0, 2}}),
      SoundCompanionSectionOf(std::string(48, 'n'), {{4, 4}}),
  });
  const SoundCompanionFileDesc one = SoundCompanionFileOf({SoundCompanionSectionOf("bank", {{1, 1}})});
  SoundCompanionFileDesc wrapped = one;
  wrapped.sections[0].record_count = 0x20000001;  // R × 8 wraps to 8
  SoundCompanionFileDesc past = one;
  past.entry_count = 1000;  // the walk runs off the directory
  SoundCompanionFileDesc small = one;
  small.directory_size = 4;  // under the header
  SoundCompanionFileDesc long_name = one;
  long_name.sections[0].name_length = 0xFFFF;
  const bool ok = Seed(folder + "/banks.bin", WriteSoundCompanionFile(banks)) &&
                  Seed(folder + "/wrapped.bin", WriteSoundCompanionFile(wrapped)) &&
                  Seed(folder + "/past.bin", WriteSoundCompanionFile(past)) &&
                  Seed(folder + "/small.bin", WriteSoundCompanionFile(small)) &&
                  Seed(folder + "/long_name.bin", WriteSoundCompanionFile(long_name));
  return ok ? 0 : 1;
}
