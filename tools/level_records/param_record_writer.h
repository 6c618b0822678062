// Writes the stored forms of typed parameter records (kind 0x40C5), entry arrays (kind 0x4113),
// collision shape lists (kind 0x0C6D) and small-record lists (kind 0x04B6) as their loaders read
// them: bytes little-endian, ids in the block's word table. Each stream is one block of the data archive:
//   ParamRecordDesc p;
//   p.type = 1;
//   p.values = {1.0f, 2.0f};
//   MaterialStream s = WriteParamRecord(p);
//   archive.Add(0x100, kParamRecordTypeCode, s.words, s.bytes);
// Counts follow from a desc's contents unless set: tests of damaged data set them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "tools/material_stream/material_stream_writer.h"

namespace tarn::tools {

inline constexpr uint16_t kParamRecordTypeCode = 0x40C5;
inline constexpr uint16_t kEntryArrayTypeCode = 0x4113;
inline constexpr uint16_t kSmallRecordListTypeCode = 0x04B6;
inline constexpr uint16_t kShapeListTypeCode = 0x0C6D;

struct ParamRecordDesc {
  uint8_t type = 0;  // 0 to 3; any other is written with nothing after it
  uint32_t word_a = 0;
  uint32_t word_b = 0;
  uint16_t half_a = 0;
  uint16_t half_b = 0;
  uint32_t id = kNoStreamId;
  std::vector<float> values;  // 0, 2, 4 or 6 by the type, written as given
};
MaterialStream WriteParamRecord(const ParamRecordDesc& d);

// Items as raw stored fields: the leading bytes, then the wider fields in stream order.
struct ActorItemDesc {
  std::array<uint8_t, 6> bytes{};
  std::array<uint16_t, 5> halves{};
};
struct ShapeItemDesc {
  std::array<uint8_t, 4> bytes{};
  std::array<uint32_t, 2> words{};
};
struct JointItemDesc {
  std::array<uint8_t, 4> bytes{};
  std::array<uint16_t, 6> halves_a{};
  std::array<uint32_t, 15> words_a{};
  std::array<uint16_t, 2> halves_b{};
  std::array<uint32_t, 3> words_b{};
  std::array<uint16_t, 4> halves_c{};
};
struct EntryDesc {
  uint8_t flags = 0;
  std::vector<ActorItemDesc> actors;
  std::vector<ShapeItemDesc> shapes;
  std::vector<JointItemDesc> joints;
  std::optional<uint8_t> actor_count, shape_count, joint_count;  // else the items'
};
struct EntryArrayDesc {
  std::vector<EntryDesc> entries;
  std::optional<uint8_t> entry_count;  // else the entries'
};
MaterialStream WriteEntryArray(const EntryArrayDesc& d);
// The bytes a written entry array takes: 1 + the sum of 4 + 16a + 12b + 100c.
uint32_t EntryArraySize(const EntryArrayDesc& d);

// A collision volume of a shape list: flags, kind and nodes as the game's ShapeEntry has them, mass
// and density as half-precision bits (1.0 each by default), and the volume's 19 words by kind.
struct ShapeListEntryDesc {
  uint16_t flags = 0;
  uint8_t kind = 6;
  uint8_t variant = 0xFF;
  uint8_t node = 0;
  uint8_t node2 = 0;
  uint16_t mass = 0x3C00;
  uint16_t density = 0x3C00;
  std::array<uint16_t, 8> ids{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
  std::array<float, 19> volume{};
};
// An axis-aligned box volume (kind 3) from its two corners.
ShapeListEntryDesc BoxShapeEntry(const std::array<float, 3>& min, const std::array<float, 3>& max);
struct ShapeListDesc {
  std::vector<std::optional<ShapeListEntryDesc>> slots;  // an empty optional is an empty slot
  std::optional<uint8_t> slot_count;                     // else the slots'
  std::optional<uint8_t> packed_count;                   // else every slot, shifted by 3
  std::optional<uint8_t> marker;                         // the marker of every entry, else 1
};
MaterialStream WriteShapeList(const ShapeListDesc& d);

// A small record: its kind and the bytes after the kind byte, as stored (71 for kind 1, 11 for
// kind 2; any length is written as given).
struct SmallRecordDesc {
  uint8_t kind = 2;
  std::vector<uint8_t> rest;
};
// A kind-1 or kind-2 record with the given fields, in the stored (little-endian) order.
SmallRecordDesc LongSmallRecord(uint8_t byte1, const std::array<uint16_t, 3>& values, const std::array<uint8_t, 4>& bytes8,
                                const std::array<uint32_t, 14>& words, const std::array<uint8_t, 4>& bytes68);
SmallRecordDesc ShortSmallRecord(uint8_t byte1, const std::array<uint16_t, 3>& values, uint32_t word);
struct SmallRecordListDesc {
  uint8_t skipped = 0;
  std::vector<SmallRecordDesc> records;
  std::optional<uint8_t> count;  // else the records'
};
MaterialStream WriteSmallRecordList(const SmallRecordListDesc& d);

}  // namespace tarn::tools
