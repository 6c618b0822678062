// Writes the stored form of sound descriptors (the entries of a sound set) as their reader takes
// them: bytes little-endian, the request's and the listed objects' ids in the word table. The
// format word chooses the fields written after the extra count:
//   SoundDescriptorDesc d;
//   d.format = 2;
//   d.extras.push_back({});
//   MaterialStream s = WriteSoundDescriptor(d);
// Counts follow from a desc's contents unless set: tests of damaged data set them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/material_stream/material_stream_writer.h"

namespace tarn::tools {

struct SoundRecordDesc {
  uint32_t sound_id = 0xFFFFFFFF;
  float params[4] = {0, 0, 0, 0};  // first to fourth parameter (stored first, second, fourth, third)
};

struct SoundExtraDesc {
  SoundRecordDesc record;
  float delay = 0;
};

struct SoundDescriptorDesc {
  uint8_t index = 0;
  std::string name = "cue";
  SoundRecordDesc main;
  uint8_t sound_a = 0;
  uint8_t sound_b = 0;
  uint32_t format = 0;  // 0xFFFFFFFF, 0, 1, or 2 and above
  std::optional<uint32_t> extra_count;  // written as given; else extras.size()
  uint32_t request_id = kNoStreamId;
  uint8_t request_a = 0;
  uint8_t request_b = 0;
  float request_first = 0;
  float request_second = 0;
  float request_third = 0;
  std::vector<SoundExtraDesc> extras;  // written for every format but 0xFFFFFFFF
  uint32_t word = 0;                   // format 1 and above
  float value = 0;
  uint8_t object_list = 0;  // format 2 and above
  uint8_t suppress = 0;
  std::optional<uint32_t> object_count;  // written as given; else object_ids.size()
  std::vector<uint32_t> object_ids;
};

MaterialStream WriteSoundRecord(const SoundRecordDesc& r);
MaterialStream WriteSoundDescriptor(const SoundDescriptorDesc& d);

}  // namespace tarn::tools
