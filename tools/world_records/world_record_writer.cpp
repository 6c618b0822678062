/*
 * Object sets go to the two cursors of a MaterialStream, snapshots to one flat byte vector. The
 * loops follow the vectors' real lengths, so a count or size set in a desc changes the number
 * written but not the data behind it.
 */
#include "tools/world_records/world_record_writer.h"

namespace tarn::tools {

namespace {

void Be(std::vector<uint8_t>& out, uint32_t v, uint32_t bytes) {
  // Tests before it decrements, so the unsigned i still reaches 0: 0x1234 in two bytes gives 12,
  // 34.
  for (uint32_t i = bytes; i-- > 0;) out.push_back(uint8_t(v >> (8 * i)));
}

void Fields(std::vector<uint8_t>& out, const std::vector<SnapshotFieldDesc>& fields) {
  for (const SnapshotFieldDesc& f : fields) {
    Be(out, f.key, 4);
    Be(out, f.size.value_or(uint32_t(f.data.size())), 4);
    out.insert(out.end(), f.data.begin(), f.data.end());
  }
}

}  // namespace

MaterialStream WriteObjectSet(const ObjectSetDesc& d) {
  MaterialStream s;
  s.U16(d.count.value_or(uint16_t(d.entries.size())));
  s.U16(d.flags);
  for (const ObjectSetEntryDesc& e : d.entries) {
    s.U32(e.low).U32(e.high);
    s.words.push_back(e.id);
  }
  return s;
}

std::vector<uint8_t> WriteWorldSnapshot(const SnapshotDesc& d) {
  std::vector<uint8_t> out;
  Be(out, d.object_count.value_or(uint32_t(d.objects.size())), 4);
  for (const SnapshotObjectDesc& o : d.objects) {
    Be(out, o.id, 4);
    Be(out, o.part_count.value_or(uint8_t(o.parts.size())), 1);
    for (const SnapshotPartDesc& p : o.parts) {
      Be(out, p.id, 4);
      // Both counts come before both lists, so nothing but a_count marks where a's fields end and
      // b's begin.
      Be(out, p.a_count.value_or(uint16_t(p.a.size())), 2);
      Be(out, p.b_count.value_or(uint16_t(p.b.size())), 2);
      Fields(out, p.a);
      Fields(out, p.b);
    }
  }
  return out;
}

std::vector<uint8_t> SnapshotIds(const std::vector<uint32_t>& ids) {
  std::vector<uint8_t> out;
  for (const uint32_t id : ids) Be(out, id, 4);
  return out;
}

}  // namespace tarn::tools
