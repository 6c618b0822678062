// The sample disc's data archive ("Brumo.big"): entry 0 is the world controller's record, which
// names the start world; the start world is a world header that names nothing else.
#pragma once

#include <cstdint>
#include <vector>

namespace tarn::tools {

inline constexpr uint16_t kSampleControllerKind = 0x5DC0;  // the world controller record
inline constexpr uint16_t kSampleWorldKind = 0x5DF2;       // a world
inline constexpr uint32_t kSampleControllerId = 0x0000C001;
inline constexpr uint32_t kSampleStartWorldId = 0x00005001;
inline constexpr uint32_t kNoSampleId = 0xFFFFFFFF;

// The controller record's words, in the order the reader takes them.
struct SampleControllerRecord {
  uint32_t word_a = 0;
  uint32_t start_world_id = kSampleStartWorldId;
  uint32_t linked_id = kNoSampleId;
  uint32_t optional_id = kNoSampleId;
  uint32_t word_c = 0;
};

// What a test may change in the sample archive: the controller's words, the start world's kind and
// whether the world comes first (then entry 0 is the world, not the controller).
struct SampleArchiveDesc {
  SampleControllerRecord controller;
  uint16_t world_kind = kSampleWorldKind;
  bool world_first = false;
};

std::vector<uint8_t> SampleArchive(const SampleArchiveDesc& d = {});

}  // namespace tarn::tools
