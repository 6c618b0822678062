// Writes the character side's loaded records as their loaders read them: variant sets (kind
// 0x0DF4: two big-endian u16 values, the records' ids on the id cursor), sound mix presets
// (0x4D2E: bytes, zero-terminated names and big-endian words), 64-word tables (0x56EC, big-endian)
// and sound event records (0x4E90: bytes, the target's id on the id cursor, a big-endian gain);
// and the sound cues: script cues (0x3690), object sound cues (0x5A90) and cue sets (0x4E81), bytes
// and big-endian words with their ids on the id cursor.
//   VariantSetDesc d;
//   d.ids = {0x200, 0x201};
//   MaterialStream s = WriteVariantSet(d);
//   archive.Add(0x100, kVariantSetTypeCode, s.words, s.bytes);
// Counts a desc leaves unset follow from its contents; tests of damaged data set them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/material_stream/material_stream_writer.h"

namespace tarn::tools {

inline constexpr uint16_t kVariantSetTypeCode = 0x0DF4;
inline constexpr uint16_t kSoundMixPresetTypeCode = 0x4D2E;
inline constexpr uint16_t kWordTableTypeCode = 0x56EC;
inline constexpr uint16_t kSoundEventTypeCode = 0x4E90;
inline constexpr uint16_t kSoundCueScriptTypeCode = 0x3690;
inline constexpr uint16_t kSoundCueObjectTypeCode = 0x5A90;
inline constexpr uint16_t kSoundCueSetTypeCode = 0x4E81;

struct VariantSetDesc {
  std::vector<uint32_t> ids;
  std::optional<uint16_t> count{};
  uint16_t reserved = 0;
};

struct MixFirstDesc {
  std::string name;
  float level = 0.0f;
  uint32_t value1 = 0;
};
struct MixSecondDesc {
  std::string name;
  float level = 0.0f;
  uint8_t byte3 = 0;
  uint32_t value2 = 0;
  uint8_t byte4 = 0;
  uint8_t byte5 = 0;  // written when the flags have bit 2
  uint8_t byte6 = 0;  // written when the flags have bit 3
};
struct MixThirdDesc {
  std::string name;
  uint8_t byte7 = 0, byte8 = 0, byte9 = 0;
};

// Third entries are written from entry 1 on, as the loader reads them; third[0] stands for entry 1.
struct SoundMixPresetDesc {
  uint8_t flags = 0;
  std::vector<MixFirstDesc> first;
  std::vector<MixSecondDesc> second;
  std::vector<MixThirdDesc> third;
  std::optional<uint8_t> first_count, second_count, third_count;
  std::array<float, 4> listener{};  // written when the flags have bit 0
  std::string first_name, second_name;  // written when the flags have bit 1
};

struct SoundEventDesc {
  uint8_t once = 0;
  uint8_t kind = 3;
  uint8_t byte10 = 0;
  uint32_t target_id = kNoStreamId;
  uint8_t entry_index = 0;
  float gain_offset = 0.0f;
  uint8_t bind = 0;  // written when the kind is 3
};

struct SoundCueScriptDesc {
  uint8_t one_shot = 0;
  uint8_t kind = 4;
  uint8_t event = 0;
  uint32_t request_id = kNoStreamId;  // a level set (19896)
  uint8_t request_a = 0, request_b = 0;
  std::array<float, 3> values{};
};

// Kind 5 writes override values 3 to 5, the parameter object's id and the version; kind 2 the
// three values only; other kinds neither. The version (kind 5's, else 2) decides the tail.
struct SoundCueObjectDesc {
  uint8_t one_shot = 0;
  uint8_t kind = 5;
  uint8_t event = 0;
  uint32_t object_id = kNoStreamId;
  std::array<float, 7> overrides{};
  uint8_t override_mask = 0;
  uint32_t parameters_id = kNoStreamId;
  uint32_t version = 2;
  float start_value = 0.0f;
  uint8_t start_byte = 0;
};

struct SoundCueSetDesc {
  std::vector<uint32_t> member_ids;
  std::optional<uint8_t> count{};
};

MaterialStream WriteVariantSet(const VariantSetDesc& d);
MaterialStream WriteSoundMixPreset(const SoundMixPresetDesc& d);
MaterialStream WriteWordTable(const std::vector<uint32_t>& words);
MaterialStream WriteSoundEvent(const SoundEventDesc& d);
MaterialStream WriteSoundCueScript(const SoundCueScriptDesc& d);
MaterialStream WriteSoundCueObject(const SoundCueObjectDesc& d);
MaterialStream WriteSoundCueSet(const SoundCueSetDesc& d);

}  // namespace tarn::tools
