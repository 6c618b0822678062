// The scripts' area-edge query: every listed placement item becomes its edge cursor and the
// reversed cursor, and those that pass the collection's test are handed out, 84 bytes each.
#pragma once

#include <cstdint>

namespace tarn::areas {

// The facing test of a cursor at cursor: 0 when the directions to its previous and next vertex
// (A to B, A to V) lie within the cone limit of each other and the next one points against the
// edge vector N; 1 otherwise, and 1 when either neighbour is as good as at the cursor's point.
uint32_t AreaResultFacing(uint32_t cursor);

// Writes the public part of every accepted cursor (the item's own first, then its reversal) to
// out, one after the other, and answers how many; candidates is an AreaVector of PlacementItems,
// read no further than its capacity. out must have room for two per listed item.
uint32_t AreaQueryCollect(uint32_t out, uint32_t candidates);

}  // namespace tarn::areas
