// What the scene entry draws share: the draw-parameter vector, the ambient bit of key word A, the
// entry's blend-factor test, and the translucent-node path of the rigid and skinned entry draws.
#pragma once

#include <cstdint>
#include <cstddef>

#include "game/render/render_object.h"
#include "game/render/renderer.h"

namespace tarn::scene {

struct SubMesh;

// SceneRenderer::blend_weights 4 to 7 are the draw-parameter vector; the second is the opacity.
inline constexpr uint32_t kDrawParamsFirst = 4;
inline constexpr uint32_t kDrawParamsOpacity = 5;
inline uint32_t DrawParamsAddress(uint32_t renderer) {
  return renderer + uint32_t(offsetof(render::SceneRenderer, blend_weights)) + 4 * kDrawParamsFirst;
}

// The blend mask of a node or record without blend set, in all four components.
inline constexpr float kNeutralBlendMask = 0.0f;

// Game data: an entry's blend factor (RenderObject::weight) times the scale; reaching the special
// threshold draws a special element at once, reaching the blend threshold draws unblended.
inline constexpr float kBlendFactorScale = 1.0f / 255.0f;
inline constexpr float kSpecialElementThreshold = 0.5f;
inline constexpr float kBlendFactorThreshold = 0.999f;

// WorldColourRecord::fade bit that, with SceneEntryFlags::kAmbientKey, sets kAmbientKeyBit.
inline constexpr uint8_t kAmbientKeyFlag = 0x8;
inline constexpr uint32_t kAmbientKeyBit = 0x08000000;  // key word A

// The renderer's object_param for the entry: batch_draw_param under kBatchDrawParam, else
// map_view_scalar.
void ObjectParamSet(render::SceneRenderer& r, const render::RenderObject& e);

// The scene entry draws' key: the entry's key words less the bits drawn elsewhere, the render-mode
// flag, the ambient record, then the gathered lights. false when the gathering stopped the draw
// (a per-light view whose main light is never gathered).
bool EntryDrawKeyOpen(uint32_t renderer, uint32_t entry, uint32_t key);

// Key word A's ambient bit: the entry asks for it and the ambient record (0 for none) allows it.
uint32_t AmbientKeyBit(uint32_t entry, uint32_t ambient);

// The variant (detail level) of its mesh set the entry draws: its level_index while the set has
// that many levels, else 0 (also without a set).
uint32_t EntryVariant(const render::RenderObject& e);

// DrawKeyFlags::kRenderMode while the renderer's render_mode has bit 0.
uint8_t RenderModeFlag(const render::SceneRenderer& r);

// Not visible: |j| at most kNodeVisibleOpacity, compared as the bits of non-negative floats (a NaN
// is visible).
bool Invisible(float j);

// The part's render object of the element, 0 for a slot past its objects.
uint32_t SlotRenderObject(uint32_t part, const SubMesh& s);

// The draw list a translucent element of the render object (0 for none) is queued into.
uint32_t TranslucentList(const render::SceneRenderer& r, uint32_t render_object);

// The elements of a translucent node: special ones drawn now when the entry's blend factor allows
// it, the others queued with the node's opacity j.
void TranslucentNode(uint32_t renderer, uint32_t part, uint32_t entry, uint32_t key, float j);

}  // namespace tarn::scene
