// The binding that the character pass builds for one character's update, and the skeleton records
// that the evaluation reads through it; the character's own record is the AnimRecord.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/characters/playback/anim_record.h"
#include "game/math/types.h"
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

// One bone of a skeleton's bone table, as far as the evaluation reads it.
struct BoneRecord {
  uint8_t parent;  // kBoneParentRoot = attached to the root
  uint8_t unused1[3];
  math::Vec3 rest_translation;
  math::Quat first_rest_rotation;
  math::Quat reference_rotation;  // layer rotations are blended relative to it
  math::Quat second_rest_rotation;
  math::Matrix44 inverse_bind;
};
static_assert(offsetof(BoneRecord, rest_translation) == 4 && offsetof(BoneRecord, first_rest_rotation) == 16);
static_assert(offsetof(BoneRecord, reference_rotation) == 32 && offsetof(BoneRecord, second_rest_rotation) == 48);
static_assert(offsetof(BoneRecord, inverse_bind) == 64 && sizeof(BoneRecord) == 128);

inline constexpr uint8_t kBoneParentRoot = 0xFF;

// A mesh set's skeleton, as far as the evaluation reads it; its bone table is the binding's.
struct SkeletonRecord {
  uint8_t bone_count;
};

}  // namespace tarn::characters
