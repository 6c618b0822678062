// A clip of a bank sampled at a normalized phase through a playback cursor (an AnimLeafState):
// the cursor is restarted through the clip-chain evaluation when it holds another clip, and
// otherwise stepped from the frame position it reached last.
#pragma once

#include <cstdint>

namespace tarn::objects {

// Samples clip_id of bank at phase (0 to 1 over its frames) through cursor for the pose evaluation
// record; the cursor is left on the chain entry and leaf playback for the track evaluation, its
// position the clip's frame position at phase. collect goes to the segment routines.
void AnimChainSample(uint32_t bank, uint32_t record, uint32_t cursor, uint16_t clip_id, uint8_t collect,
                     float phase);

}  // namespace tarn::objects
