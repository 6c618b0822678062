// The scripts' view of one step of an agent's path: whether it is a corner, where on the area
// outlines it lies, and what joins it to the step after it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/math/types.h"
#include "orvix/memory/byte_order.h"

namespace tarn::areas {

// Thirteen words handed back to the script; bytes no field names are never written.
struct PathStepInfo {
  uint8_t valid;   // 1 when the index names a step
  uint8_t corner;  // 1 for a corner step
  uint8_t unwritten2[2];
  orvix::be<uint32_t> area_object;  // the step's outline object (corners)
  orvix::be<uint32_t> contour;      // own contour index, the occupant's object, or 0
  orvix::be<uint16_t> vertex;       // within the contour
  uint8_t contour_byte;             // own contour: its outline object's byte; occupant: its agent's flags
  uint8_t unwritten15[13];
  math::Vec3 edge_normal;  // of the outline edge to the next step, left of it in contour order
  uint8_t edge_flag;       // 1 when edge_tag was found
  uint8_t unwritten41;
  orvix::be<uint16_t> edge_tag;
  uint8_t paired;       // 1 when the two corners' entries are paired
  uint8_t paired_side;  // 1: found through this step's entry; 0: through the next step's
  orvix::be<uint16_t> pair_value;
  uint8_t unwritten48[4];
};
static_assert(offsetof(PathStepInfo, area_object) == 4 && offsetof(PathStepInfo, contour) == 8 &&
              offsetof(PathStepInfo, vertex) == 12 && offsetof(PathStepInfo, contour_byte) == 14 &&
              offsetof(PathStepInfo, edge_normal) == 28 && offsetof(PathStepInfo, edge_flag) == 40 &&
              offsetof(PathStepInfo, edge_tag) == 42 && offsetof(PathStepInfo, paired) == 44 &&
              offsetof(PathStepInfo, paired_side) == 45 && offsetof(PathStepInfo, pair_value) == 46);
static_assert(sizeof(PathStepInfo) == 52);

// The corner entry at a cumulative vertex of the record's outline source: the entry of the
// vertex's own contour's outline object; 0 when the contour is an occupant's or has no outline
// object, or the object lists no entry there.
uint32_t TableRecordCornerEntry(uint32_t record, uint32_t vertex);

// Fills the block at info (a PathStepInfo) for step index of the agent's path; agent 0 has none.
void AreaAgentGetPathStep(uint32_t agent, uint32_t index, uint32_t info);

}  // namespace tarn::areas
