// Link weights, the first stage of the playback pass: blend, synchronized blend, layered blend and
// cross-fade nodes turn the per-character parameters of their child links into the weights that
// the later stages blend with (the link cells of the half's work record). Cross-fades advance
// their fade on the way: the parameters reach the selection exactly when the fade time runs out.
#pragma once

#include <cstdint>

namespace tarn::characters {

// Stage 1 over the work record's entry from position 0. The playback record argument is not
// read: the work record's own is walked.
void AnimStageLinkWeights(uint32_t playback_record, uint32_t work);
// Walk step of stage 1 over walk (an AnimEntryWalk): the node first, then its children.
void AnimWalkLinkWeights(uint32_t walk, uint8_t position);
// Dispatches on the kind of the node state of position; always 1.
uint8_t AnimNodeLinkWeights(uint32_t walk, uint16_t node, uint8_t position);
// node_state: the AnimNodeState of position; work: the AnimPassWork. node is not read.
// Blend and synchronized blend nodes: each weight is its link's parameter.
void AnimWeightsFromLinks(uint32_t node_state, uint32_t work, uint16_t node, uint8_t position);
// Layered blend nodes: the first child's parameter becomes 1; each child takes its parameter's
// share of what the children after it left.
void AnimWeightsLayered(uint32_t node_state, uint32_t work, uint16_t node, uint8_t position);
// Cross-fade nodes: the parameters move towards the selected child by |step| of the fade time
// left, or snap to it when the fade ends.
void AnimWeightsCrossFade(uint32_t node_state, uint32_t work, uint16_t node, uint8_t position, float step);

}  // namespace tarn::characters
