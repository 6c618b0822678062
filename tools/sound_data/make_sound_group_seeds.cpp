// Writes the seeds of the group block fuzz target: the options byte, the group count and a group
// block whose chunks point into the fixed sample data of the target's package.
//   make_sound_group_seeds tools/fuzz/corpus/sound_group_block_fuzz
#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/game/sound/fuzz/sound_group_block_input.h"
#include "tools/sound_data/sound_group_writer.h"

namespace {

using namespace tarn::tools;

constexpr uint32_t kSecond = 0x20000000u;

bool Seed(const std::string& path, uint8_t options, const std::vector<SoundPackageGroupDesc>& groups) {
  std::vector<uint8_t> bytes = {options, uint8_t(groups.size())};
  const std::vector<uint8_t> block = WriteSoundGroupBlock(groups, tarn::test::kSoundGroupFuzzSampleAt);
  bytes.insert(bytes.end(), block.begin(), block.end());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return bool(out);
}

SoundGroupChunkDesc Chunk(uint32_t kind, uint32_t bytes) {
  SoundGroupChunkDesc c;
  c.kind = kind;
  c.bytes.assign(bytes, 0);
  return c;
}

SoundPackageGroupDesc Group(int32_t id, std::vector<SoundGroupNodeRef> nodes, std::vector<SoundGroupChunkDesc> chunks) {
  SoundPackageGroupDesc g;
  g.id = id;
  g.nodes = std::move(nodes);
  g.chunks = std::move(chunks);
  return g;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_sound_group_seeds <folder>\n");
    return 2;
  }
  const std::string folder = argv[1];
  // The resident group, a group of two chunks of one kind and a physical one, a group with a
  // skipped entry and a type-8 node.
  const std::vector<SoundPackageGroupDesc> good = {
      Group(-1, {{kSecond | 1, 0}}, {Chunk(1, 64)}),
      Group(0, {{kSecond | 2, 8}}, {Chunk(1, 32), Chunk(1, 16), Chunk(0, 48)}),
      Group(3, {{kSoundGroupSkipId, 0}, {kSecond | 3, 4}, {kSecond | 4, 0}}, {Chunk(1, 128)}),
  };
  std::vector<SoundPackageGroupDesc> wrapping = good;
  wrapping[1].node_count = 0x20000001;
  wrapping[2].chunk_list = 0xFFFFFFF8;
  std::vector<SoundPackageGroupDesc> overread = good;
  overread[0].chunks[0].read_bytes = 65;
  overread[1].chunks[0].file_offset = tarn::test::kSoundGroupFuzzSampleAt + tarn::test::kSoundGroupFuzzSampleBytes - 8;
  const bool ok = Seed(folder + "/groups.bin", 0, good) && Seed(folder + "/groups_secondary.bin", 0x03, good) &&
                  Seed(folder + "/wrapping.bin", 0x01, wrapping) && Seed(folder + "/overread.bin", 0x02, overread) &&
                  Seed(folder + "/resident_only.bin", 0, {good[0]});
  return ok ? 0 : 1;
}
