#include "tools/character_records/character_record_writer.h"

#include <bit>

namespace tarn::tools {

namespace {

void U16Be(MaterialStream& s, uint16_t v) { s.U8(uint8_t(v >> 8)).U8(uint8_t(v)); }

void U32Be(MaterialStream& s, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) s.U8(uint8_t(v >> shift));
}

void F32Be(MaterialStream& s, float v) { U32Be(s, std::bit_cast<uint32_t>(v)); }

void Text(MaterialStream& s, const std::string& text) {
  for (const char c : text) s.U8(uint8_t(c));
  s.U8(0);
}

}  // namespace

MaterialStream WriteVariantSet(const VariantSetDesc& d) {
  MaterialStream s;
  U16Be(s, d.count.value_or(uint16_t(d.ids.size())));
  U16Be(s, d.reserved);
  s.words = d.ids;
  return s;
}

MaterialStream WriteSoundMixPreset(const SoundMixPresetDesc& d) {
  MaterialStream s;
  s.U8(d.flags);
  s.U8(d.second_count.value_or(uint8_t(d.second.size())));
  s.U8(d.first_count.value_or(uint8_t(d.first.size())));
  s.U8(d.third_count.value_or(uint8_t(d.third.empty() ? 0 : d.third.size() + 1)));
  for (const MixFirstDesc& e : d.first) {
    Text(s, e.name);
    F32Be(s, e.level);
    U32Be(s, e.value1);
  }
  for (const MixSecondDesc& e : d.second) {
    Text(s, e.name);
    F32Be(s, e.level);
    s.U8(e.byte3);
    U32Be(s, e.value2);
    s.U8(e.byte4);
    if (d.flags & 0x4) s.U8(e.byte5);
    if (d.flags & 0x8) s.U8(e.byte6);
  }
  for (const MixThirdDesc& e : d.third) {
    Text(s, e.name);
    s.U8(e.byte7).U8(e.byte8).U8(e.byte9);
  }
  if (d.flags & 0x1) {
    for (const float v : d.listener) F32Be(s, v);
  }
  if (d.flags & 0x2) {
    Text(s, d.first_name);
    Text(s, d.second_name);
  }
  return s;
}

MaterialStream WriteWordTable(const std::vector<uint32_t>& words) {
  MaterialStream s;
  for (const uint32_t w : words) U32Be(s, w);
  return s;
}

MaterialStream WriteSoundEvent(const SoundEventDesc& d) {
  MaterialStream s;
  s.U8(d.once).U8(d.kind).U8(d.byte10);
  s.words.push_back(d.target_id);
  s.U8(d.entry_index);
  F32Be(s, d.gain_offset);
  if (d.kind == 3) s.U8(d.bind);
  return s;
}

}  // namespace tarn::tools
