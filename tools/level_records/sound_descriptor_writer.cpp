/*
 * Serialises a sound descriptor as a fixed head followed by parts that depend on the format word.
 * The writer returns as soon as a format or switch byte rules out the rest, so the order of the
 * checks is part of the layout.
 */
#include "tools/level_records/sound_descriptor_writer.h"

namespace tarn::tools {

namespace {
constexpr uint32_t kFormatBare = 0xFFFFFFFF;
constexpr uint32_t kFormatValue = 1;
constexpr uint32_t kFormatObjects = 2;
}  // namespace

MaterialStream WriteSoundRecord(const SoundRecordDesc& r) {
  MaterialStream s;
  s.U32(r.sound_id).F32(r.params[0]).F32(r.params[1]).F32(r.params[3]).F32(r.params[2]);
  return s;
}

MaterialStream WriteSoundDescriptor(const SoundDescriptorDesc& d) {
  MaterialStream s;
  s.U8(d.index);
  for (char c : d.name) s.U8(uint8_t(c));
  s.U8(0);
  s.Append(WriteSoundRecord(d.main));
  s.U8(d.sound_a).U8(d.sound_b);
  s.U32(d.format).U32(d.extra_count.value_or(uint32_t(d.extras.size())));
  // This must come before the >= tests below, which 0xFFFFFFFF would pass. The extra count is
  // already out, but no extras follow it.
  if (d.format == kFormatBare) return s;
  s.words.push_back(d.request_id);
  s.F32(d.request_second).U8(d.request_a).U8(d.request_b).F32(d.request_first).F32(d.request_third);
  for (const SoundExtraDesc& e : d.extras) s.Append(WriteSoundRecord(e.record)).F32(e.delay);
  if (d.format >= kFormatValue) s.U32(d.word).F32(d.value);
  if (d.format < kFormatObjects) return s;
  s.U8(d.object_list);
  if (d.object_list == 0) return s;
  s.U8(d.suppress);
  if (d.suppress != 0) return s;
  s.U32(d.object_count.value_or(uint32_t(d.object_ids.size())));
  // These ids land after the request id in the word table.
  for (uint32_t id : d.object_ids) s.words.push_back(id);
  return s;
}

}  // namespace tarn::tools
