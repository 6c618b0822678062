// Node weights and weight masks, the second stage of the playback pass: every node position of
// the character's entry gets the sum over the paths from the root of the product of the link
// weights along each path, as one weight and as a weight mask (the same products, each also
// multiplied element by element by the masks of the path's links, chosen by link byte from the
// manager's float blocks). Paths through a link of negligible weight are cut there.
//
// The path stacks of the work record hold 16 masks (the first the all-ones mask) and 19 path
// weights: a path is followed at most 15 links deep, and the nodes past that keep weight 0.
#pragma once

#include <cstdint>

namespace tarn::characters {

// The work record's link threshold: a link whose weight's magnitude lies below it cuts the path.
inline constexpr float kLinkWeightThreshold = 1.0e-4f;
// Most links along one followed path: the mask stack's room less its all-ones first entry.
inline constexpr uint32_t kNodeWeightPathLinks = 15;

// Stage 2 over the work record's entry. The playback record argument is not read.
void AnimStageNodeWeights(uint32_t playback_record, uint32_t work);
// Lays node slot position's weight mask out for the work record's layout counts, filled with K0.
// value is not read.
void AnimNodeSlotReset(uint32_t work, uint8_t position, float value);
// Stores entry and work record in walk (an AnimEntryWalk) and prepares the path stacks: weight
// K1 and the all-ones mask on top, the mask cache empty.
void AnimWeightStacksBegin(uint32_t walk, uint32_t work, uint32_t entry);
// The recursive walk step: the node at position takes the current path, then each child through
// its link. No visited test: a node is handled once for every path that reaches it.
void AnimWalkNodeWeights(uint32_t walk, uint8_t position);
// Adds the current path's weight and scaled mask to node slot position; always 1.
uint8_t AnimNodeAddWeight(uint32_t walk, uint8_t position);
// Pushes the path through the link at link_position (pool index link): 1 when the path goes on,
// 0 when the link's weight is negligible or the path stacks are full.
uint8_t AnimLinkPushWeight(uint32_t walk, uint16_t link, uint8_t link_position);
// Pushes mask (an AnimFloatBlock) times the top of the work record's mask stack; nothing once
// the stack holds 16.
void AnimMaskStackPush(uint32_t work, uint32_t mask);
// The mask of link byte in the work record's mask cache (mask_store, an AnimMaskStore), trimmed
// from the manager's float block on first use within the walk.
uint32_t AnimMaskForLinkByte(uint32_t mask_store, uint8_t link_byte, uint32_t work);

}  // namespace tarn::characters
