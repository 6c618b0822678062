// The link tables of an area (one per base polygon, TableRecord::link_tables): counted records of
// the level data that list the edge records of their polygon's edges in vertex order and the link
// records that join their corners to the corners of neighbouring link tables. The corners are game
// objects whose extension's counted record is the link table they belong to.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/core/short_array.h"
#include "game/objects/counted_record40.h"
#include "orvix/memory/byte_order.h"

namespace tarn::areas {

// LinkTable::flags, as objects::FlagByteSetExclusive keeps them.
struct LinkTableBits {
  static constexpr uint8_t kOwnArea = 0x02;     // area_link is the table's own TableRecord
  static constexpr uint8_t kSharedArea = 0x04;  // area_link is an enclosing table whose area it shares
  static constexpr uint8_t kUpdated = 0x40;     // set by the per-frame update
};

// The counted record of the object code, whose entries are the edge records and parts the link
// records.
using LinkTable = objects::CountedRecord40;

// EdgeRecord::flags.
inline constexpr uint8_t kEdgeInConnection = 0x02;

struct EdgeRecord {
  orvix::be<uint16_t> word0;
  uint8_t flags;
  uint8_t byte3;
  orvix::be<uint32_t> word4;
  orvix::be<uint32_t> end;  // the corner object at the edge's first vertex
};
static_assert(offsetof(EdgeRecord, flags) == 2 && offsetof(EdgeRecord, end) == 8);

// LinkRecord::flags.
inline constexpr uint8_t kLinkActive = 0x02;

struct LinkRecord {
  orvix::be<uint16_t> word0;
  uint8_t flags;
  uint8_t byte3;
  orvix::be<uint32_t> end_a;  // corner objects
  orvix::be<uint32_t> end_b;
};
static_assert(offsetof(LinkRecord, flags) == 2 && offsetof(LinkRecord, end_a) == 4 && offsetof(LinkRecord, end_b) == 8);

// The link table that the corner object end belongs to (its extension's counted record), or 0.
uint32_t CornerLinkTable(uint32_t end);

}  // namespace tarn::areas
