// The flag byte (+2) of the records whose area link sits at +24 (link tables and counted records):
// 0x02 the link is the record's own area, 0x04 it is an enclosing record whose area is shared,
// 0x01 goes with either, 0x08 excludes all three; 0x20 and 0x40 are per-instance bits.
#pragma once

#include <cstdint>

namespace tarn::objects {

struct RecordFlagBits {
  static constexpr uint8_t kLinked = 0x01;
  static constexpr uint8_t kOwnArea = 0x02;
  static constexpr uint8_t kSharedArea = 0x04;
  static constexpr uint8_t kUnlinked = 0x08;
};

// Sets flags (low 8 bits) in the record's flag byte and clears the bits they exclude.
void FlagByteSetExclusive(uint32_t record, uint16_t flags);

}  // namespace tarn::objects
