// The renderer's nine effect draw groups: their sort from the frame's visible parts objects, the
// draw of groups 0 to 7 under the common effect set-up (blend, shader, sampler 0, view-projection
// in vertex registers 4 to 7) whose four saved states are given back after the group, and the two
// draws of a part: its sprites from the particle rings, or one mesh instance per particle.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/render/effects/particle_system.h"
#include "game/render/effects/particle_vertices.h"
#include "game/render/saved_render_states.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

// An item of an effect group (a PartRecord): its third word is the ParticleSystem that is drawn.
struct EffectListItem {
  orvix::be<uint32_t> words[2];
  orvix::be<uint32_t> effect;
};
static_assert(offsetof(EffectListItem, effect) == 8 && sizeof(EffectListItem) == 12);

inline constexpr uint32_t kVsRegEffectViewProjection = 4;  // four registers
inline constexpr uint32_t kVsRegSpriteConstants = 9;       // two registers
inline constexpr uint32_t kEffectSampler = 0;
// Saved by the set-up and given back by the tear-down, in this order.
inline constexpr uint32_t kEffectSavedStates[] = {48, 60, 312, 96};
// Groups below this are drawn as sprites; the others as mesh instances.
inline constexpr uint32_t kFirstBatchEffectList = 4;
// Groups EffectGroupDraw draws; the last group collects the trail parts, drawn elsewhere.
inline constexpr uint32_t kDrawnEffectGroups = 8;
inline constexpr uint32_t kTrailEffectGroup = 8;
// States 56 and 184 as the sprite groups have them, saved around those groups.
inline constexpr uint32_t kEffectKindState = 56;
inline constexpr uint32_t kEffectKindValue = 0;
inline constexpr uint32_t kEffectCameraState = 184;
inline constexpr uint32_t kEffectCameraValue = 1;
// The state-76 value of group k: 7 when k has bit 0x2, else 1.
inline constexpr uint32_t kEffectBlendBit = 0x2;
inline constexpr uint32_t kEffectBlendWithBit = 7;
inline constexpr uint32_t kEffectBlendWithoutBit = 1;

// The bits of a group index of a particle system part.
struct EffectGroupBits {
  static constexpr uint32_t kOdd = 0x1;    // the instance's PartsObjectFlagBits::kRemap
  static constexpr uint32_t kBlend = 0x2;  // the definition's draw_blend is not 0
  static constexpr uint32_t kMesh = 0x4;   // the definition's layout is not kParticleLayoutPlain
};
// Cleared on every instance by each sort.
inline constexpr uint16_t kEffectInstanceSortedBit = 0x40;
// The sprite draw's scale of a system's size factor.
inline constexpr float kSpriteSizeScale = 1.0f;

constexpr uint32_t EffectListBlend(uint32_t k) {
  return (k & kEffectBlendBit) != 0 ? kEffectBlendWithBit : kEffectBlendWithoutBit;
}
constexpr uint32_t EffectGroupIndex(bool odd, uint8_t draw_blend, uint8_t layout) {
  return (odd ? EffectGroupBits::kOdd : 0u) | (draw_blend != 0 ? EffectGroupBits::kBlend : 0u) |
         (layout != kParticleLayoutPlain ? EffectGroupBits::kMesh : 0u);
}

// The effect set-up: saves 48, 60, 312 and 96 into saved, sets 48 = 0, 60 = 1, 96 = 0, 72 = 6 and
// 76 = blend, binds the effect shader (0 without one), sets sampler 0's states and uploads the
// renderer's viewProjectionT. The tear-down gives the four states back.
void EffectSetUp(uint32_t renderer, uint32_t blend, SavedRenderStates& saved);
void EffectTearDown(SavedRenderStates& saved);

// The effect (the part's third word) of item i of effect group k; false past the group's count or
// storage, or for a null item or effect.
bool EffectListEffect(uint32_t renderer, uint32_t k, uint32_t i, uint32_t& effect);

// Empties the nine groups, then files the active parts of every parts object of the renderer's
// effect_objects whose position lies inside the six planes of view_math (the main view's): a
// particle system with particles, a definition and a block goes to EffectGroupIndex, a trail with
// blocks to the trail group. Each visible instance is updated by the HUD step first when that is
// above 0. Without view_math nothing is filed (logged once); an instance without a transform is
// passed over (logged once).
void EffectGroupsSort(uint32_t renderer);

// Draws group k (0 to 7) when it is not empty, under the set-up with EffectListBlend(k): groups
// below 4 as sprites with 56 and 184 saved around them, the others through BatchTransformUpdate.
// The odd-group flag passed on is k & 1. Any other group is refused (logged once).
void EffectGroupDraw(uint32_t renderer, uint32_t k);

// Draws one particle system's sprites inside the caller's set-up: its quads written into the
// rings, then EffectSpriteRangesDraw of what was written.
void EffectSpritesDraw(uint32_t renderer, uint32_t system, uint32_t odd);
// The draws of a written range: the definition's texture on sampler 0, then a point list from the
// point ring and a triangle list from the quad ring, each with its constants, format and stride
// when its count is not 0. A ring buffer missing or past the table draws nothing of that list.
void EffectSpriteRangesDraw(uint32_t renderer, uint32_t system, uint32_t odd, const ParticleDrawRecord& ranges);

// Draws one instance of a mesh part (a material's kind-2 MeshPart) placed by the Matrix44 at
// matrix: its buffers and declaration, matrix × view to the node registers, then each sub-mesh
// with every ready material of its material set (the default set for a slot past the part's).
void EffectMeshDraw(uint32_t mesh, uint32_t matrix);

}  // namespace tarn::render
