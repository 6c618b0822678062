// Connections between touching areas: the AreaConnection record, the edge records of an area's
// link tables, the partner lookup, the approach point beside a connection's edge and the list of
// an area's connections that tells whether one leads straight into a given area.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/math/types.h"
#include "orvix/memory/byte_order.h"

namespace tarn::areas {

// AreaConnection::flags.
struct ConnectionBits {
  static constexpr uint16_t kStandsForPassage = 0x0001;  // else its partner stands for it in lists
  static constexpr uint16_t kMergeMarkA = 0x0002;
  static constexpr uint16_t kMergeMarkB = 0x0004;
};

struct AreaConnection {
  orvix::be<uint16_t> other_first;  // the stretch in the other area's outline; the partner key
  orvix::be<uint16_t> other_second;
  orvix::be<uint16_t> own_first;    // the stretch in the owning area's outline
  orvix::be<uint16_t> own_second;
  math::Vec3 first_point;
  math::Vec3 second_point;
  orvix::be<uint32_t> first_link;   // link record of the passage, or the object bound when read
  orvix::be<uint32_t> second_link;
  orvix::be<uint32_t> partner;      // the matching connection of the other area, 0 until looked up
  orvix::be<uint16_t> flags;        // ConnectionBits
  uint8_t padding46[2];
  orvix::be<uint32_t> other_side;   // the link table whose area is on the other side (objects::GetOwnerLink)
  orvix::be<uint32_t> area;         // the owning TableRecord
};
static_assert(offsetof(AreaConnection, own_first) == 4 && offsetof(AreaConnection, first_point) == 8 &&
              offsetof(AreaConnection, second_point) == 20 && offsetof(AreaConnection, first_link) == 32 &&
              offsetof(AreaConnection, partner) == 40 && offsetof(AreaConnection, flags) == 44 &&
              offsetof(AreaConnection, other_side) == 48 && offsetof(AreaConnection, area) == 52);
static_assert(sizeof(AreaConnection) == 56);

// Element of the chain list that AreaChainSearch fills.
struct ChainListElement {
  orvix::be<uint32_t> connection;
  uint8_t leads_to_target;
  uint8_t padding5[3];
};
static_assert(sizeof(ChainListElement) == 8);

// The edge record of the edge of area that starts at vertex, from the link table of its polygon;
// 0 for a polygon without a link table (an obstacle's) and a vertex in no polygon.
uint32_t AreaEdgeLink(uint32_t area, uint32_t vertex);
// Caches at +40 the first connection of the other area whose own first vertex is this one's
// other first vertex, or 0.
void ConnectionFindPartner(uint32_t connection);
// The point beside the connection's edge: at the edge fraction, pushed off along the blended vertex
// rays. False, out untouched, when the connection's vertices lie outside its area's outline.
bool ConnectionApproachPoint(uint32_t connection, math::Vec3* out);
// Appends to chain (an empty AreaVector of ChainListElements) one element per connection of area;
// 1 when one of them leads straight into target. A push the heap refuses ends the search with the
// elements appended so far.
uint8_t AreaChainSearch(uint32_t chain, uint32_t target, uint32_t area);

}  // namespace tarn::areas
