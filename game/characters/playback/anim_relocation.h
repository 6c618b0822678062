// Collector relocation of the playback records that the pass work record reaches: a compiled
// entry's lists and one leaf state with its clip state; a weight mask (an AnimFloatBlock) is a
// five-array record and goes through objects::GcRelocateManagerRecord. Each follows the
// collector's visit rule (heap_collector.h); shared blocks are marked once.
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

}  // namespace tarn::characters
