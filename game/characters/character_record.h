// The skeleton as the character pass reads it; the binding of one update is the AnimBinding and
// the character's own record the AnimRecord.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/characters/playback/anim_binding.h"
#include "game/characters/playback/anim_record.h"
#include "game/math/types.h"
#include "game/render/node_table.h"
#include "orvix/memory/byte_order.h"

namespace tarn::characters {

using orvix::be;

// The skeleton is the render object's mesh set's node table and a bone its node record
// (render::NodeTable, render::NodeRecord): the bone count is the node count, the bone table the
// table's first node record.
inline constexpr uint8_t kBoneParentRoot = render::kNoNode;

inline uint32_t BoneRecordAddress(uint32_t bone_table, uint32_t bone) {
  return bone_table + uint32_t(sizeof(render::NodeRecord)) * bone;
}

}  // namespace tarn::characters
