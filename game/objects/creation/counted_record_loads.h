// The creation routines of three registered record types: the counted area-membership record with
// its bound objects, entries and area (0x395C), the pair record binding two objects (0xAC5C) and
// the reference-array record (0x3268). Counts are the data's; one that the rest of the block
// cannot hold (bytes or ids) refuses the record (0, logged) before anything is bound.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::core {
class LoadStream;
}

namespace tarn::objects {

using orvix::be;

inline constexpr uint16_t kCountedRecord40Kind = 0x395C;
inline constexpr uint16_t kPairRecordKind = 0xAC5C;
inline constexpr uint16_t kRefArrayRecordKind = 0x3268;

// The serialized sizes: the header of a counted record (K, L, then flags, value byte and skip),
// one entry block, the pair record's data.
inline constexpr uint32_t kCountedRecordCountsSize = 4;
inline constexpr uint32_t kCountedRecordTailSize = 6;
inline constexpr uint32_t kCountedRecordEntryBlockSize = 12;
inline constexpr uint32_t kPairRecordDataSize = 14;

struct PairRecord {
  be<uint16_t> count;
  be<uint16_t> value;
  be<uint32_t> first;
  be<uint32_t> second;
};
static_assert(offsetof(PairRecord, value) == 2 && offsetof(PairRecord, first) == 4);
static_assert(offsetof(PairRecord, second) == 8 && sizeof(PairRecord) == 12);

// Set by every counted-record creation; cleared by no routine here.
extern bridge::PlacedGuestGlobal<uint8_t> g_loader_flag;

uint32_t CountedRecord40Load(uint32_t node, uint32_t context);
// One entry block and its id: the entry, or 0 when its object cannot be bound (the block and the
// id are consumed all the same).
uint32_t CountedRecordLinkRead(core::LoadStream& s);
uint32_t PairRecordLoad(uint32_t node, uint32_t context);
// 12 zero bytes.
uint32_t PairRecordCreate();
uint32_t RefArrayRecordLoad(uint32_t node, uint32_t context);

}  // namespace tarn::objects
