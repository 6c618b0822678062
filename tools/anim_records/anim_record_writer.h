// Writes animation sets (registered kind 1100) and link records as their readers take them from
// the load stream: a set's u8 sequence count, u16 value and a skipped byte at the byte cursor,
// its sequence ids on the id cursor; a link record's first id, three words and flags, then the
// second id (flag 0x2) and the mode byte with the third id (flag 0x8).
//   AnimSetDesc set{7, {0x200, kNoStreamId}};
//   MaterialStream s = WriteAnimSet(set);
//   archive.Add(0x100, kAnimSetTypeCode, s.words, s.bytes);
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "tools/material_stream/material_stream_writer.h"

namespace tarn::tools {

inline constexpr uint16_t kAnimSetTypeCode = 1100;
inline constexpr uint16_t kAnimSequenceTypeCode = 1122;

struct AnimSetDesc {
  uint16_t value = 0;
  std::vector<uint32_t> sequence_ids;  // kNoStreamId: an empty slot
  std::optional<uint8_t> sequence_count;  // else the number of ids
};

MaterialStream WriteAnimSet(const AnimSetDesc& d);

struct LinkRecordDesc {
  uint32_t flags = 0;
  uint32_t words[3] = {};
  uint32_t first_id = kNoStreamId;
  uint32_t second_id = kNoStreamId;  // written with flag 0x2
  uint8_t mode = 0;                  // written with flag 0x8, with the third id
  uint32_t third_id = kNoStreamId;
};

MaterialStream WriteLinkRecord(const LinkRecordDesc& d);

}  // namespace tarn::tools
