// Collector relocation of the playback records that the pass work record reaches: a compiled
// entry's lists, one leaf state with its clip state, and a weight mask's references into its own
// floats. Each follows the collector's visit rule (heap_collector.h); shared blocks are marked once.
#pragma once

#include <cstdint>

namespace tarn::characters {

// Marks the entry's block once; on the first visit relocates the data of its seven lists.
void AnimEntryGcRelocate(uint32_t entry);
// The leaf state's leaf playback (marked and followed once) and weight mask references.
void AnimLeafStateGcRelocate(uint32_t leaf_state);
// Marks the clip state once; on the first visit relocates its cursor blocks and, for each cursor
// block visited first here, its channel bytes.
void AnimLeafPlaybackGcMark(uint32_t leaf_playback);
// An AnimFloatBlock's reference a, each section reference whose count is not 0, and b and c.
void GcRelocateManagerRecord(uint32_t block);

}  // namespace tarn::characters
