// Phases of a character's blend graph for one evaluation. Nodes hand their phase down through the
// work record's phase stack: a synchronized or layered blend node advances one phase that its
// clips adopt, a clip that nothing synchronizes advances its own, and a clip that runs past its
// end moves on along its clip chain.
#pragma once

#include <cstdint>

namespace tarn::characters {

// Walk step over the entry of walk (an AnimEntryWalk, with the step): the node, its children,
// then the node's value is popped.
void AnimStagePhases(uint32_t walk, uint8_t position);
// Pushes the phase value of the node at position; 1 when its children are to be walked.
uint8_t AnimNodePhase(uint32_t walk, uint16_t node, uint8_t position);
// node_state: the AnimNodeState of position; work: the AnimPassWork. Stores the wrapped phase and
// returns it unwrapped, so that a child that adopts it sees the parent pass its end or start.
float AnimPhaseAdvance(uint32_t node_state, uint32_t work, uint16_t node, uint8_t position, float parent_phase,
                       float step);
// AnimPhaseAdvance, then the clip moves along its chain once per whole phase passed.
float AnimClipPhaseAdvance(uint32_t node_state, uint32_t work, uint16_t node, uint8_t position,
                           float parent_phase, float step);

}  // namespace tarn::characters
