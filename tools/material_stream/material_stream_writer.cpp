/*
 * Builds streams on two separate cursors: ids go to words, the other values to bytes, where U16,
 * U32 and F32 all come down to U8 calls, low byte first. Small writers return a stream and larger
 * ones splice it in with Append, which joins both halves, so ids and bytes each keep the order of
 * the parts. Explicit counts and sizes in a desc replace the computed ones without changing the
 * contents that follow.
 */
#include "tools/material_stream/material_stream_writer.h"

#include <bit>
#include <fstream>

namespace tarn::tools {

bool WriteStreamSeed(const std::string& path, uint8_t selector, const MaterialStream& s) {
  // The number of ids is ORed into the selector, so it must fit in the bits the selector leaves
  // clear: 0x40 with three ids gives 0x43.
  std::vector<uint8_t> out{uint8_t(selector | s.words.size())};
  for (const uint32_t w : s.words) {
    for (int b = 0; b < 4; ++b) out.push_back(uint8_t(w >> (8 * b)));
  }
  out.insert(out.end(), s.bytes.begin(), s.bytes.end());
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
  return bool(f);
}

namespace {

constexpr uint32_t kItemHeaderSize = 4;
constexpr uint32_t kBlockHeaderSize = 4;
constexpr uint32_t kCurveRecordSize = 8;
constexpr uint32_t kVectorSize = 16;
constexpr uint32_t kNoValuesSubType = 3;

uint32_t Layout(uint8_t type) { return (type >> 2) & 7; }

}  // namespace

MaterialStream& MaterialStream::U8(uint8_t v) {
  bytes.push_back(v);
  return *this;
}
MaterialStream& MaterialStream::U16(uint16_t v) { return U8(uint8_t(v)).U8(uint8_t(v >> 8)); }
MaterialStream& MaterialStream::U32(uint32_t v) { return U16(uint16_t(v)).U16(uint16_t(v >> 16)); }
MaterialStream& MaterialStream::F32(float v) { return U32(std::bit_cast<uint32_t>(v)); }
MaterialStream& MaterialStream::Append(const MaterialStream& other) {
  words.insert(words.end(), other.words.begin(), other.words.end());
  bytes.insert(bytes.end(), other.bytes.begin(), other.bytes.end());
  return *this;
}

MaterialStream ConstantCurve(float value) {
  MaterialStream s;
  s.U32(0).F32(value);
  return s;
}

// This is the item's size in the block, not its stream length. Layout 2 takes 4 + 8 * 2 = 20;
// layout 0 with count 3 takes 4 + 16 * 3 = 52. Layouts 5 to 7 are sized like layout 0, though
// WriteParamItems stores just three header bytes for them.
uint32_t ParamItemSize(const ParamItemDesc& item) {
  const uint32_t layout = Layout(item.type);
  return kItemHeaderSize + (layout >= 1 && layout <= 4 ? kCurveRecordSize * layout : kVectorSize * item.count);
}

uint32_t ParamBlockSize(const std::vector<ParamItemDesc>& items) {
  uint32_t size = kBlockHeaderSize;
  for (const ParamItemDesc& item : items) size += ParamItemSize(item);
  return size;
}

MaterialStream WriteParamItems(const std::vector<ParamItemDesc>& items) {
  MaterialStream s;
  for (const ParamItemDesc& item : items) {
    s.U8(item.code).U8(item.type).U8(item.count);
    const uint32_t layout = Layout(item.type);
    if (layout == 0 && (item.type & 3) != kNoValuesSubType) {
      // The count byte decides how many words follow, four per vector: missing constants are
      // filled with 0 and surplus ones dropped, so the stream agrees with the count.
      for (uint32_t i = 0; i < 4u * item.count; ++i) s.U32(i < item.constants.size() ? item.constants[i] : 0);
    } else if (layout >= 1 && layout <= 4) {
      for (uint32_t i = 0; i < layout; ++i) s.Append(i < item.curves.size() ? item.curves[i] : ConstantCurve(0));
    }
  }
  return s;
}

MaterialStream WriteTextureSlot(const TextureSlotDesc& slot) {
  MaterialStream s;
  s.U8(slot.extra.has_value() ? 1 : 0);
  s.words.push_back(slot.fallback_id);
  s.words.push_back(slot.main_id);
  if (slot.extra) s.U8(*slot.extra);
  return s;
}

MaterialStream WriteTextureEntry(const TextureEntryDesc& e) {
  constexpr uint8_t kHasExtra = 0x40, kCompressed = 0x80, kLevelMask = 0x3F;
  MaterialStream s;
  // The mask keeps a large level count out of the two flag bits: 10 levels with an extra value and
  // compression give 0x0A | 0x40 | 0x80 = 0xCA.
  const uint8_t levels = uint8_t((e.level_count & kLevelMask) | (e.extra ? kHasExtra : 0) | (e.compressed ? kCompressed : 0));
  s.U16(e.width).U16(e.height).U8(levels).U8(e.format).U8(e.flags).U8(e.kind);
  if (e.extra) s.U16(*e.extra);
  s.bytes.insert(s.bytes.end(), e.data.begin(), e.data.end());
  return s;
}

MaterialStream WriteMaterialRecord(const MaterialRecordDesc& r) {
  MaterialStream s;
  const uint8_t count1 = r.block1_count.value_or(uint8_t(r.block1.size()));
  const uint8_t count2 = r.block2_count.value_or(uint8_t(r.block2.size()));
  // A block without items has size 0, not the 4 that ParamBlockSize gives for a bare header.
  const uint16_t size1 = r.block1_size.value_or(r.block1.empty() ? 0 : uint16_t(ParamBlockSize(r.block1)));
  const uint16_t size2 = r.block2_size.value_or(r.block2.empty() ? 0 : uint16_t(ParamBlockSize(r.block2)));
  s.U8(r.flags).U32(r.material_flags).U8(uint8_t(r.states.size())).U8(uint8_t(r.samplers.size()));
  s.U8(count1).U8(count2).U16(size1).U16(size2);
  if (r.flags & 0x10) s.U8(r.state56);
  for (const auto& [state, value] : r.states) s.U32(state).U32(value);
  for (const SamplerDesc& sampler : r.samplers) {
    // The empty third member means no extra value, so the slot is a 0 byte plus two ids, with
    // texture_id in the fallback place.
    s.Append(WriteTextureSlot({sampler.texture_id, sampler.main_id, {}}));
    s.U8(sampler.unit).U8(sampler.sampler_byte).U8(sampler.address).U8(sampler.filter1).U8(sampler.filter2);
  }
  s.Append(WriteParamItems(r.block1)).Append(WriteParamItems(r.block2));
  // The flags are not consulted here, so the caller must supply as many channels as they ask for.
  for (const ChannelDesc& channel : r.channels) {
    s.U8(channel.bytes[0]).U8(channel.bytes[1]);
    for (uint32_t i = 0; i < 5; ++i) s.Append(i < channel.curves.size() ? channel.curves[i] : ConstantCurve(0));
  }
  return s;
}

MaterialStream WriteMaterialSet(const MaterialSetDesc& set) {
  MaterialStream s;
  s.U8(set.record_count.value_or(uint8_t(set.records.size())));
  s.words.push_back(set.base_id);
  s.U8(set.flags_byte);
  if (set.flags_byte & 0x40) {
    // Stored in the guest's order.
    for (int shift = 24; shift >= 0; shift -= 8) s.U8(uint8_t(set.flags_word >> shift));
  }
  for (const MaterialRecordDesc& record : set.records) s.Append(WriteMaterialRecord(record));
  // Pushed after the records, so it follows every sampler id on the id cursor.
  if (set.flags_byte & 0x02) s.words.push_back(set.resource_id);
  return s;
}

}  // namespace tarn::tools
