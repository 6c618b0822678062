// Writes a game object's record (registered type 0x1C2F) as its creation routine reads it: the
// header, then one block per bit of the type word in the routine's order, then the placement data
// and variant arrays. A desc names the blocks' contents; blocks whose bit is not set are not
// written. An instance names its source as its template: template mode writes what a template-mode
// load reads (the object becomes a tracked instance of the source, which gets the placement
// entry). Template mode writes what a template-mode load reads: the blocks of the template-cleared
// bits keep their sizes, but no variant arrays follow the placement data.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "tools/data_archive/instance_streams.h"
#include "tools/material_stream/material_stream_writer.h"

namespace tarn::tools {

inline constexpr uint16_t kGameObjectTypeCode = 0x1C2F;

// A stored render object: its format word, flags (none of those that add fields: the held byte,
// the fade, the extra record and the part buffers), level, light mask and mesh set id.
struct EngineBlockDesc {
  uint32_t format = 0;
  uint32_t flags = 0;
  uint16_t level = 0;
  uint16_t light_mask = 0;
  uint32_t id = kNoStreamId;
};

// The composite block: the object's instance data, its child objects (each a game object record
// of its own) and its counted records (whose link lists name the link elements), all by id.
struct CompositeDesc {
  uint8_t flags = 0;
  uint32_t data_word = 0;
  std::vector<uint32_t> child_ids;
  std::vector<uint32_t> record_ids;
};

// An object's lighting record as stored (big-endian, 101 bytes): its flag byte (0x08: it carries
// a colour; low two bits: the range mode), colour word (0xAARRGGBB), range, light parameter and
// intensity, the point it is lit at and the six light-cube vectors (x, y, z).
struct LightingRecordDesc {
  uint8_t flags = 0;
  uint32_t colour = 0;
  float range = 0.0f, light_param = 0.0f, intensity = 0.0f;
  std::array<float, 3> lit_point{};
  std::array<std::array<float, 3>, 6> vectors{};
};
inline constexpr uint8_t kLoadFlagCarriesLighting = 0x04;

struct GameObjectDesc {
  bool template_mode = false;
  uint32_t exclusion = 0;
  uint32_t type = 0;
  uint16_t state = 0;
  uint8_t load_flags = 0;
  uint32_t template_id = kNoStreamId;
  std::vector<float> transform;  // 3 or 16 floats, by the transform bits (zeros when short)
  uint32_t resource_id = kNoStreamId;       // 0x80
  EngineBlockDesc engine;                   // 0x8
  std::optional<LightingRecordDesc> lighting;  // with 0x8: after its block, and kLoadFlagCarriesLighting set
  uint32_t anim_id = kNoStreamId;           // 0x10
  std::vector<uint8_t> typed_record;        // 0x4000: the typed record's bytes as they stand
  std::vector<uint8_t> script_block{0, 0};  // 0x1000: the component set's bytes and ids as they stand
  std::vector<uint32_t> script_ids;
  std::array<uint8_t, 43> instance_entry{}; // 0x400000: the instance entry's head
  uint32_t physics_side_id = kNoStreamId;   // 0x800
  uint32_t owner_id = kNoStreamId;          // 0x20
  std::array<float, 6> box{};               // bounds: lower and upper corner
  std::array<float, 19> oriented{};         // 0x40000000: matrix and vector
  uint16_t param_half = 0;                  // 0x400
  std::array<uint8_t, 4> param_bytes{};
  uint8_t bound_flag = 0;
  uint32_t bound_id = kNoStreamId;          // written when bound_flag is 1
  uint32_t agent_word = 0, agent_bits = 0;  // 0x40000; bit 31 of each adds an id, a kind mask and flags
  uint32_t agent_id = kNoStreamId;
  uint16_t agent_kind = 0, agent_flags = 0;
  std::array<uint32_t, 2> sound_ids{kNoStreamId, kNoStreamId};  // 0x800000: the emitter's two records
  std::array<float, 3> sound_tuning{};      // and its tuning
  CompositeDesc composite;                  // 0x2000000
  uint32_t factory_list = 0;                // 0x10000: 1 or 2 read the layer in that version
  InstanceLayerStream factory_layer;
  uint32_t mesh_id = kNoStreamId;           // 0x20000
  uint8_t value_byte = 0;
  uint32_t parts_id = kNoStreamId;          // 0x10000000
  std::vector<uint32_t> mask_ids;           // 0x2000
  uint8_t kind_byte56 = 0, kind_byte57 = 0; // 0x80000000
  uint8_t start_variant = 0;                // placement data (type bit 0x8)
  uint8_t variant_byte = 0;
  std::vector<EngineBlockDesc> variant_engines;  // (count - 1) in full mode
  std::vector<uint32_t> variant_ids;             // (count - 1) with 0x20 and bit 7 of the variant byte
};

MaterialStream WriteGameObject(const GameObjectDesc& d);

}  // namespace tarn::tools
