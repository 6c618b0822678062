// The clip record of a clip id in an animation record's bank, or in the banks of its bank set.
#pragma once

#include <cstdint>

namespace tarn::natives {

// With a bank: its clip reference id - first when the bank covers id (that reference may be 0),
// else 0; the bank set is then not consulted. With a bank set: the first of its banks that covers
// id with a non-zero reference. 0 = none.
uint32_t RangeTableLookup(uint32_t anim_record, uint16_t clip_id);
// The reference of bank for id, 0 when the bank does not cover it.
uint32_t BankClipLookup(uint32_t bank, uint16_t clip_id);

}  // namespace tarn::natives
