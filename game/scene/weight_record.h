// The weight record of a scene entry (its fifth word) as the scene draws read it: the render
// object's pose record under the draw code's names, and the six-byte records of its unit list,
// which the draws read as blend sets and as slot runs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/render/pose_record.h"
#include "orvix/memory/byte_order.h"

namespace tarn::scene {

// node_count counts node_matrices, the palette matrices the skin palettes' slot bytes index;
// part_slots counts part_matrices (the node matrices of the draws, one per node) and part_weights
// (the node weight table, its weight_product the node's weight); units, unit_count of them, are
// the blend table and the slot entries.
using WeightRecord = render::PoseRecord;

// One unit. A blend-set header has a = its MeshPart number within one variant and c = its target
// count; its targets follow it, each with a = first block, c = second block and its weight. A slot
// run's first entry has a = its node (kSlotListEnd ends the list) and c = the further entries.
struct BlendRecord {
  uint8_t a = 0;
  uint8_t b = 0;
  uint8_t c = 0;
  uint8_t d = 0;
  orvix::be<int16_t> weight = 0;  // fixed point
};
static_assert(offsetof(BlendRecord, weight) == 4 && sizeof(BlendRecord) == render::kPoseUnitSize);
inline constexpr uint8_t kSlotListEnd = 0xFF;
inline constexpr uint8_t kNoBlendSet = 0xFF;

}  // namespace tarn::scene
