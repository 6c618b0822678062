// Sets several skeleton nodes of a character at once, outside the request list, and rewrites all
// of the character's skinning matrices before it returns.
#pragma once

#include <cstdint>

namespace tarn::characters {

// The coordinate spaces of the lists' positions and directions.
struct NodeOrientSpace {
  static constexpr uint8_t kWorld = 0;
  static constexpr uint8_t kObject = 1;
  static constexpr uint8_t kParent = 2;
};

// set: the NodeOrientSet (its chain is the scratch, indexed by node); character: GameObject;
// nodes: count node indices (u8); axis_codes: count u16; directions, positions: count Vec3;
// request: a NodeOrientRequest with its callback set and speed 0. Listed nodes at or past the
// skeleton's node count are refused (logged) and skipped.
void NodeOrientApplyList(uint32_t set, uint32_t character, uint8_t count, uint32_t nodes,
                         uint32_t axis_codes, uint32_t directions, uint32_t positions,
                         uint8_t space, bool subtree, bool keep_normalised, uint32_t request);

}  // namespace tarn::characters
