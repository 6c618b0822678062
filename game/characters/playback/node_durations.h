// Durations of a character's blend graph for one evaluation: clip nodes last as long as their
// scaled clip, blend and cross-fade nodes as their longest child, synchronized and layered blend
// nodes the weighted average of their children, which they then impose on every clip below them
// so that the group runs through its phases together. Each node also learns whether something
// below it continues past its end.
#pragma once

#include <cstdint>

namespace tarn::characters {

// Walk step over the entry of walk (an AnimEntryWalk): children first, then the node.
void AnimStageDurations(uint32_t walk, uint8_t position);
// node_state: the AnimNodeState of position; work: the AnimPassWork. node is not read.
void AnimNodeDuration(uint32_t node_state, uint32_t work, uint16_t node, uint8_t position);
// Seconds of the clip (an AnimChain): its entries' segment frame counts over their rates.
float AnimClipLength(uint32_t clip);
void AnimDurationMax(uint32_t node_state, uint32_t work, uint16_t node, uint8_t position);
void AnimDurationWeighted(uint32_t node_state, uint32_t work, uint16_t node, uint8_t position);
// Writes duration into every clip node below position (composite nodes keep their own).
void AnimDurationSync(uint32_t node_state, uint32_t work, uint8_t position, float duration);

}  // namespace tarn::characters
