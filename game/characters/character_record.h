// The binding that the character pass builds for one character's update; the character's own
// record is the AnimRecord.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/characters/playback/anim_record.h"
#include "game/math/types.h"
#include "game/render/node_table.h"
#include "orvix/memory/byte_order.h"

namespace tarn::characters {

using orvix::be;

struct CharacterBinding {
  be<uint32_t> game_object;
  be<uint32_t> character_record;  // AnimRecord, 0 for an object that is no character
  be<uint32_t> render_object;
  be<uint32_t> skeleton;
  be<uint32_t> skin_palette;
  be<uint32_t> bone_table;  // the skeleton's first bone record; bone i is entry i
};
static_assert(offsetof(CharacterBinding, render_object) == 8 && offsetof(CharacterBinding, bone_table) == 20);
static_assert(sizeof(CharacterBinding) == 24);

// The skeleton is the render object's mesh set's node table and a bone its node record
// (render::NodeTable, render::NodeRecord): the bone count is the node count, the bone table the
// table's first node record.
inline constexpr uint8_t kBoneParentRoot = render::kNoNode;

inline uint32_t BoneRecordAddress(uint32_t bone_table, uint32_t bone) {
  return bone_table + uint32_t(sizeof(render::NodeRecord)) * bone;
}

}  // namespace tarn::characters
