// Writes the world's records as their readers take them:
// - object sets (kind 0x3C4B): a u16 entry count and a u16 flag word, then per entry its two
//   section-mask words, little-endian on the byte cursor; the entries' object ids on the id cursor:
//     ObjectSetDesc d;
//     d.entries.push_back({.low = 0x1, .id = 0x7001});
//     MaterialStream s = WriteObjectSet(d);
//     archive.Add(0x800, kObjectSetTypeCode, s.words, s.bytes);
// - world snapshots, big-endian, as a save stores them behind its own block:
//     SnapshotDesc snap;
//     snap.objects.push_back({.id = 0x7001, .parts = {{.id = 0x500, .a = {{.key = 7, .data = {0, 0, 0, 5}}}}}});
//     std::vector<uint8_t> bytes = WriteWorldSnapshot(snap);
// Counts and sizes a desc leaves unset follow from its contents; tests of damaged data set them.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "tools/material_stream/material_stream_writer.h"

namespace tarn::tools {

inline constexpr uint16_t kObjectSetTypeCode = 0x3C4B;

struct ObjectSetEntryDesc {
  uint32_t low = 0;   // sections 0 to 31
  uint32_t high = 0;  // sections 32 to 63
  uint32_t id = kNoStreamId;
};
struct ObjectSetDesc {
  uint16_t flags = 0;
  std::vector<ObjectSetEntryDesc> entries;
  std::optional<uint16_t> count;
};
MaterialStream WriteObjectSet(const ObjectSetDesc& d);

struct SnapshotFieldDesc {
  uint32_t key = 0;
  std::vector<uint8_t> data;  // a reference field's: its ids, big-endian
  std::optional<uint32_t> size;
};
struct SnapshotPartDesc {
  uint32_t id = kNoStreamId;
  std::vector<SnapshotFieldDesc> a, b;
  std::optional<uint16_t> a_count, b_count;
};
struct SnapshotObjectDesc {
  uint32_t id = kNoStreamId;
  std::vector<SnapshotPartDesc> parts;
  std::optional<uint8_t> part_count;
};
struct SnapshotDesc {
  std::vector<SnapshotObjectDesc> objects;
  std::optional<uint32_t> object_count;
};
std::vector<uint8_t> WriteWorldSnapshot(const SnapshotDesc& d);
// The big-endian bytes of an id list, for a reference field's data.
std::vector<uint8_t> SnapshotIds(const std::vector<uint32_t>& ids);

}  // namespace tarn::tools
