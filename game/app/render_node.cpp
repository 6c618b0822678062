/*
 * Keeps the fade of a render object and finds an object's node or bounds record. The two fade
 * routines share one rule: whenever they change weight_scale, they store weight_product anew as
 * weight times that level. The two resolve routines take either the object's own pointer or a
 * place inside its block of the render frame arena, and both use ArenaPlace for the latter.
 */
#include "game/app/render_node.h"

#include "game/app/grow_vector.h"
#include "game/render/render_frame_arena.h"
#include "game/core/guest_ref.h"
#include "game/math/float_util.h"
#include "game/objects/game_object.h"
#include "game/render/mesh_set.h"
#include "game/render/node_table.h"
#include "game/render/pose_record.h"
#include "game/render/render_object.h"
#include "orvix/console/debug_break.h"

namespace tarn::app {

namespace {

// The arena block place that the object's packed reference names.
uint32_t ArenaPlace(uint32_t object, uint32_t place) {
  const uint32_t reference = core::GuestRef<objects::GameObject>(object).arena_handle;
  const uint32_t arena_address = *render::g_render_frame_arena;
  if (arena_address == 0) {
    ORVIX_LOG_REPEATED_WARN(WorldLog(), "object {:#010x}: arena reference {:#010x} without an arena", object,
                            reference);
    return 0;
  }
  // A zero block must stay zero: with place added it would become a small non-zero address that
  // callers take for a record.
  const uint32_t block = render::RenderFrameArenaResolve(reference);
  return block != 0 ? block + place : 0;  // a stale reference names nothing
}

}  // namespace

// The product is not scaled back by 255: a weight of 200 at full level stores 51,000, and readers
// must expect that range.
void RenderNodeFadeSet(uint32_t node, float level) {
  render::RenderObject& n = core::GuestRef<render::RenderObject>(node);
  if (level >= kFadeFull) {
    n.weight_scale = kFadeLevelFull;
    n.weight_product = uint16_t(n.weight * kFadeLevelFull);
  } else if (level <= kFadeZero) {
    n.weight_scale = 0;
    n.weight_product = 0;
  } else {
    // A NaN level reaches here and truncates to 0.
    const uint8_t fade = uint8_t(math::TruncateToInt64Saturated(math::FusedMultiplyAdd(level, kFadeScale, kFadeBias)));
    n.weight_scale = fade;
    n.weight_product = uint16_t(n.weight * fade);
  }
}

namespace {

// The low eight bits of the level nearest to fraction.
uint8_t FadeLevelOf(float fraction) {
  return uint8_t(math::TruncateToInt64Saturated(fraction * kFadeScale + kFadeBias));
}

}  // namespace

// Level 51 is the fraction 0.2, so a step of 0.25 on a culled node gives -0.05 and stores 0. Level
// 204 is 0.8, and the same step on a visible node gives 1.05 and stores 255.
void ElementFadeStep(uint32_t node, float step) {
  render::RenderObject& n = core::GuestRef<render::RenderObject>(node);
  // Runs before the early returns below, so the countdown goes on after the fade has reached its
  // end. The test keeps 0 from wrapping to 255.
  if (n.fade_countdown != 0) n.fade_countdown = uint8_t(n.fade_countdown - 1);
  if (n.flags & render::RenderObjectFlags::kCulled) {
    if (n.weight_scale == 0) return;
    const float t = float(n.weight_scale) * kFadeLevelInverse - step;
    n.weight_scale = t <= kFadeZero ? 0 : FadeLevelOf(t);
  } else {
    if (n.weight_scale == kFadeLevelFull) return;
    const float t = float(n.weight_scale) * kFadeLevelInverse + step;
    n.weight_scale = t >= kFadeFull ? kFadeLevelFull : FadeLevelOf(t);
  }
  n.weight_product = uint16_t(n.weight * n.weight_scale);
}

// Follows node to mesh set to node table and does nothing when either link is 0.
void RenderNodeQueuePendingUpdate(uint32_t node) {
  const uint32_t set = core::GuestRef<render::RenderObject>(node).mesh_set;
  const uint32_t table = set != 0 ? uint32_t(core::GuestRef<render::MeshSet>(set).node_table) : 0;
  if (table != 0) render::ObjectListPendingUpdateB(node, core::GuestRef<render::NodeTable>(table).node_count);
}

// Any non-zero use_reference selects the arena copy. Either way the result can be 0, so callers
// test it.
uint32_t ObjectNodeResolve(uint32_t object, uint32_t use_reference) {
  if (use_reference == 0) return core::GuestRef<objects::GameObject>(object).render;
  return ArenaPlace(object, kArenaBlockNodeOffset);
}

uint32_t ObjectBoundsResolve(uint32_t object, uint32_t use_reference) {
  if (use_reference == 0) return core::GuestRef<objects::GameObject>(object).bounds;
  return ArenaPlace(object, kArenaBlockBoundsOffset);
}

}  // namespace tarn::app
