/*
 * Merges flags into a record's flag byte, gathering a set mask and a clear mask before the single
 * write.
 */
#include "game/objects/flag_byte.h"

#include "game/core/guest_ref.h"

namespace tarn::objects {

namespace {
constexpr uint32_t kFlagByteOffset = 2;
}

void FlagByteSetExclusive(uint32_t record, uint16_t flags) {
  using Bits = RecordFlagBits;
  uint8_t set = uint8_t(flags);
  uint8_t clear = 0;
  if (set & Bits::kOwnArea) {
    clear = Bits::kSharedArea | Bits::kUnlinked;
    set |= Bits::kLinked;
  }
  if (set & Bits::kSharedArea) {
    clear |= Bits::kOwnArea | Bits::kUnlinked;
    set |= Bits::kLinked;
  }
  if (set & Bits::kUnlinked) clear |= Bits::kLinked | Bits::kOwnArea | Bits::kSharedArea;
  if (set & Bits::kLinked) clear |= Bits::kUnlinked;
  if (clear & Bits::kLinked) clear |= Bits::kOwnArea | Bits::kSharedArea;
  uint8_t& byte = core::GuestRef<uint8_t>(record + kFlagByteOffset);
  // Clearing wins over setting: byte 0x25 with flags 0x02 gets set 0x03 and clear 0x0C, and ends
  // as 0x23.
  byte = uint8_t((byte | set) & ~clear);
}

}  // namespace tarn::objects
