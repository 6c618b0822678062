// Writes sequence parts (type 0x474) and sequences (0x462) as their creation routines read them:
// the header and the per-step bytes little-endian at the byte cursor, the clip and part ids on the
// id cursor. Each stream is one block of the data archive:
//   AnimSequencePartDesc part;
//   part.mask0 = 1;
//   part.steps.push_back({0x200, 2, 0, 255});
//   MaterialStream s = WriteAnimSequencePart(part);
//   archive.Add(0x100, kAnimSequencePartTypeCode, s.words, s.bytes);
// The sets that list sequences (0x44C) are tools/anim_records/'s WriteAnimSet.
// A count left unset follows from the contents; tests of damaged data set it to anything.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "tools/material_stream/material_stream_writer.h"

namespace tarn::tools {

inline constexpr uint16_t kAnimSequencePartTypeCode = 0x0474;
// The sequences' type is tools/anim_records/'s kAnimSequenceTypeCode (0x462).
inline constexpr uint8_t kAnimStepChainEnd = 255;

struct AnimSequencePartStepDesc {
  uint32_t clip_id = kNoStreamId;
  uint8_t repeat = 1;  // 0 makes the sequence endless
  uint8_t step_byte = 0;
  uint8_t next = kAnimStepChainEnd;
};

// u8 n, u8 header byte, 6 bytes skipped, u32 mask words 0 and 1, then per step its repeat count,
// step byte, next index and a skipped byte; the n clip ids on the id cursor.
struct AnimSequencePartDesc {
  uint8_t header_byte = 0;
  uint32_t mask0 = 0;  // sections 0 to 31
  uint32_t mask1 = 0;  // sections 32 to 63
  std::vector<AnimSequencePartStepDesc> steps;
  std::optional<uint8_t> step_count;  // else the number of steps
};
MaterialStream WriteAnimSequencePart(const AnimSequencePartDesc& d);

// u8 n, u8 header byte, u16 value; the n part ids on the id cursor (kNoStreamId: no part).
struct AnimSequenceDesc {
  uint8_t header_byte = 0;
  uint16_t value = 0;
  std::vector<uint32_t> part_ids;
  std::optional<uint8_t> part_count{};  // else the number of ids
};
MaterialStream WriteAnimSequence(const AnimSequenceDesc& d);

}  // namespace tarn::tools
