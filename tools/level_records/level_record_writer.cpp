/*
 * Each writer fills a stream whose bytes and ids are read by separate cursors, so only the order
 * within each cursor matters. AddLevelRecord then hands both to the archive as one resource.
 */
#include "tools/level_records/level_record_writer.h"

namespace tarn::tools {

namespace {
constexpr uint32_t kEntrySkippedBytes = 8;
constexpr uint32_t kCountedSkippedBytes = 4;
constexpr uint32_t kPairSkippedBytes = 12;

void Zeros(MaterialStream& s, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) s.U8(0);
}
}  // namespace

uint32_t AddLevelRecord(DataArchiveWriter& archive, uint32_t id, uint16_t type, const MaterialStream& record) {
  return archive.Add(id, type, record.words, record.bytes);
}

MaterialStream WriteCountedRecord(const CountedRecordDesc& d) {
  MaterialStream s;
  s.U16(d.object_count.value_or(uint16_t(d.objects.size())));
  s.U16(d.entry_count.value_or(uint16_t(d.entries.size())));
  // This replaces the whole id table, so it must come before the entries, the area and the area id
  // add theirs.
  s.words = d.objects;
  for (const CountedEntryDesc& e : d.entries) {
    s.U16(e.first).U16(e.second);
    Zeros(s, kEntrySkippedBytes);
    s.words.push_back(e.object_id);
  }
  s.U8(d.flags).U8(d.value);
  Zeros(s, kCountedSkippedBytes);
  // The flags are written as given and not derived from these optionals; the caller keeps the two
  // in step.
  if (d.area) {
    const AreaBlock b = WriteAreaBlock(*d.area);
    s.bytes.insert(s.bytes.end(), b.payload.begin(), b.payload.end());
    s.words.insert(s.words.end(), b.words.begin(), b.words.end());
  }
  if ((d.flags & 0x04) != 0) s.words.push_back(d.area_id);
  if (d.word) s.U32(*d.word);
  if (d.mask) s.U16(*d.mask);
  return s;
}

MaterialStream WritePairRecord(const PairRecordDesc& d) {
  MaterialStream s;
  s.U16(d.value);
  Zeros(s, kPairSkippedBytes);
  s.words = {d.first_id, d.second_id};
  return s;
}

MaterialStream WriteRefArrayRecord(const RefArrayRecordDesc& d) {
  MaterialStream s;
  s.U8(d.count.value_or(uint8_t(d.ids.size())));
  s.words = d.ids;
  // The flag directly follows the count in the bytes: two ids with flag 1 give 02 01.
  s.U8(d.flag);
  return s;
}

}  // namespace tarn::tools
