// Walks over a character's compiled entry from one node position: start a synchronized group with
// everything below it, ask whether anything below a node is running, ask whether a clip plays
// anywhere in the graph. And the chain entry of a clip that a phase falls in.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::characters {

using orvix::be;

inline constexpr uint32_t kWalkPositions = 256;
inline constexpr uint8_t kWalkVisited = 0x01;

struct AnimWalkSearch {
  uint8_t found;
  uint8_t padding1;
  be<uint16_t> clip_id;  // read by AnimWalkFindClip only
};
static_assert(offsetof(AnimWalkSearch, clip_id) == 2 && sizeof(AnimWalkSearch) == 4);

union AnimWalkPayload {
  be<float> phase;  // AnimWalkStart
  AnimWalkSearch search;
};
static_assert(sizeof(AnimWalkPayload) == 4);

// Built by the caller (on its guest stack): entry and playback record of the character, all
// positions unvisited, the payload.
struct AnimSubtreeWalk {
  be<uint32_t> entry;  // AnimEntry
  uint8_t visited[kWalkPositions];
  AnimWalkPayload payload;
  be<uint32_t> playback_record;  // AnimPlaybackRecord whose node states are read or written
};
static_assert(offsetof(AnimSubtreeWalk, visited) == 4 && offsetof(AnimSubtreeWalk, payload) == 260);
static_assert(offsetof(AnimSubtreeWalk, playback_record) == 264 && sizeof(AnimSubtreeWalk) == 268);

// For a usable node of kind 2 or 3 with a position in the record's entry: it and every node below
// it play, at the clamped phase unless phase is the no-phase value.
void AnimSyncNodeStart(uint32_t playback_record, uint16_t node, float phase);
void AnimWalkStart(uint32_t walk, uint8_t position);
// 1 when a node at or below position is running; 0 without an entry or for position 255.
uint8_t AnimSubtreeIsRunning(uint32_t playback_record, uint8_t position);
void AnimWalkIsRunning(uint32_t walk, uint8_t position);
void AnimWalkFindClip(uint32_t walk, uint8_t position);
// Sets the found byte when the clip node at position runs the sought clip; always 1.
uint8_t AnimNodeFindClip(uint32_t walk, uint16_t node, uint8_t position);

// The index of the chain entry of clip (an AnimChain) that phase falls in; kNoChainEntry for a
// clip without entries or when the chain ends first.
uint8_t AnimChainEntryAtTime(uint32_t clip, float phase);

}  // namespace tarn::characters
