// Writes the seeds of the package fuzz targets: whole package files for the directory target;
// for the section target a selector byte (bit 0 the secondary package, bit 1 the global slot,
// bit 2 a reload into the kept header) and one bank section.
//   make_sound_package_seeds tools/fuzz/corpus/sound_package_dir_fuzz tools/fuzz/corpus/sound_package_section_fuzz
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tools/sound_data/sound_data_writer.h"
#include "tools/sound_data/sound_package_writer.h"

namespace {

using namespace tarn::tools;

bool Seed(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return bool(out);
}

// Appends the most significant byte first: 40 becomes 00 00 00 28.
void Put(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
}

SoundSectionDesc Full() {
  SoundSectionDesc s;
  for (uint32_t i = 0; i < 3; ++i) s.definitions.push_back(WriteSoundPackageDefinition(10 + i, 3));
  s.first_nodes = {WriteSoundPlainNode(10, 8), WriteSoundPlainNode(11, 8)};
  s.second_nodes = {WriteSoundPlainNode(0x2000000C, 8)};
  s.blob.assign(24, 0x5A);
  // Group -1 with one node and one chunk, group 3 with empty lists.
  s.group_count = 2;
  // Five words per group, ten in all, so these take 40 bytes and the lists start at offset 40.
  // Group -1 has its one node there (id 11, offset 0, 8 bytes) and its one chunk at 48. Another
  // group or word here shifts both offsets, which are written by hand, as is the group count.
  for (const uint32_t w : {0xFFFFFFFFu, 40u, 1u, 48u, 1u, 3u, 0u, 0u, 0u, 0u}) Put(s.group_block, w);
  for (const uint32_t w : {11u, 0u, 1u, 16u, 16u, 0u}) Put(s.group_block, w);
  return s;
}

// The vector is filled with the selector and then overwritten from index 1 on, so only the first
// byte keeps it; an empty section gives the selector alone.
std::vector<uint8_t> WithSelector(uint8_t selector, const std::vector<uint8_t>& section) {
  std::vector<uint8_t> out(section.size() + 1, selector);
  for (size_t i = 0; i < section.size(); ++i) out[i + 1] = section[i];
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_sound_package_seeds <directory-folder> <section-folder>\n");
    return 2;
  }
  const std::string dirs = argv[1], sections = argv[2];
  SoundPackageDesc package;
  for (const char* name : {"level", "Global", "blobonly"}) {
    SoundPackageBankDesc b;
    b.name = name;
    // Only "Global" starts with a capital G. The id is the count of banks before the push, so the
    // ids run 0, 1, 2, and the three banks share the same section contents.
    b.global = name[0] == 'G' ? 1 : 0;
    b.bank_id = uint32_t(package.banks.size());
    b.section = Full();
    package.banks.push_back(b);
  }
  // A copy, so that the changed count does not reach three_banks.bin; its three banks stay as they
  // are.
  SoundPackageDesc wrapping = package;
  wrapping.entry_count = 0x4EC4EC4F;
  SoundSectionDesc blob_only;
  blob_only.blob.assign(16, 1);
  SoundSectionDesc counts = Full();
  counts.first_node_count = 0x02492493;
  bool ok = Seed(dirs + "/three_banks.bin", WriteSoundPackage(package)) &&
            Seed(dirs + "/empty.bin", WriteSoundPackage(SoundPackageDesc{})) &&
            Seed(dirs + "/wrapping_count.bin", WriteSoundPackage(wrapping));
  // Selector 6 sets bits 1 and 2 (global slot, reload), 5 sets bits 0 and 2 (secondary package,
  // reload), and 4 only the reload. The chain stops at the first seed that fails.
  ok = ok && Seed(sections + "/level.bin", WithSelector(0, WriteSoundSection(Full()))) &&
       Seed(sections + "/global_reload.bin", WithSelector(6, WriteSoundSection(Full()))) &&
       Seed(sections + "/secondary_blob_only.bin", WithSelector(5, WriteSoundSection(blob_only))) &&
       Seed(sections + "/wrapping_counts.bin", WithSelector(4, WriteSoundSection(counts)));
  if (!ok) {
    std::fprintf(stderr, "make_sound_package_seeds: cannot write the seeds\n");
    return 1;
  }
  return 0;
}
