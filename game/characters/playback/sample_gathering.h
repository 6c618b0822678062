// Stage 6 of the playback pass: the sample requests of the weighted clip nodes (one per distinct
// clip and phase, their masks summed) and the motion mask of the motion nodes.
#pragma once

#include <cstdint>

namespace tarn::characters {

// The leaf number of the entry's node position (its place in the entry's leaf list), 255 when the
// position is no leaf.
uint8_t AnimEntryLeafIndex(uint32_t entry, uint8_t position);
// destination (a record of the AnimSampleRequest form) mask floats += mask's floats × factor.
void AnimFloatBlockAdd(uint32_t destination, uint32_t mask, float factor);
// Merges mask into the first request of the same clip whose phase lies within the small threshold
// of phase, or appends a request for the node position; unused is not read. A list already holding
// kPassSampleRequests requests takes no new one (logged).
void AnimSampleListAdd(uint32_t sample_list, uint32_t work, uint8_t position, uint16_t clip_id, uint32_t mask,
                       float phase, float unused);
// Rebuilds the work record's sample list from the entry's weighted clip nodes and sums the masks
// of its weighted motion nodes into the motion mask; leaves that play nothing give back their
// entry handle. inverse_rate is not read.
void AnimStageGatherSamples(uint32_t playback_record, uint32_t work, float inverse_rate);

}  // namespace tarn::characters
