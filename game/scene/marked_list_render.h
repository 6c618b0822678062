// The marked-element pass: the elements of marked scene entries (the renderer's marked-element
// list), drawn once more for one mark kind under fixed stencil, blend and write states, with the
// mark's own vertex and pixel constants. The list is left as it is.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::scene {

// The mark kind whose colour is one of the two special colours, or kNoSpecialMarkKind; kept by
// the render engine core.
extern bridge::PlacedGuestGlobal<orvix::be<int32_t>> g_special_mark_kind;
inline constexpr int32_t kNoSpecialMarkKind = -1;
extern bridge::PlacedGuestGlobal<orvix::be<float>> g_mark_param;  // markParam
// The built-in material the marked elements are drawn with (builtinMaterialA), 0 for none.
extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_mark_material;

inline constexpr float kSpecialKindScale = 2.0f;
inline constexpr uint32_t kVsRegMarkParams = 117;
inline constexpr uint32_t kPsRegMarkColour = 2;

// Draws the records of the marked-element list whose entry has mark kind `kind` (1 to 3).
void MarkedListRender(uint32_t renderer, uint32_t kind);

}  // namespace tarn::scene
