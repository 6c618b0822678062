// Writes the stored forms of material sets, material records and parameter blocks as the load
// stream reads them: bytes little-endian (the set's flags word big-endian) and ids in the block's
// word table. A set's stream is one block of the data archive:
//   MaterialSetDesc set;
//   set.records.push_back(record);
//   MaterialStream s = WriteMaterialSet(set);
//   archive.Add(0x100, kMaterialSetTypeCode, s.words, s.bytes);
// Sizes and counts that a desc leaves at their "computed" value follow from its contents; tests of
// damaged data set them to anything.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarn::tools {

inline constexpr uint16_t kMaterialSetTypeCode = 0x3434;
inline constexpr uint32_t kNoStreamId = 0xFFFFFFFF;

struct MaterialStream {
  std::vector<uint32_t> words;  // the id cursor's
  std::vector<uint8_t> bytes;   // the byte cursor's

  MaterialStream& U8(uint8_t v);
  MaterialStream& U16(uint16_t v);
  MaterialStream& U32(uint32_t v);
  MaterialStream& F32(float v);
  MaterialStream& Append(const MaterialStream& other);
};

// A fuzz seed of a stream-reading target: the selector byte (which reader, and in its low bits the
// number of ids), the ids little-endian, then the byte cursor's bytes; written to path, true when
// it could be.
bool WriteStreamSeed(const std::string& path, uint8_t selector, const MaterialStream& s);

// A curve as the curve reader takes it; the constant kind is enough for materials.
MaterialStream ConstantCurve(float value);

struct ParamItemDesc {
  uint8_t code = 0;
  uint8_t type = 0;   // bits 2-4 layout, bits 0-1 constant sub-type
  uint8_t count = 0;  // four-component values of a constant item
  std::vector<uint32_t> constants;      // written for layout 0, sub-types 0 to 2 (4 x count words)
  std::vector<MaterialStream> curves;   // written for layouts 1 to 4
};
// The bytes an item takes in the block: its header and its value area.
uint32_t ParamItemSize(const ParamItemDesc& item);
uint32_t ParamBlockSize(const std::vector<ParamItemDesc>& items);
MaterialStream WriteParamItems(const std::vector<ParamItemDesc>& items);

// A texture slot: its has-extra byte, the fallback and main ids on the id cursor, then the extra
// byte when there is one.
struct TextureSlotDesc {
  uint32_t fallback_id = kNoStreamId;
  uint32_t main_id = kNoStreamId;
  std::optional<uint8_t> extra;
};
MaterialStream WriteTextureSlot(const TextureSlotDesc& slot);

// A texture entry of type 0x50E1: the 8-byte header (10 with the extra value), then the levels.
inline constexpr uint16_t kTextureTypeCode = 0x50E1;
struct TextureEntryDesc {
  uint16_t width = 0, height = 0;
  uint8_t level_count = 1;  // the low six bits of the level byte
  bool compressed = false;
  uint8_t format = 0, flags = 0, kind = 0;
  std::optional<uint16_t> extra{};
  std::vector<uint8_t> data;
};
MaterialStream WriteTextureEntry(const TextureEntryDesc& entry);

struct SamplerDesc {
  uint32_t texture_id = kNoStreamId;  // the slot's fallback id
  uint8_t unit = 0, sampler_byte = 0, address = 1, filter1 = 1, filter2 = 1;
  uint32_t main_id = kNoStreamId;
};

struct ChannelDesc {
  uint8_t bytes[2] = {0, 0};
  std::vector<MaterialStream> curves;  // five
};

struct MaterialRecordDesc {
  uint8_t flags = 0;
  uint32_t material_flags = 0;
  uint8_t state56 = 0;  // written when flags has 0x10
  std::vector<std::pair<uint32_t, uint32_t>> states;
  std::vector<SamplerDesc> samplers;
  std::vector<ParamItemDesc> block1, block2;
  std::optional<uint8_t> block1_count, block2_count;  // default: the items' number
  std::optional<uint16_t> block1_size, block2_size;   // default: ParamBlockSize, 0 without items
  std::vector<ChannelDesc> channels;                  // as the flags' 0x2 and 0x4 bits ask
};
MaterialStream WriteMaterialRecord(const MaterialRecordDesc& record);

struct MaterialSetDesc {
  uint32_t base_id = kNoStreamId;
  uint8_t flags_byte = 0;  // 0x40: a flags word follows; 0x02: a resource id follows the records
  uint32_t flags_word = 0;
  uint32_t resource_id = kNoStreamId;
  std::optional<uint8_t> record_count;  // default: the records' number
  std::vector<MaterialRecordDesc> records;
};
MaterialStream WriteMaterialSet(const MaterialSetDesc& set);

}  // namespace tarn::tools
