// An object's render node: its fade, and the node and bounds record found through the object's own
// pointers or through its packed reference into the render frame arena.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/math/object_transform.h"
#include "game/app/render_records.h"

namespace tarn::app {

inline constexpr float kFadeFull = 1.0f;
inline constexpr float kFadeZero = 0.0f;
inline constexpr float kFadeScale = 255.0f;
inline constexpr float kFadeBias = math::kUpdateArgument;  // rounds the scaled level
inline constexpr uint8_t kFadeLevelFull = 255;
inline constexpr float kFadeLevelInverse = 1.0f / 255.0f;  // a fade level as a fraction

// Where the object's snapshot packet holds its bounds (the head's box) and its render node (the
// copy after the head), as the snapshot writes them.
inline constexpr uint32_t kArenaBlockBoundsOffset = offsetof(objects::SnapshotPacketHead, box);
inline constexpr uint32_t kArenaBlockNodeOffset = kPacketRenderRecordOffset;
inline constexpr uint32_t kPackedReferenceTagMask = 0x7FF00000;
inline constexpr uint32_t kPackedReferenceOffsetMask = 0x000FFFFF;

// Sets the node's fade level from level (full at or above kFadeFull, none at or below kFadeZero)
// and its effective alpha to base alpha times the fade level.
void RenderNodeFadeSet(uint32_t node, float level);
// One step of the node's fade by step (a fraction): out while the node is culled, else in, ending at
// level 0 or 255; the effective alpha follows a level that changed. The node's fade countdown, when
// running, counts down by one.
void ElementFadeStep(uint32_t node, float step);
// Queues the node's pending update again with the kind of its owner record's pending record, when
// it has an owner record with one.
void RenderNodeQueuePendingUpdate(uint32_t node);
// The object's render node (bounds record): its own pointer when use_reference is 0, else the
// place in the arena block its packed reference names; a stale tag is reported and the address
// still returned; 0 when no arena exists.
uint32_t ObjectNodeResolve(uint32_t object, uint32_t use_reference);
uint32_t ObjectBoundsResolve(uint32_t object, uint32_t use_reference);

}  // namespace tarn::app
