// Writes the seeds of the character side's records' fuzz target into a folder: the loader byte
// (0 variant set, 1 mix preset, 2 word table, 3 sound event), the number of ids, the ids
// little-endian, then the byte cursor's bytes.
//   make_character_record_seeds tools/fuzz/corpus/character_records_fuzz
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tools/character_records/character_record_writer.h"

namespace {

using namespace tarn::tools;

// Writes one seed file and reports whether the stream was still good after the write. The id count
// takes one byte, so a stream needs fewer than 256 words for the count to match the ids after it;
// the largest here has 64.
bool Seed(const std::string& path, uint8_t loader, const MaterialStream& s) {
  std::vector<uint8_t> out{loader, uint8_t(s.words.size())};
  for (const uint32_t w : s.words) {
    // Lowest byte first whatever the host's order: 0x999 becomes 99 09 00 00.
    for (int b = 0; b < 4; ++b) out.push_back(uint8_t(w >> (8 * b)));
  }
  out.insert(out.end(), s.bytes.begin(), s.bytes.end());
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
  return bool(f);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_character_record_seeds <folder>\n");
    return 2;
  }
  // The folder has to exist: ofstream creates files, not directories, so a missing one ends in the
  // message below and exit code 1.
  const std::string folder = std::string(argv[1]) + "/";
  // 0x10 stands twice, so the seed carries a repeated id.
  VariantSetDesc set{{0x10, 0x11, 0x10, 0x999}};
  VariantSetDesc short_set{{0x12}};
  // The count is set apart from the list, 40 against the one id given.
  short_set.count = 40;
  SoundMixPresetDesc preset;
  preset.flags = 0xF;
  preset.first = {{"first", 0.5f, 1}};
  preset.second = {{"second", 1.0f, 2, 3, 4, 5, 6}, {"", 0.0f, 0, 0, 0, 0, 0}};
  preset.third = {{"third", 7, 8, 9}};
  preset.listener = {1.0f, 2.0f, 3.0f, 4.0f};
  preset.first_name = "a";
  preset.second_name = "b";
  SoundMixPresetDesc oversized = preset;
  oversized.first_count = 200;
  oversized.third_count = 255;
  std::vector<uint32_t> words(64);
  // Four equal bytes per word, up to 0x3F3F3F3F for 63, so a word shows its index in either byte
  // order.
  for (uint32_t i = 0; i < 64; ++i) words[i] = i * 0x01010101u;
  SoundEventDesc event{.once = 1, .kind = 3, .target_id = 0x10, .entry_index = 2, .gain_offset = 0.5f, .bind = 1};
  SoundEventDesc other_kind = event;
  other_kind.kind = 9;
  // The chain stops at the first write that fails; seeds written before it stay in the folder.
  const bool ok = Seed(folder + "variant_set", 0, WriteVariantSet(set)) &&
                  Seed(folder + "variant_set_short", 0, WriteVariantSet(short_set)) &&
                  Seed(folder + "mix_preset", 1, WriteSoundMixPreset(preset)) &&
                  Seed(folder + "mix_preset_oversized", 1, WriteSoundMixPreset(oversized)) &&
                  Seed(folder + "word_table", 2, WriteWordTable(words)) &&
                  Seed(folder + "sound_event", 3, WriteSoundEvent(event)) &&
                  Seed(folder + "sound_event_other_kind", 3, WriteSoundEvent(other_kind));
  if (!ok) std::fprintf(stderr, "make_character_record_seeds: cannot write into %s\n", folder.c_str());
  return ok ? 0 : 1;
}
