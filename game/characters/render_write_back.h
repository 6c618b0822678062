// What the render side hands back after drawing, and the effect visibility jobs: the fields the
// render side changes in its snapshot records go back into the live render objects and the live
// world; two jobs on two threads share the walk over the effect-carrying objects of list 18 and
// re-test the visibility of each object's effect tree; a third job steps the trees and rearms the
// shared walk.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::characters {

// How many indexes of list 18 the visibility jobs took this frame (the next one to take); 0
// between frames.
extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_effect_walk_taken;

// BatchSource::flags bits that the visibility test reads.
inline constexpr uint32_t kEffectAlwaysEvaluated = 0x00000008;  // tested while no slot is alive
inline constexpr uint32_t kEffectVisibilityTestBits = 0x0E000000;  // none set: always seen
inline constexpr uint8_t kEffectSeenByNoTest = 0xFF;

// The countdown is rearmed to 1 minus the low byte of rand x kCountdownRandScale x
// kCountdownSpread: a tested instance is tested again after 0 or 1 further frames.
inline constexpr float kCountdownRandScale = 1.0f / 32768.0f;
inline constexpr float kCountdownSpread = 2.0f;
inline constexpr float kBoundsCentreScale = 0.5f;

// For each object of the arena's object list that has a render object and a render record of this
// frame: the render record's flags2, channel_bits and visible_mark go to the render object; then
// the render world's active view mask and present byte go to the live world. Does nothing on a
// thread outside the render side (its render world is the live one). An object whose record is of
// an older frame is skipped (logged, debug break).
void RenderStateWriteBack();

// Takes indexes of the world's list 18 one at a time, shared with the other thread that runs it,
// until they pass the list's live count; for each effect-carrying object that the world's hold
// leaves running and whose root instance is enabled: its tree's visibility, then its frame update.
void EffectVisibilityJob(uint32_t world);

// Empties the frame's draw queue and queues the visible instances of the tree of each object of
// the current world's list 18 whose root instance is enabled (the hold does not apply; the
// visibility jobs updated the trees), then the shared walk back to its first index.
void EffectTreeUpdateJob();

// Re-tests the instance when it is due (a countdown spreads the tests over frames), then its child
// instances. The walk stops at scene::kBindingTreeDepthLimit levels below the root (logged): trees
// from data can be cyclic.
void EffectNodeVisibility(uint32_t object, uint32_t world, uint32_t instance);

}  // namespace tarn::characters
