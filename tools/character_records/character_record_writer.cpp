/*
 * Serialises variant sets, sound mix presets, word tables, sound events and sound cues into
 * material streams. Multi-byte values are split into bytes high end first, while ids are pushed
 * whole onto the stream's words. Flags, kinds and versions written early decide which later fields
 * follow, so field order must not change.
 */
#include "tools/character_records/character_record_writer.h"

#include <bit>

namespace tarn::tools {

namespace {

void U16Be(MaterialStream& s, uint16_t v) { s.U8(uint8_t(v >> 8)).U8(uint8_t(v)); }

void U32Be(MaterialStream& s, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) s.U8(uint8_t(v >> shift));
}

void F32Be(MaterialStream& s, float v) { U32Be(s, std::bit_cast<uint32_t>(v)); }

// The zero byte marks the end, so a name containing a zero would read back shorter and shift what
// follows.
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
  // The second list's count comes before the first's, though the first list's entries are written
  // first.
  s.U8(d.second_count.value_or(uint8_t(d.second.size())));
  s.U8(d.first_count.value_or(uint8_t(d.first.size())));
  // Counts entry 0, which is not written: two entries give 3, and an empty list gives 0.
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
  // The record is 9 bytes for kind 3 and 8 for others.
  if (d.kind == 3) s.U8(d.bind);
  return s;
}

MaterialStream WriteSoundCueScript(const SoundCueScriptDesc& d) {
  MaterialStream s;
  s.U8(d.one_shot).U8(d.kind).U8(d.event);
  s.words.push_back(d.request_id);
  s.U8(d.request_a).U8(d.request_b);
  for (const float v : d.values) F32Be(s, v);
  return s;
}

MaterialStream WriteSoundCueObject(const SoundCueObjectDesc& d) {
  MaterialStream s;
  s.U8(d.one_shot).U8(d.kind).U8(d.event);
  s.words.push_back(d.object_id);
  for (int i = 0; i < 3; ++i) F32Be(s, d.overrides[i]);
  s.U8(d.override_mask);
  // Kinds other than 5 write no version but take the full tail of version 2.
  uint32_t version = 2;
  if (d.kind == 2 || d.kind == 5) {
    for (int i = 3; i < 6; ++i) F32Be(s, d.overrides[i]);
  }
  if (d.kind == 5) {
    s.words.push_back(d.parameters_id);
    U32Be(s, d.version);
    version = d.version;
  }
  // Version 0 writes no tail, 1 just this float, and 2 or more also the start value and byte: 4 or
  // 9 bytes.
  if (version != 0) F32Be(s, d.overrides[6]);
  if (version >= 2) {
    F32Be(s, d.start_value);
    s.U8(d.start_byte);
  }
  return s;
}

MaterialStream WriteSoundCueSet(const SoundCueSetDesc& d) {
  MaterialStream s;
  s.U8(d.count.value_or(uint8_t(d.member_ids.size())));
  for (const uint32_t id : d.member_ids) s.words.push_back(id);
  return s;
}

}  // namespace tarn::tools
