// Writes the seeds of the animation record fuzz target into a folder: the selector byte (bit 7: a
// link record, else an animation set; its low three bits the number of ids), the ids
// little-endian, then the block's bytes.
//   make_anim_record_seeds tools/fuzz/corpus/anim_record_fuzz
#include <cstdio>
#include <string>

#include "tools/anim_records/anim_record_writer.h"

namespace {

using namespace tarn::tools;

constexpr uint8_t kLinkRecordSelector = 0x80;

bool Write(const std::string& folder, const std::string& name, uint8_t selector, const MaterialStream& s) {
  return WriteStreamSeed(folder + "/" + name, selector, s);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_anim_record_seeds <folder>\n");
    return 2;
  }
  const std::string folder = argv[1];
  AnimSetDesc set{9, {0x200, kNoStreamId, 0x201}, {}};
  AnimSetDesc many{1, {0x200, 0x201}, uint8_t(40)};
  LinkRecordDesc plain;
  plain.first_id = 0x200;
  plain.words[0] = 1;
  LinkRecordDesc deferred;
  deferred.flags = 0xA;
  deferred.first_id = 0x200;
  deferred.second_id = 0x201;
  deferred.third_id = 0x200;
  LinkRecordDesc moded = deferred;
  moded.mode = 3;
  const bool ok = Write(folder, "set", 0, WriteAnimSet(set)) && Write(folder, "set_count_past_ids", 0, WriteAnimSet(many)) &&
                  Write(folder, "link_plain", kLinkRecordSelector, WriteLinkRecord(plain)) &&
                  Write(folder, "link_deferred", kLinkRecordSelector, WriteLinkRecord(deferred)) &&
                  Write(folder, "link_mode", kLinkRecordSelector, WriteLinkRecord(moded));
  if (!ok) std::fprintf(stderr, "make_anim_record_seeds: cannot write into %s\n", folder.c_str());
  return ok ? 0 : 1;
}
