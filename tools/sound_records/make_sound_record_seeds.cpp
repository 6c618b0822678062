// Writes the seeds of the sound-side records' fuzz target into a folder: the selector byte (bits
// 3-4 the reader: 0 level set, 1 264-byte record, 2 168-byte record), then the block's bytes.
//   make_sound_record_seeds tools/fuzz/corpus/sound_records_fuzz
#include <cstdio>
#include <string>

#include "tools/sound_records/sound_record_writer.h"

namespace {

using namespace tarn::tools;

// Shifting by 3 puts the reader number in bits 3-4 and leaves the low three bits clear: the bytes
// are 0x00, 0x08 and 0x10.
constexpr uint8_t kLevelSet = 0 << 3;
constexpr uint8_t kRecord264 = 1 << 3;
constexpr uint8_t kRecord168 = 2 << 3;

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_sound_record_seeds <folder>\n");
    return 2;
  }
  const std::string folder = argv[1];
  // The result of each write is passed on, so that the chain below can tell whether it succeeded.
  auto Seed = [&](const char* name, uint8_t selector, const MaterialStream& s) {
    return WriteStreamSeed(folder + "/" + name, selector, s);
  };
  SoundLevelSetDesc set;
  set.first_values = {1, 2};
  set.levels = {0.0f, -1.0f, 0.5f};
  set.layer = 4;
  set.exclusive = 1;
  SoundLevelSetDesc old_format = set;
  // With format 0 the writer leaves out the exclusive byte, although the copied desc still holds
  // 1.
  old_format.format = 0;
  StreamRecord264Desc tail;
  // Includes bit 0x1, which makes the writer add f132 and byte18 at the end; the plain record
  // below has flags 0 and ends without them.
  tail.flags = 3;
  tail.items = {{1, 1, 2, 3, 4}, {2, 1, 2, 3, 4}};
  StreamRecord264Desc plain;
  StreamRecord264Desc many = tail;
  // Keeps the two groups copied from tail and adds four zeroed ones.
  many.items.resize(6);
  StreamRecord168Desc listed;
  listed.items.resize(2);
  listed.items[0].index = 2;
  listed.items[0].format = 2;
  listed.items[0].extras.resize(1);
  listed.items[1].index = 4;
  listed.items[1].format = 0xFFFFFFFF;
  StreamRecord168Desc short_list = listed;
  // The count byte says 9 while two items are written.
  short_list.item_count = 9;
  // The chain stops at the first failed write: seeds before it stay in the folder, those after it
  // are not attempted, and the exit code is 1. Wrong arguments give 2.
  const bool ok = Seed("level_set", kLevelSet, WriteSoundLevelSet(set)) &&
                  Seed("level_set_old_format", kLevelSet, WriteSoundLevelSet(old_format)) &&
                  Seed("record264_tail", kRecord264, WriteStreamRecord264(tail)) &&
                  Seed("record264_plain", kRecord264, WriteStreamRecord264(plain)) &&
                  Seed("record264_six_groups", kRecord264, WriteStreamRecord264(many)) &&
                  Seed("record168_groups", kRecord168, WriteStreamRecord168(listed)) &&
                  Seed("record168_missing_items", kRecord168, WriteStreamRecord168(short_list));
  if (!ok) std::fprintf(stderr, "make_sound_record_seeds: cannot write into %s\n", folder.c_str());
  return ok ? 0 : 1;
}
