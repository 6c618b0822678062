// Stored effect-template definitions (type 4724) of versions 0 to 21, as the template reader takes
// them: little-endian words, key arrays as KeyArrayStream writes them, and the ids of the render
// object in the block's word table. Fields are named by their offset in the template record.
//   EffectTemplateDesc d;
//   d.version = 21;
//   d.tracks[offsetof(render::BatchSource, array196)] = KeyArrayOf(1, 3, {...});
//   d.words[offsetof(render::BatchSource, stored_slot_count)] = 40;
//   d.children.push_back({.present = 1, .id = 0x501});
//   AddEffectTemplate(archive, 0x500, d);
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "tools/particle_data/key_array_stream.h"

namespace tarn::tools {

class DataArchiveWriter;

inline constexpr uint16_t kEffectTemplateType = 4724;
inline constexpr uint32_t kEffectTemplateRenderObjectBit = 0x80000000;
// The id that the effect template fuzz target's seeds name as their render object: the target
// makes a resident object of it.
inline constexpr uint32_t kEffectSeedRenderObject = 0x1234;

struct EffectTemplateChildDesc {
  uint32_t flags = 0;
  KeyArrayDesc track_a, track_b;  // an empty array when not given
  uint32_t present = 0;           // nonzero: an id follows
  uint32_t id = 0;
};

struct EffectTemplateDesc {
  uint32_t version = 21;
  // The render object's id, in the word table, with the header's bit 31.
  std::optional<uint32_t> render_object_id;
  std::vector<std::array<uint32_t, 6>> param_records;
  std::optional<int32_t> param_count;  // the stored count when it is not param_records.size()
  std::map<uint32_t, KeyArrayDesc> tracks;  // by the key array's offset; absent: no keys
  std::map<uint32_t, uint32_t> words;       // by the field's offset (768 to 770: one word each); absent: 0
  uint32_t word_after_292 = 0;              // 0xFFFFFFFF: one more word follows it
  std::vector<EffectTemplateChildDesc> children;
  std::optional<int32_t> child_count;  // the stored count when it is not children.size()
  uint32_t skip_word = 0;              // what the words read past hold
};

struct EffectTemplateData {
  std::vector<uint8_t> bytes;
  std::vector<uint32_t> ids;  // the word table
};

EffectTemplateData EffectTemplateDefinition(const EffectTemplateDesc& desc);
// Adds the definition as a type-4724 resource; its element number.
uint32_t AddEffectTemplate(DataArchiveWriter& archive, uint32_t id, const EffectTemplateDesc& desc);

}  // namespace tarn::tools
