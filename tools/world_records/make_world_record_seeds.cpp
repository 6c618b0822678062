// Writes the seeds of the world records' fuzz target into a folder: the selector byte (bit 0: a
// snapshot, bit 1: no world loaded), the number of ids, the ids little-endian, then the payload.
//   make_world_record_seeds tools/fuzz/corpus/world_records_fuzz
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tools/world_records/world_record_writer.h"

namespace {

using namespace tarn::tools;

bool Seed(const std::string& path, uint8_t selector, const std::vector<uint32_t>& ids,
          const std::vector<uint8_t>& payload) {
  // The count takes one byte, so ids may hold at most 255.
  std::vector<uint8_t> out{selector, uint8_t(ids.size())};
  for (const uint32_t w : ids) {
    // Low byte first, unlike the snapshot payload: 0x10 goes out as 10 00 00 00.
    for (int b = 0; b < 4; ++b) out.push_back(uint8_t(w >> (8 * b)));
  }
  out.insert(out.end(), payload.begin(), payload.end());
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
  // If the folder does not exist the open fails, the write does nothing and this gives false.
  return bool(f);
}

// Splits the stream's two cursors: its words become the seed's ids, its bytes the payload.
bool SetSeed(const std::string& path, uint8_t selector, const ObjectSetDesc& d) {
  const MaterialStream s = WriteObjectSet(d);
  return Seed(path, selector, s.words, s.bytes);
}

ObjectSetEntryDesc Entry(uint32_t low, uint32_t high, uint32_t id) {
  ObjectSetEntryDesc e;
  e.low = low;
  e.high = high;
  e.id = id;
  return e;
}

SnapshotFieldDesc Field(uint32_t key, std::vector<uint8_t> data) {
  SnapshotFieldDesc f;
  f.key = key;
  f.data = std::move(data);
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_world_record_seeds <folder>\n");
    return 2;
  }
  const std::string folder = std::string(argv[1]) + "/";
  ObjectSetDesc set;
  set.flags = 3;
  // In turn: section 0; section 36 (bit 4 of the high word); all 64 sections without an id;
  // sections 0 and 32 under an id already used.
  set.entries = {Entry(1, 0, 0x10), Entry(0, 1u << 4, 0x11), Entry(~0u, ~0u, kNoStreamId), Entry(1, 1, 0x10)};
  ObjectSetDesc oversized = set;
  // Four entries still follow the count of 129, as the writer loops over the vector.
  oversized.count = 129;

  SnapshotPartDesc part;
  part.id = 0x20;
  // Field 2 is a list of two ids, eight bytes: 00 00 00 11 00 00 09 99.
  part.a = {Field(1, {1, 2, 3, 4, 5, 6, 7, 8}), Field(2, SnapshotIds({0x11, 0x999}))};
  part.b = {Field(1, {9, 9, 9, 9, 9, 9, 9, 9}), Field(7, {1})};
  SnapshotPartDesc resized = part;
  // Key 1 now has four bytes instead of eight; its size follows the data, so the record stays well
  // formed.
  resized.a = {Field(1, {1, 2, 3, 4})};
  SnapshotDesc snapshot;
  // Object 0x11 holds two parts of the same id, 0x20, which differ in the size of field 1.
  snapshot.objects = {{0x10, {part}, {}}, {0x11, {resized, part}, {}}, {0x555, {part}, {}}};
  SnapshotDesc counted_past = snapshot;
  // Just the two counts change; the bytes behind them equal those of the plain snapshot.
  counted_past.objects[0].parts[0].a_count = 0xFFFF;
  counted_past.object_count = 0xFFFFFFFF;

  // Stops at the first seed that fails, leaving the later ones unwritten.
  const bool ok = SetSeed(folder + "object_set", 0, set) && SetSeed(folder + "object_set_no_world", 2, set) &&
                  SetSeed(folder + "object_set_oversized", 0, oversized) &&
                  Seed(folder + "snapshot", 1, {}, WriteWorldSnapshot(snapshot)) &&
                  Seed(folder + "snapshot_counted_past", 1, {}, WriteWorldSnapshot(counted_past)) &&
                  Seed(folder + "snapshot_empty", 1, {}, WriteWorldSnapshot({}));
  if (!ok) std::fprintf(stderr, "make_world_record_seeds: cannot write into %s\n", folder.c_str());
  return ok ? 0 : 1;
}
