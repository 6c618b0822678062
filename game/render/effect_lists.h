// The renderer's nine effect lists: filled from the frame's effect objects by part kind, and drawn
// under the effect shader, the even lists by RenderScene and the odd ones by the scene draw pass.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::render {

// An item of an effect list: its third word is the effect object that is drawn.
struct EffectListItem {
  orvix::be<uint32_t> words[2];
  orvix::be<uint32_t> effect;
};
static_assert(offsetof(EffectListItem, effect) == 8 && sizeof(EffectListItem) == 12);

inline constexpr uint32_t kFirstBatchEffectList = 4;  // lists from here on draw through BatchTransformUpdate

// Empties the nine lists and sorts the parts of every effect object of the frame into them.
void EffectListsBuild(uint32_t renderer);
// Draws effect list k (0 to 7); nothing for an empty list.
void EffectListDrawBlended(uint32_t renderer, uint32_t k);
// Draws one effect object through the renderer's camera, inside the caller's effect set-up.
void EffectDrawWithCamera(uint32_t renderer, uint32_t effect, uint32_t flag);

}  // namespace tarn::render
