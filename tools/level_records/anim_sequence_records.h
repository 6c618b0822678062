// Writes animation sequences (type 0x474), sequence sets (0x462) and sequence banks (0x44C) as
// their creation routines read them: the header and the per-step bytes little-endian at the byte
// cursor, the clip, member and set ids on the id cursor. Each stream is one block of the data
// archive:
//   AnimSequenceDesc seq;
//   seq.mask0 = 1;
//   seq.steps.push_back({0x200, 2, 0, 255});
//   MaterialStream s = WriteAnimSequence(seq);
//   archive.Add(0x100, kAnimSequenceTypeCode, s.words, s.bytes);
// A count left unset follows from the contents; tests of damaged data set it to anything.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "tools/material_stream/material_stream_writer.h"

namespace tarn::tools {

inline constexpr uint16_t kAnimSequenceTypeCode = 0x0474;
inline constexpr uint16_t kAnimSequenceSetTypeCode = 0x0462;
inline constexpr uint16_t kAnimSequenceBankTypeCode = 0x044C;
inline constexpr uint8_t kAnimStepChainEnd = 255;

struct AnimSequenceStepDesc {
  uint32_t clip_id = kNoStreamId;
  uint8_t repeat = 1;  // 0 makes the sequence endless
  uint8_t step_byte = 0;
  uint8_t next = kAnimStepChainEnd;
};

// u8 n, u8 header byte, 6 bytes skipped, u32 mask words 0 and 1, then per step its repeat count,
// step byte, next index and a skipped byte; the n clip ids on the id cursor.
struct AnimSequenceDesc {
  uint8_t header_byte = 0;
  uint32_t mask0 = 0;  // sections 0 to 31
  uint32_t mask1 = 0;  // sections 32 to 63
  std::vector<AnimSequenceStepDesc> steps;
  std::optional<uint8_t> step_count;  // else the number of steps
};
MaterialStream WriteAnimSequence(const AnimSequenceDesc& d);

// u8 n, u8 header byte, u16 value; the n member ids on the id cursor (kNoStreamId: no member).
struct AnimSequenceSetDesc {
  uint8_t header_byte = 0;
  uint16_t value = 0;
  std::vector<uint32_t> member_ids;
  std::optional<uint8_t> member_count;  // else the number of ids
};
MaterialStream WriteAnimSequenceSet(const AnimSequenceSetDesc& d);

// A bank has the set's header without a header byte (u8 n, 1 byte skipped, u16 value); the n set
// ids on the id cursor (kNoStreamId: no set).
struct AnimSequenceBankDesc {
  uint16_t value = 0;
  std::vector<uint32_t> set_ids;
  std::optional<uint8_t> set_count;  // else the number of ids
};
MaterialStream WriteAnimSequenceBank(const AnimSequenceBankDesc& d);

}  // namespace tarn::tools
