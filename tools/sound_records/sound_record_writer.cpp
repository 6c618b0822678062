/*
 * Serializes the sound record descs into a MaterialStream through chained calls. The order of
 * those calls is the format: no field carries a tag, so moving one shifts what a reader takes for
 * the rest.
 */
#include "tools/sound_records/sound_record_writer.h"

#include <bit>

namespace tarn::tools {

namespace {

// Goes byte by byte to put the high byte first: -1.0f is 0xBF800000 and is written as BF 80 00 00.
void F32Be(MaterialStream& s, float v) {
  const uint32_t bits = std::bit_cast<uint32_t>(v);
  for (int shift = 24; shift >= 0; shift -= 8) s.U8(uint8_t(bits >> shift));
}

// The stream has f28 before f24; the order is not that of the names.
void Group(MaterialStream& s, const StreamItemGroupDesc& g) { s.U32(g.word8).F32(g.f16).F32(g.f20).F32(g.f28).F32(g.f24); }

}  // namespace

MaterialStream WriteSoundLevelSet(const SoundLevelSetDesc& d) {
  MaterialStream s;
  // Each count has one byte, so it can describe at most 255 values.
  s.U8(uint8_t(d.first_values.size())).U8(uint8_t(d.levels.size()));
  for (const float v : d.first_values) F32Be(s, v);
  for (const float v : d.levels) F32Be(s, v);
  s.U8(d.layer).U32(0).U8(d.format);
  if (d.format == 1) s.U8(d.exclusive);
  return s;
}

MaterialStream WriteStreamRecord264(const StreamRecord264Desc& d) {
  MaterialStream s;
  s.U32(d.flags);
  for (const uint8_t b : d.bytes14) s.U8(b);
  // The item count is followed by f112 and f116 before the first group.
  s.F32(d.f20).F32(d.f24).U32(d.item_count.value_or(uint32_t(d.items.size()))).F32(d.f112).F32(d.f116);
  for (const StreamItemGroupDesc& g : d.items) Group(s, g);
  Group(s, d.extra);
  s.U8(d.byte56).U8(d.byte48).F32(d.f120).F32(d.f124).U32(d.word128);
  if (d.flags & 0x1) s.F32(d.f132).U8(d.byte18);
  return s;
}

MaterialStream WriteStreamRecord168(const StreamRecord168Desc& d) {
  MaterialStream s;
  s.U8(d.byte28).F32(d.f8).F32(d.f12).F32(d.f20).F32(d.f16).U8(d.byte24);
  s.U8(d.item_count.value_or(uint8_t(d.items.size())));
  for (const SoundDescriptorDesc& item : d.items) s.Append(WriteSoundDescriptor(item));
  return s;
}

}  // namespace tarn::tools
