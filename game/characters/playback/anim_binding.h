// AnimBinding: the references that evaluating one character's animation needs, gathered from its
// game object into a caller-owned record (usually on the guest stack) before the pass, the
// playback-record rebuild, the node-orientation driver or a native starts.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::characters {

using orvix::be;

struct AnimBinding {
  be<uint32_t> game_object;       // the GameObject, or 0
  be<uint32_t> character_record;  // its AnimRecord, 0 for an object that is no character
  be<uint32_t> render_object;
  be<uint32_t> skeleton;      // the node table of the render object's mesh set
  be<uint32_t> skin_palette;  // the skinning matrices: the node matrices of the render object's pose
  be<uint32_t> bone_table;    // the skeleton's first node record; bone i is entry i
};
static_assert(offsetof(AnimBinding, character_record) == 4 && offsetof(AnimBinding, render_object) == 8);
static_assert(offsetof(AnimBinding, skeleton) == 12 && offsetof(AnimBinding, skin_palette) == 16);
static_assert(offsetof(AnimBinding, bone_table) == 20 && sizeof(AnimBinding) == 24);

// Fills the binding at binding for object (0 allowed). Without an animation record the later
// fields are 0; without a render object the last three keep what the caller's record held. flag
// is 1 from every caller and not read.
void AnimBindingFill(uint32_t binding, uint32_t object, uint32_t flag);

}  // namespace tarn::characters
