/*
 * Turns plain descriptions into byte streams, appending fields to a new stream in stored order. A
 * count goes out ahead of its items, and the items are then written from the vectors, so a count
 * set by hand changes the count byte and nothing after it. The two small-record builders instead
 * pack bytes into a record's own vector, which WriteSmallRecordList later copies out unchanged.
 */
#include "tools/level_records/param_record_writer.h"

namespace tarn::tools {

namespace {

void PutLe16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
void PutLe32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// The element type picks the stored width at compile time, so changing an array's type in a desc
// changes the layout and the factors EntryArraySize relies on.
template <typename T, size_t N>
void PutAll(MaterialStream& s, const std::array<T, N>& fields) {
  for (const T v : fields) {
    if constexpr (sizeof(T) == 1) s.U8(v);
    else if constexpr (sizeof(T) == 2) s.U16(v);
    else s.U32(v);
  }
}

}  // namespace

MaterialStream WriteParamRecord(const ParamRecordDesc& d) {
  MaterialStream s;
  s.U8(d.type);
  // A type above 3 leaves a stream of one byte and no id. Otherwise 13 bytes come before the
  // values, so type 1 with two floats takes 13 + 8 = 21.
  if (d.type > 3) return s;
  s.U32(d.word_a).U32(d.word_b).U16(d.half_a).U16(d.half_b);
  s.words.push_back(d.id);
  for (const float v : d.values) s.F32(v);
  return s;
}

MaterialStream WriteEntryArray(const EntryArrayDesc& d) {
  MaterialStream s;
  s.U8(d.entry_count.value_or(uint8_t(d.entries.size())));
  for (const EntryDesc& e : d.entries) {
    // The three counts and the flags form a four-byte head before the first item. A count is one
    // byte, so 256 items would be stored as 0.
    s.U8(e.actor_count.value_or(uint8_t(e.actors.size())));
    s.U8(e.shape_count.value_or(uint8_t(e.shapes.size())));
    s.U8(e.joint_count.value_or(uint8_t(e.joints.size())));
    s.U8(e.flags);
    for (const ActorItemDesc& a : e.actors) {
      PutAll(s, a.bytes);
      PutAll(s, a.halves);
    }
    for (const ShapeItemDesc& b : e.shapes) {
      PutAll(s, b.bytes);
      PutAll(s, b.words);
    }
    for (const JointItemDesc& c : e.joints) {
      PutAll(s, c.bytes);
      PutAll(s, c.halves_a);
      PutAll(s, c.words_a);
      PutAll(s, c.halves_b);
      PutAll(s, c.words_b);
      PutAll(s, c.halves_c);
    }
  }
  return s;
}

uint32_t EntryArraySize(const EntryArrayDesc& d) {
  uint32_t size = 1;
  for (const EntryDesc& e : d.entries) {
    // The factors are the summed array widths of each item, for a joint 4 + 12 + 60 + 4 + 12 + 8 =
    // 100. Vector sizes are used, not counts set by hand, so the result matches the bytes written
    // in either case.
    size += 4 + 16 * uint32_t(e.actors.size()) + 12 * uint32_t(e.shapes.size()) + 100 * uint32_t(e.joints.size());
  }
  return size;
}

ShapeListEntryDesc BoxShapeEntry(const std::array<float, 3>& min, const std::array<float, 3>& max) {
  ShapeListEntryDesc e;
  e.kind = 3;
  for (size_t i = 0; i < 3; ++i) {
    e.volume[i] = min[i];
    e.volume[3 + i] = max[i];
  }
  return e;
}

MaterialStream WriteShapeList(const ShapeListDesc& d) {
  MaterialStream s;
  s.U8(d.slot_count.value_or(uint8_t(d.slots.size())));
  // The slot number sits above the low three bits: 3 slots give 24, and 31 is the most that fits
  // the byte.
  s.U8(d.packed_count.value_or(uint8_t(d.slots.size() << 3)));
  for (const std::optional<ShapeListEntryDesc>& slot : d.slots) {
    // An empty slot is a single zero byte, while a filled one takes its marker and 102 bytes more.
    if (!slot) {
      s.U8(0);
      continue;
    }
    const ShapeListEntryDesc& e = *slot;
    s.U8(d.marker.value_or(1));
    s.U16(e.flags).U8(e.kind).U8(e.variant).U8(e.node).U8(e.node2).U16(e.mass).U16(e.density);
    PutAll(s, e.ids);
    for (const float f : e.volume) s.F32(f);
  }
  return s;
}

// The parts add up to the 71 bytes of a kind-1 record: 1 + 6 + 4 + 56 + 4.
SmallRecordDesc LongSmallRecord(uint8_t byte1, const std::array<uint16_t, 3>& values, const std::array<uint8_t, 4>& bytes8,
                                const std::array<uint32_t, 14>& words, const std::array<uint8_t, 4>& bytes68) {
  SmallRecordDesc r;
  r.kind = 1;
  r.rest.push_back(byte1);
  for (const uint16_t v : values) PutLe16(r.rest, v);
  r.rest.insert(r.rest.end(), bytes8.begin(), bytes8.end());
  for (const uint32_t w : words) PutLe32(r.rest, w);
  r.rest.insert(r.rest.end(), bytes68.begin(), bytes68.end());
  return r;
}

SmallRecordDesc ShortSmallRecord(uint8_t byte1, const std::array<uint16_t, 3>& values, uint32_t word) {
  SmallRecordDesc r;
  r.kind = 2;
  r.rest.push_back(byte1);
  for (const uint16_t v : values) PutLe16(r.rest, v);
  PutLe32(r.rest, word);
  return r;
}

MaterialStream WriteSmallRecordList(const SmallRecordListDesc& d) {
  MaterialStream s;
  s.U8(d.skipped);
  s.U8(d.count.value_or(uint8_t(d.records.size())));
  for (const SmallRecordDesc& r : d.records) {
    s.U8(r.kind);
    for (const uint8_t b : r.rest) s.U8(b);
  }
  return s;
}

}  // namespace tarn::tools
