// The renderer's nine effect lists: their build from the frame's effect objects, and their draw
// under the common effect set-up (blend, shader, sampler 0, view-projection in vertex registers 4
// to 7) whose four saved states are given back after the list.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/render/saved_render_states.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

// An item of an effect list (an effect part): its third word is the effect object that is drawn.
struct EffectListItem {
  orvix::be<uint32_t> words[2];
  orvix::be<uint32_t> effect;
};
static_assert(offsetof(EffectListItem, effect) == 8 && sizeof(EffectListItem) == 12);

inline constexpr uint32_t kVsRegEffectViewProjection = 4;  // four registers
inline constexpr uint32_t kEffectSampler = 0;
// Saved by the set-up and given back by the tear-down, in this order.
inline constexpr uint32_t kEffectSavedStates[] = {48, 60, 312, 96};
// Lists below this are drawn item by item through the camera; the others as batches.
inline constexpr uint32_t kFirstBatchEffectList = 4;
// States 56 and 184 as the camera-drawn lists have them, saved around those lists.
inline constexpr uint32_t kEffectKindState = 56;
inline constexpr uint32_t kEffectKindValue = 0;
inline constexpr uint32_t kEffectCameraState = 184;
inline constexpr uint32_t kEffectCameraValue = 1;
// The state-76 value of list k: 7 when k has bit 0x2, else 1.
inline constexpr uint32_t kEffectBlendBit = 0x2;
inline constexpr uint32_t kEffectBlendWithBit = 7;
inline constexpr uint32_t kEffectBlendWithoutBit = 1;

constexpr uint32_t EffectListBlend(uint32_t k) {
  return (k & kEffectBlendBit) != 0 ? kEffectBlendWithBit : kEffectBlendWithoutBit;
}

// The effect set-up: saves 48, 60, 312 and 96 into saved, sets 48 = 0, 60 = 1, 96 = 0, 72 = 6 and
// 76 = blend, binds the effect shader (0 without one), sets sampler 0's states and uploads the
// renderer's viewProjectionT. The tear-down gives the four states back.
void EffectSetUp(uint32_t renderer, uint32_t blend, SavedRenderStates& saved);
void EffectTearDown(SavedRenderStates& saved);

// The effect (the part's third word) of item i of effect list k; false past the list's count or
// storage, or for a null item.
bool EffectListEffect(uint32_t renderer, uint32_t k, uint32_t i, uint32_t& effect);

// Draws effect list k (0 to 8) when it is not empty, under the set-up with EffectListBlend(k):
// lists below 4 item by item through the camera with 56 and 184 saved around them, the others
// through BatchTransformUpdate. The flag passed on is k & 1. A list past the nine is refused
// (logged).
void EffectListDrawBlended(uint32_t renderer, uint32_t k);

// Draws one effect through the renderer's camera inside the caller's set-up: records its call.
void EffectDrawWithCamera(uint32_t renderer, uint32_t effect, uint32_t flag);

// Empties the nine lists, then files every part of each effect object under its kind. A part of
// a kind past the lists is not filed (logged once); a list that cannot grow drops the part.
void EffectListsBuild(uint32_t renderer);

}  // namespace tarn::render
